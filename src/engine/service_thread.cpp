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

namespace tonolad {

// One run's memory: two output buffers and two single-channel scratch blocks in
// one page-granular, zero-filled block (the scratch blocks must start silent).
class TServiceThread::RunMemory {
public:
    RunMemory(int32_t bufferSize, uint64_t bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t*>(p);
        bytes_ = bytes;
        const auto size = static_cast<size_t>(bufferSize);
        output[0] = reinterpret_cast<int16_t*>(base_);
        output[1] = reinterpret_cast<int16_t*>(base_ + size);
        scratch1 = reinterpret_cast<int16_t*>(base_ + 2 * size);
        scratch2 = reinterpret_cast<int16_t*>(base_ + 2 * size + size / 2);
    }
    ~RunMemory()
    {
        if (base_ != nullptr)
            munmap(base_, bytes_);
    }
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    bool Ok() const { return base_ != nullptr; }

    int16_t* output[2] = {nullptr, nullptr};
    int16_t* scratch1 = nullptr;
    int16_t* scratch2 = nullptr;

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

    void Completed()
    {
        if (!lowered_ && ++completions_ * bufferTime_ > std::chrono::steady_clock::now() - started_ + 4 * bufferTime_) {
            platform::LowerThreadPriority();
            lowered_ = true;
        }
    }

private:
    bool lowered_;
    std::chrono::duration<double> bufferTime_;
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
                               std::optional<std::chrono::steady_clock::time_point> soundAt)
    : backend_(std::move(backend)), showProgress_(std::move(showProgress)), waitSlice_(waitSlice),
      deviceStopped_(std::move(deviceStopped)), slowOpen_(slowOpen), opening_(std::move(opening)), soundAt_(soundAt)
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
    // A run still waiting for the probe's open stops waiting; the open goes on
    // alone and closes what it opens.
    if (opening_)
        opening_->Abandon();
    WakeTheSoundWaiters();
    std::lock_guard lock(deviceMutex_);
    if (device_ != nullptr)
        device_->Wake();
}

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
    const platform::AudioFormat& got = opening_->Format();
    if (device && (got.channels != format.channels || got.sampleRate != format.sampleRate ||
                   got.bitsPerSample != format.bitsPerSample)) {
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
    if (first.SampleRate <= 0 || first.BufferSize <= 0 || first.BufferSize % 4 != 0)
        return std::nullopt;
    platform::AudioFormat format;
    format.channels = 2;
    format.sampleRate = first.SampleRate;
    format.bitsPerSample = 16;
    return format;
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

    std::unique_ptr<platform::SoundDevice> device = TakeOpened(*format);
    const bool opened = device != nullptr;
    if (!opened && StopRequested())
        return;
    if (!opened)
        device = backend_->CreateDevice();
    if (!device)
        return;
    // Published before the open so that a stop can wake any wait of this run;
    // withdrawn (under the lock) before the device object goes away.
    SetDevice(device.get());
    struct Unpublish {
        TServiceThread* self;
        ~Unpublish() { self->SetDevice(nullptr); }
    } unpublish{this};

    if (!opened && !OpenDevice(*device, *format))
        return;
    // Raised only now: the sound servers' plugins start their client threads
    // inside the open, and those would inherit a real-time class, where they
    // could be kept off the processor by the very worker they serve.
    Pacing pacing(platform::RaiseThreadPriority(), first.BufferSize, first.SampleRate);

    // Clean-up in reverse order of acquisition, also when something below throws:
    // reset the device, release the memory, close the device.
    struct CloseDevice {
        TServiceThread& self;
        platform::SoundDevice& device;
        ~CloseDevice()
        {
            self.DeviceCall([this] { device.Close(); });
        }
    } closeDevice{*this, *device};

    const long page = sysconf(_SC_PAGESIZE);
    RunMemory memory(first.BufferSize, BlockSize(first.BufferSize, page > 0 ? static_cast<uint64_t>(page) : 4096));
    if (!memory.Ok()) {
        EndOnFailure(std::string("mmap: ") + std::strerror(errno));
        return;
    }

    struct ResetDevice {
        TServiceThread& self;
        platform::SoundDevice& device;
        ~ResetDevice()
        {
            self.DeviceCall([this] { device.Reset(); });
        }
    } resetDevice{*this, *device};

    Play(*device, memory, pacing, first.BufferSize, first.SampleRate);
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

void TServiceThread::Play(platform::SoundDevice& device, RunMemory& memory, Pacing& pacing, int32_t bufferSize,
                          int32_t sampleRate)
{
    const int32_t values = bufferSize / 2; // 16-bit values in one stereo buffer
    const auto slice = std::max(waitSlice_, std::chrono::milliseconds(int64_t{3} * 1000 * (bufferSize / 4) / sampleRate));
    auto synthesise = [&](int index) {
        SynthesiseBuffer(memory.output[index], memory.scratch1, memory.scratch2, values, sampleRate);
    };

    // A run disowned while its device kept it (an open that did not return,
    // say) goes straight to the clean-up, however far it had come.
    if (!IfOwned([&] { synthesise(0); }))
        return;
    // Not a call of the device: a stop ends this wait at once.
    if (!WaitUntilTheSoundMayStart([this] { return StopRequested(); }))
        return;
    // Measured only now, right before the first buffer goes in behind it.
    if (!QueueSilenceUntilDue(device, sampleRate)) {
        EndOnFailure(Reason(device, "queue"));
        return;
    }
    int index = 0;
    while (!StopRequested()) {
        if (!DeviceCall([&] { return device.Queue(memory.output[index], static_cast<size_t>(bufferSize)); })) {
            EndOnFailure(Reason(device, "queue"));
            return;
        }
        // Woken means a stop request: carry on as after a completion, so the stop
        // is seen before anything more is queued.
        platform::WaitResult waited;
        do
            waited = DeviceCall([&] { return device.Wait(slice); });
        while (waited == platform::WaitResult::TimedOut && !StopRequested());
        if (waited == platform::WaitResult::Failed) {
            EndOnFailure(Reason(device, "wait"));
            return;
        }
        if (waited == platform::WaitResult::Completed)
            pacing.Completed();
        index ^= 1;
        const bool owned = IfOwned([&] {
            const std::optional<int32_t> position = SweepBetweenBuffers();
            if (position && showProgress_)
                showProgress_(*position);
            synthesise(index);
        });
        if (!owned)
            return;
    }
}

} // namespace tonolad
