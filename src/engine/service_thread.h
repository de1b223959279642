#pragma once
// The worker that streams the parameter block to the sound device: it keeps one
// buffer playing while it synthesises the other.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sound_device.h"
#include "platform/worker_thread.h"

namespace tonolad {

class TServiceThread final : public platform::WorkerThread {
public:
    // The longest a single wait for the device may take before the run is given
    // up as broken; far above one buffer's playing time (341 ms).
    static constexpr std::chrono::milliseconds kDefaultWaitBound{4000};

    // showProgress receives the sweep's bar position after every sweep step, on
    // the worker thread; it must not block. Create it with
    // platform::WorkerThread::Create<TServiceThread>(...), which starts it.
    TServiceThread(std::shared_ptr<platform::SoundBackend> backend, std::function<void(int32_t)> showProgress,
                   std::chrono::milliseconds waitBound = kDefaultWaitBound);
    ~TServiceThread() override;

    // The size of the run's memory block: four buffers rounded up to whole pages.
    static uint64_t BlockSize(int32_t bufferSize, uint64_t pageSize);

protected:
    void Execute() override;
    void WakeForStop() override;

private:
    void SetDevice(platform::SoundDevice* device);

    std::shared_ptr<platform::SoundBackend> backend_;
    std::function<void(int32_t)> showProgress_;
    std::chrono::milliseconds waitBound_;

    // The device of the running Execute, for the releasing thread's wake-up.
    std::mutex deviceMutex_;
    platform::SoundDevice* device_ = nullptr;
};

} // namespace tonolad
