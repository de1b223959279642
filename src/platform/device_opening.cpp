#include "platform/device_opening.h"

#include <utility>

namespace tonolad::platform {
namespace {

using namespace std::chrono_literals;

// How long the close of a device nobody took may take before its thread is
// left behind: a device that answers closes in a few milliseconds.
constexpr auto kCloseAnswer = 300ms;

void CloseAside(std::unique_ptr<SoundDevice> device)
{
    if (!device)
        return;
    std::shared_ptr<SoundDevice> owned(std::move(device));
    RunWithin(kCloseAnswer, [owned] { owned->Close(); });
}

} // namespace

DeviceOpening::DeviceOpening(std::shared_ptr<SoundBackend> backend, const AudioFormat& format)
    : backend_(std::move(backend)), format_(format)
{
}

DeviceOpening::~DeviceOpening()
{
    // Only a thread that has answered lets go of the last reference, and an
    // untaken device goes to a thread of its own.
    CloseAside(std::move(device_));
}

std::shared_ptr<DeviceOpening> DeviceOpening::Begin(std::shared_ptr<SoundBackend> backend, const AudioFormat& format)
{
    std::shared_ptr<DeviceOpening> opening(new DeviceOpening(std::move(backend), format));
    // The thread holds the object until its open has returned, whoever has
    // given up on it meanwhile.
    std::shared_ptr<TaskThread> thread = TaskThread::Start([opening] { opening->Open(); });
    std::lock_guard lock(opening->mutex_);
    opening->thread_ = std::move(thread);
    return opening;
}

void DeviceOpening::Open()
{
    {
        std::lock_guard lock(mutex_);
        began_ = std::chrono::steady_clock::now();
    }
    std::unique_ptr<SoundDevice> device = backend_ ? backend_->OpenForPlayback(format_) : nullptr;
    const std::string error = device || !backend_ ? std::string() : backend_->LastError();
    DeviceFault fault = device || !backend_ ? DeviceFault::None : backend_->LastFault();
    if (!device && fault == DeviceFault::None)
        fault = DeviceFault::Other; // refused, whatever the backend remembers
    {
        std::lock_guard lock(mutex_);
        answer_ = true;
        error_ = error;
        fault_ = fault;
        answered_.notify_all();
        if (!abandoned_) {
            device_ = std::move(device);
            return;
        }
    }
    // Nobody waits for it any more; closed here, on the thread that opened it.
    if (device)
        device->Close();
}

std::chrono::steady_clock::time_point DeviceOpening::Began()
{
    std::lock_guard lock(mutex_);
    return began_;
}

bool DeviceOpening::AnsweredWithin(std::chrono::milliseconds bound)
{
    std::shared_ptr<TaskThread> thread;
    {
        std::lock_guard lock(mutex_);
        if (answer_)
            return true;
        thread = thread_;
    }
    // Without a thread the open ran on the calling thread and has answered.
    return !thread || thread->Within(bound);
}

bool DeviceOpening::Answered()
{
    std::lock_guard lock(mutex_);
    return answer_;
}

bool DeviceOpening::Opened()
{
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

std::string DeviceOpening::Error()
{
    std::lock_guard lock(mutex_);
    return error_;
}

DeviceFault DeviceOpening::Fault()
{
    std::lock_guard lock(mutex_);
    return fault_;
}

std::unique_ptr<SoundDevice> DeviceOpening::Take()
{
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_ || abandoned_; });
    if (abandoned_)
        return nullptr;
    return std::move(device_);
}

void DeviceOpening::Abandon()
{
    std::unique_ptr<SoundDevice> untaken;
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        untaken = std::move(device_);
        answered_.notify_all();
    }
    CloseAside(std::move(untaken));
}

} // namespace tonolad::platform
