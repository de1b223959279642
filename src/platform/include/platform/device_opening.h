#pragma once
// A sound device being opened for playback on a thread of its own, for a
// start to wait for only as long as it chooses and for the worker to play on
// once it has opened: the open that answered the start's question is the one
// that plays, so each start connects to a sound server once.
//
// The thread is a fresh one at the normal scheduling class, so the threads a
// server's plugin starts inside the open are normal ones too; the worker
// raises its own class only after it has taken the device.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sound_device.h"
#include "platform/worker_thread.h"

namespace tonolad::platform {

class DeviceOpening {
public:
    // Starts backend->OpenForPlayback(format) on a thread of its own (on the
    // calling thread when the system refuses one).
    static std::shared_ptr<DeviceOpening> Begin(std::shared_ptr<SoundBackend> backend, const AudioFormat& format);

    ~DeviceOpening();
    DeviceOpening(const DeviceOpening&) = delete;
    DeviceOpening& operator=(const DeviceOpening&) = delete;

    // Waits at most `bound` for the open to answer; whether it has. An open
    // that has not answered by then has its thread counted as left behind
    // (ThreadsLeftBehind()) until it returns.
    bool AnsweredWithin(std::chrono::milliseconds bound);
    // Whether the open has answered yet, without waiting.
    bool Answered();
    // Once answered: whether it opened (and the device is still there to take).
    bool Opened();
    // Once answered and refused: why, in ALSA's words and by kind (the
    // backend's LastError() and LastFault() right after the open).
    std::string Error();
    DeviceFault Fault();
    // Once answered: when the open began on its thread (which a busy machine
    // may start a little after Begin()).
    std::chrono::steady_clock::time_point Began();

    // Waits for the answer and hands over the open device; nothing when the
    // open failed, when Abandon() came first, or once taken. Any thread.
    std::unique_ptr<SoundDevice> Take();
    // Nobody will take the device: a Take() that waits returns nothing, an
    // open device not taken is closed on a thread of its own (bounded, so a
    // server that stops right then holds nobody), and one that opens later is
    // closed by the opening thread. Any thread, any number of times.
    void Abandon();

    const AudioFormat& Format() const { return format_; }

private:
    DeviceOpening(std::shared_ptr<SoundBackend> backend, const AudioFormat& format);
    void Open();

    const std::shared_ptr<SoundBackend> backend_;
    const AudioFormat format_;
    std::shared_ptr<TaskThread> thread_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool answer_ = false;
    bool abandoned_ = false;
    std::chrono::steady_clock::time_point began_{};
    std::unique_ptr<SoundDevice> device_;
    std::string error_;
    DeviceFault fault_ = DeviceFault::None;
};

} // namespace tonolad::platform
