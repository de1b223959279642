#include "engine/service_thread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/buffer_stream.h"
#include "engine/parameter_block.h"
#include "engine/sound_gate.h"
#include "engine/stream_format.h"
#include "synth/fill_channel.h"

namespace tonolad {

// One run's memory: two output buffers and two single-channel scratch blocks in
// one page-granular, zero-filled block (the scratch blocks must start silent).
// An output buffer has room for the format's widest layout (24 bits in 4
// bytes), whichever the device takes; a scratch block is half of it or less,
// so four output buffers' worth holds all four.
class TServiceThread::RunMemory {
public:
    RunMemory(int32_t frames, SampleFormat format, uint64_t pageSize)
    {
        const auto size = OutputBytes(frames, format);
        const uint64_t bytes = BlockSize(static_cast<int32_t>(size), pageSize);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t*>(p);
        bytes_ = bytes;
        const size_t scratch = static_cast<size_t>(frames) * static_cast<size_t>(ChannelSampleBytes(format));
        output[0] = base_;
        output[1] = base_ + size;
        scratch1 = base_ + 2 * size;
        scratch2 = base_ + 2 * size + scratch;
    }
    // Two channels of 2 bytes at 16 bits, of 4 in the other formats.
    static size_t OutputBytes(int32_t frames, SampleFormat format)
    {
        return static_cast<size_t>(frames) * 2 * (format == SampleFormat::S16 ? 2 : 4);
    }
    ~RunMemory()
    {
        if (base_ != nullptr)
            munmap(base_, bytes_);
    }
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    bool Ok() const { return base_ != nullptr; }

    uint8_t* output[2] = {nullptr, nullptr};
    uint8_t* scratch1 = nullptr;
    uint8_t* scratch2 = nullptr;

private:
    uint8_t* base_ = nullptr;
    uint64_t bytes_ = 0;
};

// A device that takes buffers faster than they can play (an unpaced null PCM)
// lets the worker run without ever sleeping; at a real-time class that would
// shut the window and every normal thread out of the processor. Once the
// completions run more than four buffers ahead of the clock, the worker goes
// back to the normal class.
class TServiceThread::Pacing {
public:
    Pacing(bool realTime, int32_t bufferSize, int32_t sampleRate)
        : lowered_(!realTime),
          bufferTime_(std::chrono::duration<double>(static_cast<double>(bufferSize / 4) / sampleRate))
    {
    }

    // A device opened again, at the class it got: its completions count from now on.
    void Reopened(bool realTime)
    {
        lowered_ = !realTime;
        started_ = std::chrono::steady_clock::now();
        completions_ = 0;
    }

    void Completed()
    {
        if (!lowered_ && ++completions_ * bufferTime_ > std::chrono::steady_clock::now() - started_ + 4 * bufferTime_) {
            platform::LowerThreadPriority();
            lowered_ = true;
        }
    }

private:
    bool lowered_;
    const std::chrono::duration<double> bufferTime_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    int64_t completions_ = 0;
};

namespace {

std::string Reason(const platform::SoundDevice& device, const char* step)
{
    std::string reason = device.LastError();
    return reason.empty() ? std::string(step) + ": failed" : reason;
}

} // namespace

TServiceThread::TServiceThread(std::shared_ptr<platform::SoundBackend> backend,
                               std::function<void(int32_t)> showProgress, std::chrono::milliseconds waitSlice,
                               std::function<void()> deviceStopped, std::chrono::milliseconds slowOpen,
                               std::shared_ptr<platform::DeviceOpening> opening,
                               std::optional<std::chrono::steady_clock::time_point> soundAt,
                               std::function<void()> deviceNews, bool continuesAWait)
    : backend_(std::move(backend)), showProgress_(std::move(showProgress)), waitSlice_(waitSlice),
      deviceStopped_(std::move(deviceStopped)), slowOpen_(slowOpen), opening_(std::move(opening)), soundAt_(soundAt),
      deviceNews_(std::move(deviceNews)), continuesAWait_(continuesAWait)
{
}

TServiceThread::~TServiceThread()
{
    Release();
}

uint64_t TServiceThread::BlockSize(int32_t bufferSize, uint64_t pageSize)
{
    const uint64_t need = 4 * static_cast<uint64_t>(bufferSize);
    return (need + pageSize - 1) / pageSize * pageSize;
}

void TServiceThread::SetDevice(platform::SoundDevice* device)
{
    std::lock_guard lock(deviceMutex_);
    device_ = device;
}

std::string TServiceThread::Failure() const
{
    std::lock_guard lock(failureMutex_);
    return failure_;
}

std::optional<std::string> TServiceThread::LostDevice() const
{
    std::lock_guard lock(stateMutex_);
    return lost_;
}

bool TServiceThread::Played() const
{
    std::lock_guard lock(stateMutex_);
    return played_;
}

std::optional<std::chrono::steady_clock::time_point> TServiceThread::InDeviceCallSince() const
{
    const int64_t since = deviceCallSince_.load(std::memory_order_acquire);
    if (since == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since));
}

