/*
 * Plays a prepared start from the calling thread, which starts the generator, sleeps in
 * WaitForSignal and stops it again. The wait ends on a signal, on the deadline, or on an eventfd
 * that the DeviceStopped hook writes to. Only that last case, or a start that fails, gives status
 * 1. The hooks refer to locals of PlayHeadless, so they are withdrawn on every way out.
 */
#include "headless/play.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "headless/start.h"
#include "headless/termination_signals.h"

namespace tonolad::headless {
namespace {

std::string Duration(const std::optional<double>& seconds)
{
    if (!seconds)
        return "until interrupted";
    char text[48];
    std::snprintf(text, sizeof text, "for %g s", *seconds);
    return text;
}

} // namespace

int PlayHeadless(PreparedStart& start, const PlayRequest& request, std::FILE* out, std::FILE* err)
{
    BlockTerminationSignals();
    if (!request.device.empty())
        SetOutputDevice(request.device);
    // Read back instead of taken from the request, so the messages have a name even when the
    // request left the device empty.
    const std::string device = OutputDevice();

    // The worker's word that the device stopped under it. Made before the
    // hooks and closed after them: no worker calls the hook once the stop
    // below has returned.
    struct Notice {
        int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~Notice()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } deviceStopped;
    if (deviceStopped.fd < 0) {
        std::perror("tonolad: eventfd");
        return 1;
    }

    bool probeFailed = false;
    GeneratorHooks hooks;
    hooks.ApplyControls = [&start] { ApplyStart(start); };
    hooks.ShowDeviceError = [&probeFailed] { probeFailed = true; };
    hooks.DeviceStopped = [fd = deviceStopped.fd] {
        const uint64_t one = 1;
        // The count makes the descriptor readable and nobody reads it off, so a stop that comes
        // before the wait has begun is still noticed.
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    };
    SetGeneratorHooks(std::move(hooks));
    // Declared after deviceStopped and so destroyed before it: the hooks are gone before their
    // descriptor is closed.
    struct ForgetHooks {
        ~ForgetHooks() { SetGeneratorHooks({}); }
    } forgetHooks;

    // Taken before the start, so the time spent opening the device counts towards the seconds
    // asked for.
    const auto started = std::chrono::steady_clock::now();
    try {
        StartGenerator();
    } catch (const Error& e) {
        std::fprintf(err, "tonolad: %s\n", e.what());
        return 1;
    }
    if (probeFailed || !GeneratorRunning()) {
        const std::string reason = CurrentSoundBackend()->LastError();
        std::fprintf(err, "tonolad: cannot play on ALSA device \"%s\": %s\n", device.c_str(),
                     reason.empty() ? "it cannot be opened for playback" : reason.c_str());
        return 1;
    }
    std::fprintf(out, "Playing on ALSA device \"%s\" %s: %s\n", device.c_str(), Duration(request.seconds).c_str(),
                 DescribeStart(start).c_str());
    // Output into a pipe or file is fully buffered; without the flush the line could appear only
    // when the play ends.
    std::fflush(out);

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (request.seconds) {
        // Beyond a century is for ever, and keeps the sum within the clock's range.
        const double seconds = std::min(*request.seconds, 100 * 365.25 * 86400);
        deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    }
    int status = 0;
    if (WaitForSignal(deadline, deviceStopped.fd) == kNoticeReady) {
        const std::string failure = TakeGeneratorFailure();
        std::fprintf(err, "tonolad: the sound device \"%s\" stopped: %s\n", device.c_str(),
                     failure.empty() ? "no reason given" : failure.c_str());
        status = 1;
    }
    StopGenerator();
    return status;
}

} // namespace tonolad::headless
