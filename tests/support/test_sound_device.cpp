#include "support/test_sound_device.h"

#include <algorithm>
#include <thread>

namespace tonolad::platform {

// The wake-up makes a blocked Wait work out its wake time again, because real time adds the next
// buffer's end as a reason to wake.
void TestSoundBackend::SetRealTime(bool on)
{
    std::lock_guard lock(mutex_);
    realTime_ = on;
    changed_.notify_all();
}

void TestSoundBackend::SetKeepBytes(bool on)
{
    std::lock_guard lock(mutex_);
    keepBytes_ = on;
}

// Wakes a blocked Wait, which can then finish an outstanding buffer at once.
void TestSoundBackend::SetFastMode(bool on)
{
    std::lock_guard lock(mutex_);
    fast_ = on;
    changed_.notify_all();
}

// No wake-up is needed, as no wait depends on this flag. Probe reads it after a hold ends, so it
// can still be set while a Probe is held.
void TestSoundBackend::SetFailProbe(bool on)
{
    std::lock_guard lock(mutex_);
    failProbe_ = on;
}

void TestSoundBackend::SetFailOpen(bool on)
{
    std::lock_guard lock(mutex_);
    failOpen_ = on;
}

void TestSoundBackend::SetFailQueue(bool on)
{
    std::lock_guard lock(mutex_);
    failQueue_ = on;
}

// A Wait that is already blocked returns Failed as soon as this is turned on, unless a Wake is
// pending, which goes first.
void TestSoundBackend::SetFailWait(bool on)
{
    std::lock_guard lock(mutex_);
    failWait_ = on;
    changed_.notify_all();
}

// Holds completions back without losing them: signalled_ stays set, and turning this off lets the
// blocked Wait report it.
void TestSoundBackend::SetNeverComplete(bool on)
{
    std::lock_guard lock(mutex_);
    neverComplete_ = on;
    changed_.notify_all();
}

void TestSoundBackend::SetHoldOpen(bool on)
{
    std::lock_guard lock(mutex_);
    holdOpen_ = on;
    changed_.notify_all();
}

void TestSoundBackend::SetHoldCall(Call call, bool on)
{
    std::lock_guard lock(mutex_);
    hold_[static_cast<int>(call)] = on;
    changed_.notify_all();
}

// Refuses the next opens by count. With 2 and failOpen_ off, two opens fail and the third
// succeeds; an open refused because the device is already open uses up none.
void TestSoundBackend::FailOpens(int count)
{
    std::lock_guard lock(mutex_);
    openFailures_ = count;
}

void TestSoundBackend::SetOpenFault(DeviceFault fault)
{
    std::lock_guard lock(mutex_);
    openFault_ = fault;
}

std::vector<std::chrono::steady_clock::time_point> TestSoundBackend::OpenAttemptTimes() const
{
    std::lock_guard lock(mutex_);
    return openAttemptTimes_;
}

// Parks the calling thread while its kind of call is held. The caller passes its own lock, which
// the wait releases, so other threads can change the backend meanwhile; callers must therefore
// check open_ and the failure flags after this returns.
void TestSoundBackend::WaitWhileHeld(Call call, std::unique_lock<std::mutex>& lock)
{
    bool& hold = hold_[static_cast<int>(call)];
    if (!hold)
        return;
    // Counted and announced before blocking, so a test can use WaitUntil on held to know that the
    // thread has really arrived.
    ++counts_.held;
    changed_.notify_all();
    changed_.wait(lock, [&hold] { return !hold; });
    --counts_.held;
    changed_.notify_all();
}

// Finishes up to count buffers on each open device and returns the total. With count 2 and two
// open devices holding 3 and 1 buffers, the result is 3. Several buffers finished on one device
// still raise a single signal, so one Wait reports them together.
int TestSoundBackend::Complete(int count)
{
    std::lock_guard lock(mutex_);
    int done = 0;
    for (TestSoundDevice* device : live_) {
        if (!device->open_)
            continue;
        for (int i = 0; i < count && !device->outstanding_.empty(); ++i) {
            device->outstanding_.pop_front();
            device->signalled_ = true;
            ++done;
        }
    }
    changed_.notify_all();
    return done;
}

// The predicate runs with the mutex held, so it must look only at the counts it is given; calling
// back into the backend would deadlock. On timeout the result is the predicate's final value.
bool TestSoundBackend::WaitUntil(const std::function<bool(const Counts&)>& pred,
                                 std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(counts_); });
}