template <class F>
auto TServiceThread::DeviceCall(F f)
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    deviceCallSince_.store(std::max<int64_t>(now, 1), std::memory_order_release);
    struct Done {
        std::atomic<int64_t>& since;
        ~Done() { since.store(0, std::memory_order_release); }
    } done{deviceCallSince_};
    return f();
}

template <class F>
bool TServiceThread::IfOwned(F f)
{
    std::lock_guard lock(ownedMutex_);
    if (disowned_)
        return false;
    f();
    return true;
}

void TServiceThread::Disown()
{
    std::lock_guard lock(ownedMutex_);
    disowned_ = true;
}

// A run that the device ended is not a stop: the user would hear nothing while
// the window looks as if it played. It is recorded, to be told when the run has
// cleaned up; a stop request that came meanwhile wins, since nobody waits for
// that sound any more.
void TServiceThread::EndOnFailure(std::string reason)
{
    if (StopRequested())
        return;
    std::lock_guard lock(failureMutex_);
    failure_ = std::move(reason);
}

void TServiceThread::WakeForStop()
{
    // A run still waiting for the probe's open, or for one of its own, stops
    // waiting; the open goes on alone and closes what it opens.
    if (opening_)
        opening_->Abandon();
    WakeTheSoundWaiters();
    {
        std::lock_guard lock(deviceMutex_);
        if (reopening_)
            reopening_->Abandon();
        if (device_ != nullptr)
            device_->Wake();
    }
    // Taken, so that a pause that has just seen no stop request is already
    // waiting when it is woken.
    std::lock_guard lock(pauseMutex_);
    pauseWake_.notify_all();
}

void TServiceThread::TellLost(std::string reason)
{
    {
        std::lock_guard lock(stateMutex_);
        lost_ = std::move(reason);
        played_ = false;
    }
    IfOwned([this] {
        if (deviceNews_)
            deviceNews_();
    });
}

void TServiceThread::TellPlayed()
{
    {
        std::lock_guard lock(stateMutex_);
        lost_.reset();
        played_ = true;
    }
    IfOwned([this] {
        if (deviceNews_)
            deviceNews_();
    });
}

// The device the run plays on, published for the stop's wake-up (before its
// open, so that a stop can wake any wait of the run; withdrawn under the lock
// before the object goes), reset once it has played and closed once it has
// opened.
class TServiceThread::CurrentDevice {
public:
    explicit CurrentDevice(TServiceThread& self) : self_(self) {}
    ~CurrentDevice() { Retire(); }
    CurrentDevice(const CurrentDevice&) = delete;
    CurrentDevice& operator=(const CurrentDevice&) = delete;

    platform::SoundDevice& operator*() const { return *device_; }

