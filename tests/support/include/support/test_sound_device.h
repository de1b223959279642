#pragma once
// A sound backend for tests and benchmarks. It records every queued buffer,
// hands buffers back when the test says so (or at once in fast mode, or as a
// card would, in real time), fails on command, and counts what was opened,
// reset and closed. Thread-safe: the test drives it from its own thread while
// the worker plays through it.
//
//   auto device = std::make_shared<tonolad::platform::TestSoundBackend>();
//   tonolad::SetSoundBackend(device);   // engine/generator_lifecycle.h
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sound_device.h"

namespace tonolad::platform {

class TestSoundDevice;

class TestSoundBackend : public SoundBackend, public std::enable_shared_from_this<TestSoundBackend> {
public:
    enum class Event { Opened, Silence, Queued, Completed, Woken, WaitTimedOut, WaitFailed, QueueFailed, Reset, Closed };

    struct Counts {
        int probes = 0;
        int openAttempts = 0;
        int opens = 0;          // successful
        int closes = 0;
        int resets = 0;
        int devices = 0;        // device objects that exist now: one per run that has not ended
        int openNow = 0;        // devices open at this moment
        int maxOpenAtOnce = 0;
        int destroyedOpen = 0;  // device objects destroyed without Close()
        int waiting = 0;        // threads inside Wait() right now
        int timeouts = 0;       // waits whose bound ran out
        int held = 0;           // calls held by SetHoldOpen or SetHoldCall right now
        size_t queued = 0;      // buffers queued so far, all devices
        size_t silentFrames = 0; // frames of silence queued so far (QueueSilence), all devices
        size_t lastSilence = 0;  // the frames of the last QueueSilence
        size_t maxOutstanding = 0; // most buffers queued and not yet handed back at once
        // Real time: buffers queued after the one before had run out.
        int underruns = 0;
        // When the device opened last queued its first buffer; nothing before it has.
        std::optional<std::chrono::steady_clock::time_point> firstQueueSinceOpen;
    };

    // Real time: each queued buffer plays for its length (frames / rate) from
    // the end of the one before (or of the silence queued before it), or from
    // its queuing when the device ran dry, and Wait() hands it back once it
    // has played, as a card does. For the benchmarks of what playing costs.
    void SetRealTime(bool on);
    // Whether the bytes of every queued buffer are kept for Queued(); a long
    // run in real time that only counts does without (their memory would be
    // measured as the worker's).
    void SetKeepBytes(bool on);

    // Failures on command; each stays in force until switched off.
    void SetFastMode(bool on);      // every Wait() hands back the oldest buffer at once
    void SetFailProbe(bool on);     // Probe() returns false
    void SetFailOpen(bool on);      // Open() returns false
    void SetFailQueue(bool on);     // Queue() returns false
    void SetFailWait(bool on);      // Wait() returns Failed at once (a hard error)
    void SetNeverComplete(bool on); // no completion at all, not even the open one
    // Probe() and Open() wait until this is switched off: a sound server that
    // stands still while it is being connected to.
    void SetHoldOpen(bool on);
    // The device calls that can be held like the open.
    enum class Call { Queue, Wait, Reset, Close };
    // Every device's calls of this kind wait from their start until this is
    // switched off, and Wake() does not end the wait: a sound server that
    // stands still. A held Wait() then goes on as usual (Woken, if woken).
    void SetHoldCall(Call call, bool on);
    // The next `count` opens fail (after SetHoldOpen's wait, if it holds).
    void FailOpens(int count);
    // The kind every refused open and probe reports from now on (Other until
    // set): a server gone, a name ALSA does not know, ...
    void SetOpenFault(DeviceFault fault);
    // When each open was attempted, in order, all devices.
    std::vector<std::chrono::steady_clock::time_point> OpenAttemptTimes() const;

    // Hands back the oldest queued buffers of the open device(s), as the device does
    // when a buffer has finished playing. Like an auto-reset event, completions that
    // arrive before a Wait() consumes the signal merge into one. Returns how many
    // buffers were handed back.
    int Complete(int count = 1);

    // Blocks until pred(counts) holds or the timeout runs out; returns pred's last value.
    bool WaitUntil(const std::function<bool(const Counts&)>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForQueued(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    Counts Snapshot() const;
    std::vector<std::vector<uint8_t>> Queued() const; // every queued buffer's bytes, in order
    std::vector<Event> Events() const;                // what the devices did, in order

    // SoundBackend
    bool Probe(const AudioFormat& format) override;
    std::unique_ptr<SoundDevice> CreateDevice() override;
    // Counted as a probe (SetFailProbe refuses it without opening, SetHoldOpen
    // holds it), then one open of a new device, kept open for the caller.
    std::unique_ptr<SoundDevice> OpenForPlayback(const AudioFormat& format) override;
    std::string LastError() const override;
    DeviceFault LastFault() const override;

private:
    friend class TestSoundDevice;
    void Record(Event e); // mutex_ held
    void WaitWhileHeld(Call call, std::unique_lock<std::mutex>& lock); // mutex_ held

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool fast_ = false, failProbe_ = false, failOpen_ = false, failQueue_ = false, failWait_ = false,
         neverComplete_ = false, holdOpen_ = false, realTime_ = false, keepBytes_ = true;
    bool hold_[4] = {false, false, false, false}; // by Call
    int openFailures_ = 0;
    DeviceFault openFault_ = DeviceFault::Other;
    std::string lastError_;                  // of the last OpenForPlayback
    DeviceFault lastFault_ = DeviceFault::None;
    std::vector<std::chrono::steady_clock::time_point> openAttemptTimes_;
    Counts counts_;
    std::vector<std::vector<uint8_t>> queued_;
    std::vector<Event> events_;
    std::vector<TestSoundDevice*> live_; // devices that exist
};

class TestSoundDevice : public SoundDevice {
public:
    explicit TestSoundDevice(std::shared_ptr<TestSoundBackend> backend);
    ~TestSoundDevice() override;

    bool Open(const AudioFormat& format) override;
    bool Queue(const void* data, size_t bytes) override;
    bool QueueSilence(size_t frames) override;
    WaitResult Wait(std::chrono::milliseconds bound) override;
    void Wake() override;
    void Reset() override;
    void Close() override;
    std::string LastError() const override;
    DeviceFault LastFault() const override;

private:
    friend class TestSoundBackend;
    std::shared_ptr<TestSoundBackend> backend_;
    // All below guarded by backend_->mutex_.
    bool open_ = false;
    bool signalled_ = false;
    bool woken_ = false;
    std::deque<size_t> outstanding_;
    std::string lastError_;
    DeviceFault lastFault_ = DeviceFault::None;
    // Real time: the format opened, and when each outstanding buffer ends.
    void TakePlayed(std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::duration Length(size_t frames) const;
    // Holds a queue as SetHoldCall says and refuses it as a closed device or
    // SetFailQueue does; whether it may go on. backend_->mutex_ held.
    bool MayQueue(std::unique_lock<std::mutex>& lock);
    int32_t rate_ = 48000;
    int32_t frameBytes_ = 4;
    std::deque<std::chrono::steady_clock::time_point> ends_;
    // Real time: where what is queued ends, silence included.
    std::chrono::steady_clock::time_point queuedUntil_{};
};

} // namespace tonolad::platform