// The count runs across devices and is not set back by Open or Reset, so pass a running total, not
// the number since the last open.
bool TestSoundBackend::WaitForQueued(size_t count, std::chrono::milliseconds timeout) const
{
    return WaitUntil([count](const Counts& c) { return c.queued >= count; }, timeout);
}

TestSoundBackend::Counts TestSoundBackend::Snapshot() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<std::vector<uint8_t>> TestSoundBackend::Queued() const
{
    std::lock_guard lock(mutex_);
    return queued_;
}

std::vector<TestSoundBackend::Event> TestSoundBackend::Events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

bool TestSoundBackend::Probe(const AudioFormat&)
{
    std::unique_lock lock(mutex_);
    ++counts_.probes;
    changed_.notify_all();
    if (holdOpen_) {
        ++counts_.held;
        changed_.wait(lock, [this] { return !holdOpen_; });
        --counts_.held;
        changed_.notify_all();
    }
    return !failProbe_;
}

std::unique_ptr<SoundDevice> TestSoundBackend::OpenForPlayback(const AudioFormat& format)
{
    {
        std::lock_guard lock(mutex_);
        ++counts_.probes;
        changed_.notify_all();
        if (failProbe_) {
            lastError_ = "probe refused on command";
            lastFault_ = openFault_;
            return nullptr;
        }
    }
    std::unique_ptr<SoundDevice> device = CreateDevice();
    const bool opened = device->Open(format);
    const std::string error = opened ? std::string() : device->LastError();
    const DeviceFault fault = opened ? DeviceFault::None : device->LastFault();
    std::lock_guard lock(mutex_);
    lastError_ = error;
    lastFault_ = fault;
    if (!opened)
        return nullptr;
    return device;
}

std::unique_ptr<SoundDevice> TestSoundBackend::CreateDevice()
{
    // The backend must already be owned by a shared_ptr, or shared_from_this throws. The device's
    // share keeps the mutex alive for as long as the device needs it.
    return std::make_unique<TestSoundDevice>(shared_from_this());
}

std::string TestSoundBackend::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

DeviceFault TestSoundBackend::LastFault() const
{
    std::lock_guard lock(mutex_);
    return lastFault_;
}

// The caller must hold the mutex; locking it again here would deadlock.
void TestSoundBackend::Record(Event e)
{
    events_.push_back(e);
    changed_.notify_all();
}

TestSoundDevice::TestSoundDevice(std::shared_ptr<TestSoundBackend> backend) : backend_(std::move(backend))
{
    std::lock_guard lock(backend_->mutex_);
    backend_->live_.push_back(this);
    ++backend_->counts_.devices;
}

TestSoundDevice::~TestSoundDevice()
{
    // The guard goes out of scope before the member backend_ is released, so the mutex is unlocked
    // while it still exists. Leaving live_ under the lock keeps Complete from following a dangling
    // pointer.
    std::lock_guard lock(backend_->mutex_);
    auto& live = backend_->live_;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    --backend_->counts_.devices;
    // Destruction without Close is counted apart and does not add to closes or log a Closed event.
    if (open_) {
        ++backend_->counts_.destroyedOpen;
        --backend_->counts_.openNow;
    }
    backend_->changed_.notify_all();
}