    // A device not yet open, to be opened by the run.
    void Published(std::unique_ptr<platform::SoundDevice> device)
    {
        Retire();
        device_ = std::move(device);
        self_.SetDevice(device_.get());
    }
    // One that is open already.
    void Opened(std::unique_ptr<platform::SoundDevice> device)
    {
        Published(std::move(device));
        open_ = true;
    }
    void MarkOpen() { open_ = true; }
    void MarkPlaying() { playing_ = true; }

    // Stops what it plays at once and drops what is queued.
    void Reset()
    {
        if (device_ && playing_)
            self_.DeviceCall([this] { device_->Reset(); });
        playing_ = false;
    }
    // Reset, closed, withdrawn and destroyed.
    void Retire()
    {
        if (!device_)
            return;
        Reset();
        if (open_)
            self_.DeviceCall([this] { device_->Close(); });
        open_ = false;
        self_.SetDevice(nullptr);
        device_.reset();
    }

private:
    TServiceThread& self_;
    std::unique_ptr<platform::SoundDevice> device_;
    bool open_ = false;
    bool playing_ = false;
};

void TServiceThread::Execute()
{
    Stream();
    // Told only now, with the device closed and the memory freed: whoever is
    // told may start a new run on the same device at once. A run left behind
    // tells nobody: whoever would hear it has moved on.
    IfOwned([this] {
        if (deviceStopped_ && !Failure().empty())
            deviceStopped_();
    });
}

bool TServiceThread::OpenDevice(platform::SoundDevice& device, const platform::AudioFormat& format)
{
    for (;;) {
        const auto began = std::chrono::steady_clock::now();
        if (DeviceCall([&] { return device.Open(format); }))
            return true;
        if (StopRequested())
            return false;
        if (std::chrono::steady_clock::now() - began < slowOpen_) {
            EndOnFailure(Reason(device, "open"));
            return false;
        }
        // It waited long for a server that stood still, then gave up: the
        // server may well be moving again by now.
    }
}

std::unique_ptr<platform::SoundDevice> TServiceThread::TakeOpened(const platform::AudioFormat& format)
{
    if (!opening_)
        return nullptr;
    // Not a call of the device: a stop ends this wait at once (WakeForStop),
    // whatever the open does, and leaves the open to its own thread.
    std::unique_ptr<platform::SoundDevice> device = opening_->Take();
    if (device && !platform::SameSamples(opening_->Format(), format)) {
        DeviceCall([&] { device->Close(); });
        device.reset();
    }
    if (device && StopRequested()) {
        DeviceCall([&] { device->Close(); });
        device.reset();
    }
    return device;
}

// The format a run opens its device with, from the block's first buffer;
// nothing for one no device can play, which ends the run as a refused open does.
std::optional<platform::AudioFormat> TServiceThread::RunFormat(const BufferParams& first)
{
    if (first.SampleRate <= 0 || first.BufferSize <= 0 || first.BufferSize % 4 != 0 || !IsKnownFormat(first.Format))
        return std::nullopt;
    return DeviceFormat(first.Format, first.SampleRate);
}

bool TServiceThread::FirstDevice(CurrentDevice& current, const platform::AudioFormat& format)
{
    lastOpen_ = std::chrono::steady_clock::now(); // the start's open, about now
    std::unique_ptr<platform::SoundDevice> device = TakeOpened(format);
    if (device) {
        current.Opened(std::move(device));
        return true;
    }
    if (StopRequested())
        return false;
    // The start asked a device that had stopped under the run before it: a
    // refusal of the kind that run waited through is waited through too.
    if (continuesAWait_ && opening_ && opening_->Answered() && platform::WaitingMayMend(opening_->Fault()))
        return WaitForDevice(current, format, opening_->Error());
    device = backend_->CreateDevice();
    if (!device)
        return false;
    current.Published(std::move(device));
    if (!OpenDevice(*current, format))
        return false;
    current.MarkOpen();
    return true;
}

bool TServiceThread::PauseUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(pauseMutex_);
    return !pauseWake_.wait_until(lock, until, [this] { return StopRequested(); });
}

