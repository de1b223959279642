#pragma once
// The worker that streams the parameter block to the sound device: it keeps one
// buffer playing while it synthesises the other.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sound_device.h"
#include "platform/worker_thread.h"

namespace tonolad {

class TServiceThread final : public platform::WorkerThread {
public:
    // The longest a single wait for the device may take before the run is given
    // up as broken. A healthy wait lasts one buffer's playing time (341 ms); a
    // sound server stopped for a while (a suspended session, a debugger, a
    // machine swapping hard) holds it up for as long as it stands still, and
    // playing should resume by itself after a pause of ten seconds, so the bound
    // lies well above that. A server that is gone shows as an error at once.
    static constexpr std::chrono::milliseconds kDefaultWaitBound{15000};

    // showProgress receives the sweep's bar position after every sweep step, on
    // the worker thread; it must not block. deviceStopped is called on the
    // worker thread when the run ends because the device failed (not on a stop
    // request); it must not block either. Create the worker with
    // platform::WorkerThread::Create<TServiceThread>(...), which starts it.
    TServiceThread(std::shared_ptr<platform::SoundBackend> backend, std::function<void(int32_t)> showProgress,
                   std::chrono::milliseconds waitBound = kDefaultWaitBound,
                   std::function<void()> deviceStopped = {});
    ~TServiceThread() override;

    // Why the run ended on a device failure ("snd_pcm_writei: Input/output
    // error", "wait: Connection timed out") or could not get its memory; empty
    // while it runs, after a stop request and after a run nothing failed.
    // Any thread.
    std::string Failure() const;

    // The size of the run's memory block: four buffers rounded up to whole pages.
    static uint64_t BlockSize(int32_t bufferSize, uint64_t pageSize);

protected:
    void Execute() override;
    void WakeForStop() override;

private:
    void Stream();
    void SetDevice(platform::SoundDevice* device);
    void EndOnFailure(std::string reason);

    std::shared_ptr<platform::SoundBackend> backend_;
    std::function<void(int32_t)> showProgress_;
    std::chrono::milliseconds waitBound_;
    std::function<void()> deviceStopped_;

    mutable std::mutex failureMutex_;
    std::string failure_;

    // The device of the running Execute, for the releasing thread's wake-up.
    std::mutex deviceMutex_;
    platform::SoundDevice* device_ = nullptr;
};

} // namespace tonolad
