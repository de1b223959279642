#pragma once
// The worker that streams the parameter block to the sound device: it keeps one
// buffer playing while it synthesises the other.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/parameter_block.h"
#include "synth/pcm_layout.h"
#include "platform/device_opening.h"
#include "platform/sound_device.h"
#include "platform/worker_thread.h"

namespace tonolad {

class TServiceThread final : public platform::WorkerThread {
public:
    // How long one wait for the device lasts before the worker waits again.
    // Nothing ends a run because its device is silent for a while: a sound
    // server that is stopped (a suspended session, a debugger, a machine
    // swapping hard) holds the wait up for as long as it stands still, and
    // playing goes on by itself when it moves again. A device that is gone
    // shows as an error at once.
    static constexpr std::chrono::milliseconds kDefaultWaitSlice{10000};
    // An open that fails only after this long met a server that did not
    // answer, not one that is gone: the pulse plugin gives up on a stopped
    // server after 30 s and reports the connection refused. It is tried again.
    // A healthy open takes milliseconds, and so does one that fails for good.
    static constexpr std::chrono::milliseconds kDefaultSlowOpen{5000};
    // How often a run whose device stopped under it asks for the device
    // again: a restarted sound server is heard again within this of its
    // return, and a server that stays away costs one refused connection
    // twice a second.
    static constexpr std::chrono::milliseconds kReopenInterval{500};

    // showProgress receives the sweep's bar position after every sweep step, on
    // the worker thread; it must not block. deviceStopped is called on the
    // worker thread when the run ends because the device failed (not on a stop
    // request); it must not block either. A device that fails while it plays
    // (its sound server gone) does not end the run: the run closes it, asks
    // for it again with the start's open every kReopenInterval for as long as
    // waiting may mend what refuses it, and plays on where it was, the buffer
    // that had not played first. deviceNews (worker thread, must not block)
    // is called when the run has lost its device (LostDevice()) and when a
    // device of the run has played its first buffer (Played()). With
    // continuesAWait, the run replaces one that was waiting for its device:
    // a start's open refused for a reason waiting may mend is waited for in
    // the same way instead of ending the run. Create the worker with
    // platform::WorkerThread::Create<TServiceThread>(...), which starts it.
    // With an opening (the start's probe), the run plays on the device it
    // opened, waiting for it as long as it takes, and opens one of its own
    // only when that one failed (a server that gave up on a slow open) or was
    // opened in another format. With soundAt, the first buffer is to sound
    // then and not before: the device plays silence until that moment (none
    // once it has passed), so however long the open takes, up to then, the
    // sound begins on time. The first buffer is queued only once the sound
    // may be heard (engine/sound_gate.h); a stop ends that wait at once.
    TServiceThread(std::shared_ptr<platform::SoundBackend> backend, std::function<void(int32_t)> showProgress,
                   std::chrono::milliseconds waitSlice = kDefaultWaitSlice,
                   std::function<void()> deviceStopped = {},
                   std::chrono::milliseconds slowOpen = kDefaultSlowOpen,
                   std::shared_ptr<platform::DeviceOpening> opening = {},
                   std::optional<std::chrono::steady_clock::time_point> soundAt = {},
                   std::function<void()> deviceNews = {}, bool continuesAWait = false);
    ~TServiceThread() override;

    // Why the run ended on a device failure ("snd_pcm_writei: Input/output
    // error", "snd_pcm_open: Connection refused") or could not get its memory;
    // empty while it runs, after a stop request and after a run nothing
    // failed. Any thread.
    std::string Failure() const;

    // Why the run's device stopped, while the run waits for it to open again
    // and play; nothing while it plays, before it lost one, and once the run
    // has given up on it (Failure()). Any thread.
    std::optional<std::string> LostDevice() const;
    // Whether the device the run plays on now has handed back a buffer of
    // ours: the sound is out. Any thread.
    bool Played() const;
    // The backend the run plays through.
    const std::shared_ptr<platform::SoundBackend>& Backend() const { return backend_; }

    // Since when the run has been inside a call of its sound device (open,
    // queue, wait, reset, close); nothing while it is not in one. Any thread.
    std::optional<std::chrono::steady_clock::time_point> InDeviceCallSince() const;