bool TServiceThread::WaitForDevice(CurrentDevice& current, const platform::AudioFormat& format, std::string reason)
{
    TellLost(std::move(reason));
    // The opens' threads inherit the class of the thread that starts them,
    // and the server's plugin starts its own inside the open: all of them
    // normal ones, as at a start. Nothing is due in time while it waits.
    platform::LowerThreadPriority();
    // A server restarted at once is asked at once; a device that opens and
    // fails again straight away is asked no more often than the others.
    auto next = std::max(std::chrono::steady_clock::now(), lastOpen_ + kReopenInterval);
    for (;;) {
        if (!PauseUntil(next))
            return false;
        // The start's open, on a thread of its own at the normal class (the
        // server's plugin starts its threads in it), which a stop abandons.
        std::shared_ptr<platform::DeviceOpening> opening = platform::DeviceOpening::Begin(backend_, format);
        {
            std::lock_guard lock(deviceMutex_);
            reopening_ = opening;
        }
        if (StopRequested())
            opening->Abandon();
        std::unique_ptr<platform::SoundDevice> device = opening->Take();
        {
            std::lock_guard lock(deviceMutex_);
            reopening_ = nullptr;
        }
        // Counted from the moment the open began on its thread, not from the
        // call that started the thread: on a busy machine the thread may start
        // late, and two asks must still lie the interval apart at the device.
        const auto began = opening->Began();
        lastOpen_ = began != std::chrono::steady_clock::time_point{} ? began : std::chrono::steady_clock::now();
        next = lastOpen_ + kReopenInterval;
        if (StopRequested()) {
            if (device)
                DeviceCall([&] { device->Close(); });
            // An open a stopped server holds goes on alone, counted among
            // the threads left behind until it returns.
            opening->AnsweredWithin(std::chrono::milliseconds(0));
            return false;
        }
        if (device) {
            current.Opened(std::move(device));
            return true;
        }
        if (!platform::WaitingMayMend(opening->Fault())) {
            {
                std::lock_guard lock(stateMutex_);
                lost_.reset();
            }
            EndOnFailure(opening->Error().empty() ? std::string("open: failed") : opening->Error());
            return false;
        }
    }
}

void TServiceThread::Stream()
{
    const BufferParams first = Params().TakeForBuffer();
    const std::optional<platform::AudioFormat> format = RunFormat(first);
    if (!format || !backend_) {
        if (opening_)
            opening_->Abandon();
        return;
    }

    // The rate's table of sample times, built here and not on the real-time
    // class, where nothing is to be allocated.
    PrepareChannelSynthesis(first.SampleRate);
    CurrentDevice current(*this);
    if (!FirstDevice(current, *format))
        return;
    // Raised only now: the sound servers' plugins start their client threads
    // inside the open, and those would inherit a real-time class, where they
    // could be kept off the processor by the very worker they serve. Later
    // opens run on threads of their own, at the normal class.
    Pacing pacing(platform::RaiseThreadPriority(), first.BufferSize, first.SampleRate);

    // Clean-up in reverse order of acquisition, also when something below
    // throws: reset the device, release the memory, close the device.
    const long page = sysconf(_SC_PAGESIZE);
    RunMemory memory(first.BufferSize / 4, first.Format, page > 0 ? static_cast<uint64_t>(page) : 4096);
    if (!memory.Ok()) {
        EndOnFailure(std::string("mmap: ") + std::strerror(errno));
        return;
    }
    struct ResetDevice {
        CurrentDevice& current;
        ~ResetDevice() { current.Reset(); }
    } resetDevice{current};

    Position at;
    std::string lost;
    for (;;) {
        current.MarkPlaying();
        if (Play(*current, memory, pacing, at, first, lost) == Ended::Stopped)
            return;
        // Gone while it played: its server killed or restarting, its card
        // pulled out. Nobody asked for silence, so the run asks for the
        // device again until it is back, and plays on where it was.
        current.Retire();
        if (!WaitForDevice(current, *format, std::move(lost)))
            return;
        pacing.Reopened(platform::RaiseThreadPriority());
    }
}