bool TestSoundDevice::Open(const AudioFormat& format)
{
    std::unique_lock lock(backend_->mutex_);
    auto& c = backend_->counts_;
    ++c.openAttempts;
    backend_->openAttemptTimes_.push_back(std::chrono::steady_clock::now());
    backend_->changed_.notify_all();
    if (backend_->holdOpen_) {
        ++c.held;
        backend_->changed_.wait(lock, [this] { return !backend_->holdOpen_; });
        --c.held;
        backend_->changed_.notify_all();
    }
    if (open_ || backend_->failOpen_ || backend_->openFailures_ > 0) {
        lastError_ = open_ ? "already open" : "open refused on command";
        lastFault_ = open_ ? DeviceFault::Busy : backend_->openFault_;
        if (!open_ && backend_->openFailures_ > 0)
            --backend_->openFailures_;
        return false;
    }
    open_ = true;
    lastError_.clear();
    lastFault_ = DeviceFault::None;
    signalled_ = true; // the device's notification that it has opened
    outstanding_.clear();
    ends_.clear();
    queuedUntil_ = {};
    rate_ = format.sampleRate > 0 ? format.sampleRate : 48000;
    frameBytes_ = std::max(1, format.channels * format.bitsPerSample / 8);
    c.firstQueueSinceOpen.reset();
    ++c.opens;
    ++c.openNow;
    c.maxOpenAtOnce = std::max(c.maxOpenAtOnce, c.openNow);
    backend_->Record(TestSoundBackend::Event::Opened);
    return true;
}

bool TestSoundDevice::MayQueue(std::unique_lock<std::mutex>& lock)
{
    backend_->WaitWhileHeld(TestSoundBackend::Call::Queue, lock);
    if (open_ && !backend_->failQueue_)
        return true;
    lastError_ = open_ ? "queue refused on command" : "queue on a closed device";
    backend_->Record(TestSoundBackend::Event::QueueFailed);
    return false;
}

bool TestSoundDevice::Queue(const void* data, size_t bytes)
{
    std::unique_lock lock(backend_->mutex_);
    if (!MayQueue(lock))
        return false;
    const auto* bytesIn = static_cast<const uint8_t*>(data);
    if (backend_->keepBytes_)
        backend_->queued_.emplace_back(bytesIn, bytesIn + bytes);
    else
        backend_->queued_.emplace_back();
    auto& c = backend_->counts_;
    ++c.queued;
    const auto now = std::chrono::steady_clock::now();
    if (!c.firstQueueSinceOpen)
        c.firstQueueSinceOpen = now;
    if (backend_->realTime_) {
        if (!ends_.empty() && now > ends_.back())
            ++c.underruns;
        queuedUntil_ = std::max(now, queuedUntil_) + Length(bytes / static_cast<size_t>(frameBytes_));
        ends_.push_back(queuedUntil_);
    }
    outstanding_.push_back(backend_->queued_.size() - 1);
    c.maxOutstanding = std::max(c.maxOutstanding, outstanding_.size());
    backend_->Record(TestSoundBackend::Event::Queued);
    return true;
}

bool TestSoundDevice::QueueSilence(size_t frames)
{
    std::unique_lock lock(backend_->mutex_);
    if (!MayQueue(lock))
        return false;
    backend_->counts_.silentFrames += frames;
    backend_->counts_.lastSilence = frames;
    if (backend_->realTime_)
        queuedUntil_ = std::max(std::chrono::steady_clock::now(), queuedUntil_) + Length(frames);
    backend_->Record(TestSoundBackend::Event::Silence);
    return true;
}

std::chrono::steady_clock::duration TestSoundDevice::Length(size_t frames) const
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / rate_));
}

// The caller holds the mutex. With ends at 10, 20 and 30 and the time at 25, two buffers are
// taken, one signal is raised and the third stays.
void TestSoundDevice::TakePlayed(std::chrono::steady_clock::time_point now)
{
    // Buffers that have played merge into one signal, as with an auto-reset event.
    while (!ends_.empty() && ends_.front() <= now) {
        ends_.pop_front();
        // Complete may have taken the buffer already, since it removes from outstanding_ and
        // leaves ends_ alone.
        if (!outstanding_.empty())
            outstanding_.pop_front();
        signalled_ = true;
    }
}