    // Cuts the run off, for good, from everything that outlives it: from now
    // on it touches neither the parameter block nor the sweep, synthesises and
    // queues nothing, and calls no hook; it only closes its device and ends.
    // For a worker whose device does not answer and that is left behind
    // (platform::WorkerThread::LeaveBehind); set the stop request first. Waits
    // for a buffer being synthesised to be done. Any thread.
    void Disown();

    // The size of the run's memory block: four buffers rounded up to whole pages.
    static uint64_t BlockSize(int32_t bufferSize, uint64_t pageSize);

protected:
    void Execute() override;
    void WakeForStop() override;

private:
    class RunMemory;
    class Pacing;
    class CurrentDevice;
    // Where the stream is: the buffer to queue next, and whether it is made.
    struct Position {
        int index = 0;
        bool made = false;
        bool first = true; // nothing queued yet in the run
        PcmLayout layout = PcmLayout::S16_LE; // the bytes the made buffer is in
    };
    enum class Ended { Stopped, DeviceLost };

    // One run: the device opened, the priority raised, the memory taken, then
    // Play, and after a device lost the device again and Play on; everything
    // given back in reverse order, whatever ends it.
    void Stream();
    static std::optional<platform::AudioFormat> RunFormat(const BufferParams& first);
    // The run's first device: the start's open, or one of its own, or one
    // waited for; whether the run has one.
    bool FirstDevice(CurrentDevice& current, const platform::AudioFormat& format);
    bool OpenDevice(platform::SoundDevice& device, const platform::AudioFormat& format);
    // The device the start's probe opened, if it did in this format; nothing
    // after a stop request.
    std::unique_ptr<platform::SoundDevice> TakeOpened(const platform::AudioFormat& format);
    // Asks for the device with the start's open until it opens, at most
    // every kReopenInterval, from now on; false on a stop request and on a
    // refusal that waiting cannot mend (the run's failure).
    bool WaitForDevice(CurrentDevice& current, const platform::AudioFormat& format, std::string reason);
    // Sleeps until then or a stop request; whether no stop was requested.
    bool PauseUntil(std::chrono::steady_clock::time_point until);
    // The loop: one buffer playing while the next is synthesised, the sweep
    // step between two, until a stop request or a failure of the device
    // (then why in `lost`).
    Ended Play(platform::SoundDevice& device, RunMemory& memory, Pacing& pacing, Position& at,
               const BufferParams& first, std::string& lost);
    void TellLost(std::string reason);
    void TellPlayed();
    // The silence up to soundAt_, queued ahead of the first buffer; whether
    // the device took it.
    bool QueueSilenceUntilDue(platform::SoundDevice& device, int32_t sampleRate);
    void SetDevice(platform::SoundDevice* device);
    void EndOnFailure(std::string reason);
    // Runs f as a call of the device (see InDeviceCallSince).
    template <class F>
    auto DeviceCall(F f);
    // Runs f, which touches what outlives the run, unless the run was
    // disowned; whether it ran.
    template <class F>
    bool IfOwned(F f);

    std::shared_ptr<platform::SoundBackend> backend_;
    std::function<void(int32_t)> showProgress_;
    std::chrono::milliseconds waitSlice_;
    std::function<void()> deviceStopped_;
    std::chrono::milliseconds slowOpen_;
    const std::shared_ptr<platform::DeviceOpening> opening_;
    const std::optional<std::chrono::steady_clock::time_point> soundAt_;
    std::function<void()> deviceNews_;
    const bool continuesAWait_;

    mutable std::mutex failureMutex_;
    std::string failure_;

    // The device of the running Execute, and the open under way while it
    // waits for one, for the releasing thread's wake-up.
    std::mutex deviceMutex_;
    platform::SoundDevice* device_ = nullptr;
    std::shared_ptr<platform::DeviceOpening> reopening_;

    std::mutex pauseMutex_; // the pause between two opens, and its wake-up
    std::condition_variable pauseWake_;

    // When the run last asked for its device (worker thread only).
    std::chrono::steady_clock::time_point lastOpen_{};

    mutable std::mutex stateMutex_; // lost_ and played_
    std::optional<std::string> lost_;
    bool played_ = false;

    // steady_clock ticks at the start of the device call under way; 0: none.
    std::atomic<int64_t> deviceCallSince_{0};

    std::mutex ownedMutex_; // held while the run touches what outlives it
    bool disowned_ = false;
};

} // namespace tonolad