bool TServiceThread::QueueSilenceUntilDue(platform::SoundDevice& device, int32_t sampleRate)
{
    if (!soundAt_)
        return true;
    const auto left = *soundAt_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return true;
    // Whole frames, rounded down: the sound is never later than due.
    const auto frames = static_cast<size_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() *
                                            static_cast<int64_t>(sampleRate) / 1000000000);
    return frames == 0 || DeviceCall([&] { return device.QueueSilence(frames); });
}

TServiceThread::Ended TServiceThread::Play(platform::SoundDevice& device, RunMemory& memory, Pacing& pacing,
                                           Position& at, const BufferParams& first, std::string& lost)
{
    const int32_t sampleRate = first.SampleRate;
    const int32_t frames = first.BufferSize / 4;
    const auto slice = std::max(waitSlice_, std::chrono::milliseconds(int64_t{3} * 1000 * frames / sampleRate));
    // The bytes this device took the format in (24 bits in 3 or in 4).
    const PcmLayout layout = DeviceLayout(first.Format, device.Opened());
    const size_t bufferBytes = static_cast<size_t>(frames) * 2 * static_cast<size_t>(LayoutSampleBytes(layout));
    auto synthesise = [&](int index) {
        SynthesiseBuffer(layout, memory.output[index], memory.scratch1, memory.scratch2, frames, sampleRate);
    };

    // A run disowned while its device kept it (an open that did not return,
    // say) goes straight to the clean-up, however far it had come.
    if (!at.made) {
        if (!IfOwned([&] { synthesise(at.index); }))
            return Ended::Stopped;
        at.made = true;
    } else if (at.layout != layout) {
        // Made for a device lost since that took another container: the
        // scratch blocks still hold its samples, the last ones synthesised.
        InterleaveFrames(layout, memory.output[at.index], memory.scratch1, memory.scratch2, frames);
    }
    at.layout = layout;
    if (at.first) {
        // Not a call of the device: a stop ends this wait at once.
        if (!WaitUntilTheSoundMayStart([this] { return StopRequested(); }))
            return Ended::Stopped;
        // Measured only now, right before the first buffer goes in behind it.
        if (!QueueSilenceUntilDue(device, sampleRate)) {
            lost = Reason(device, "queue");
            return StopRequested() ? Ended::Stopped : Ended::DeviceLost;
        }
        at.first = false;
    }
    // The first completion of a device is its open's (or the silence's);
    // the next one is a buffer of ours that has played.
    int completions = 0;
    while (!StopRequested()) {
        // The buffer queued here stays the one to queue until a completion
        // says the one before has played: a device lost meanwhile gets it
        // again, once it is back.
        if (!DeviceCall([&] { return device.Queue(memory.output[at.index], bufferBytes); })) {
            lost = Reason(device, "queue");
            return StopRequested() ? Ended::Stopped : Ended::DeviceLost;
        }
        // Woken means a stop request: carry on as after a completion, so the stop
        // is seen before anything more is queued.
        platform::WaitResult waited;
        do
            waited = DeviceCall([&] { return device.Wait(slice); });
        while (waited == platform::WaitResult::TimedOut && !StopRequested());
        if (waited == platform::WaitResult::Failed) {
            lost = Reason(device, "wait");
            return StopRequested() ? Ended::Stopped : Ended::DeviceLost;
        }
        if (waited == platform::WaitResult::Completed) {
            pacing.Completed();
            if (++completions == 2)
                TellPlayed();
        }
        const int next = at.index ^ 1;
        const bool owned = IfOwned([&] {
            const std::optional<int32_t> position = SweepBetweenBuffers();
            if (position && showProgress_)
                showProgress_(*position);
            synthesise(next);
        });
        if (!owned)
            return Ended::Stopped;
        at.index = next;
    }
    return Ended::Stopped;
}

} // namespace tonolad
