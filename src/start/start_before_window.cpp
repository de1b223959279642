/*
 * Runs the start sequence and starts the generator with temporary hooks, then lets the window take
 * over. Failures are stored, not raised, until TellOutcome reports them. Worker events go through
 * a mutex-guarded relay, which remembers a stop or news until HandOver supplies the window's
 * hooks.
 */
#include "start/start_before_window.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/errors.h"
#include "engine/parameter_block.h"

namespace tonolad {

StartBeforeWindow::StartBeforeWindow(StartRequest request)
{
    // The window's first step: where it was started from.
    std::error_code noFolder;
    // With the error code passed, a failed lookup gives an empty path instead of an exception.
    const std::string startDir = std::filesystem::current_path(noFolder).string();
    Params().Locked([&](ParameterBlock& b) { b.StartDir = startDir; });

    try {
        prepared_ = RunStartSequence(request);
    } catch (const std::exception& e) {
        error_ = e.what();
        // The generator is not started here, and no hooks are set.
        return;
    }

    GeneratorHooks hooks;
    // This hook and the next capture the object itself, so it must stay alive and in place while
    // they can be called.
    hooks.ApplyControls = [this] { ApplyStart(prepared_); };
    hooks.ShowDeviceError = [this] { probeFailed_ = true; };
    hooks.ShowProgress = [relay = relay_](int32_t position) {
        std::lock_guard lock(relay->mutex);
        // Progress before the handover is dropped; only stops and news are remembered.
        if (relay->progress)
            relay->progress(position);
    };
    hooks.DeviceStopped = [relay = relay_] {
        std::lock_guard lock(relay->mutex);
        if (relay->deviceStopped)
            relay->deviceStopped();
        else
            relay->stoppedBeforeHandOver = true;
    };
    hooks.DeviceNews = [relay = relay_] {
        std::lock_guard lock(relay->mutex);
        if (relay->deviceNews)
            relay->deviceNews();
        else
            relay->newsBeforeHandOver = true;
    };
    SetGeneratorHooks(std::move(hooks));
    try {
        StartGenerator();
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

void StartBeforeWindow::HandOver(const GeneratorHooks& windowHooks)
{
    SetGeneratorHooks(windowHooks);
    bool stopped = false;
    bool news = false;
    {
        std::lock_guard lock(relay_->mutex);
        relay_->progress = windowHooks.ShowProgress;
        relay_->deviceStopped = windowHooks.DeviceStopped;
        relay_->deviceNews = windowHooks.DeviceNews;
        stopped = relay_->stoppedBeforeHandOver;
        // Cleared under the same lock that installs the hooks, so an event is either remembered or
        // passed straight on. Three early news events give one call below.
        relay_->stoppedBeforeHandOver = false;
        news = relay_->newsBeforeHandOver;
        relay_->newsBeforeHandOver = false;
    }
    // Called after the lock is released, so a hook may wait for a relay call without deadlock.
    if (news && windowHooks.DeviceNews)
        windowHooks.DeviceNews();
    if (stopped && windowHooks.DeviceStopped)
        windowHooks.DeviceStopped();
}

void StartBeforeWindow::TellOutcome(const GeneratorHooks& windowHooks) const
{
    if (probeFailed_ && windowHooks.ShowDeviceError)
        windowHooks.ShowDeviceError();
    if (error_)
        throw Error(*error_);
}

} // namespace tonolad