WaitResult TestSoundDevice::Wait(std::chrono::milliseconds bound)
{
    // Taken before the lock, so time spent held or waiting for the mutex counts against the bound.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(backend_->mutex_);
    TestSoundBackend& b = *backend_;
    b.WaitWhileHeld(TestSoundBackend::Call::Wait, lock);
    ++b.counts_.waiting;
    b.changed_.notify_all();
    WaitResult result = WaitResult::TimedOut;
    bool paced = false;
    for (;;) {
        // The order of these checks is the priority: a wake beats a failure, and a failure beats a
        // completion. The wake is used up here, while a pending signal stays for the next Wait.
        if (woken_) {
            woken_ = false;
            result = WaitResult::Woken;
            break;
        }
        if (b.failWait_ || !open_) {
            lastError_ = open_ ? "wait failed on command" : "wait on a closed device";
            result = WaitResult::Failed;
            break;
        }
        if (b.realTime_)
            TakePlayed(std::chrono::steady_clock::now());
        if (!b.neverComplete_) {
            // Fast mode plays one buffer per Wait, and only when no signal is pending, so the
            // signal from Open is reported before the first buffer is taken.
            if (b.fast_ && !signalled_ && !outstanding_.empty()) {
                outstanding_.pop_front();
                signalled_ = true;
            }
            if (signalled_) {
                signalled_ = false;
                result = WaitResult::Completed;
                paced = b.fast_;
                break;
            }
        }
        // In real time the next buffer's end is a signal of its own.
        const auto until = b.realTime_ && !ends_.empty() ? std::min(deadline, ends_.front()) : deadline;
        if (b.changed_.wait_until(lock, until) == std::cv_status::timeout) {
            const auto now = std::chrono::steady_clock::now();
            // One last look, so that a signal given right at the bound still counts.
            if (now < deadline || woken_ || (signalled_ && !b.neverComplete_) || b.failWait_ ||
                (b.realTime_ && !ends_.empty() && ends_.front() <= now))
                continue;
            ++b.counts_.timeouts;
            break; // TimedOut: nothing finished, nothing failed
        }
    }
    --b.counts_.waiting;
    b.Record(result == WaitResult::Completed ? TestSoundBackend::Event::Completed
             : result == WaitResult::Woken   ? TestSoundBackend::Event::Woken
             : result == WaitResult::TimedOut ? TestSoundBackend::Event::WaitTimedOut
                                             : TestSoundBackend::Event::WaitFailed);
    // Unlocked before the pause, so that other threads can take the mutex during it.
    lock.unlock();
    if (paced) {
        // Fast mode still gives the processor away now and then, so that a
        // real-time worker cannot starve the test's own thread.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return result;
}

// The flag stays set until a Wait takes it, so a wake sent before the Wait starts is not lost.
// Several wakes before one Wait count as one.
void TestSoundDevice::Wake()
{
    std::lock_guard lock(backend_->mutex_);
    woken_ = true;
    backend_->changed_.notify_all();
}

void TestSoundDevice::Reset()
{
    std::unique_lock lock(backend_->mutex_);
    backend_->WaitWhileHeld(TestSoundBackend::Call::Reset, lock);
    ++backend_->counts_.resets;
    outstanding_.clear();
    ends_.clear();
    queuedUntil_ = {};
    backend_->Record(TestSoundBackend::Event::Reset);
}

void TestSoundDevice::Close()
{
    std::unique_lock lock(backend_->mutex_);
    if (!open_)
        return;
    backend_->WaitWhileHeld(TestSoundBackend::Call::Close, lock);
    open_ = false;
    signalled_ = false;
    outstanding_.clear();
    ends_.clear();
    queuedUntil_ = {};
    ++backend_->counts_.closes;
    --backend_->counts_.openNow;
    backend_->Record(TestSoundBackend::Event::Closed);
}

std::string TestSoundDevice::LastError() const
{
    std::lock_guard lock(backend_->mutex_);
    return lastError_;
}

DeviceFault TestSoundDevice::LastFault() const
{
    std::lock_guard lock(backend_->mutex_);
    return lastError_.empty() ? DeviceFault::None : lastFault_ == DeviceFault::None ? DeviceFault::Other : lastFault_;
}

} // namespace tonolad::platform
