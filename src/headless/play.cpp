#include "headless/play.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "engine/output_devices.h"
#include "engine/parameter_block.h"
#include "engine/served_format_ask.h"
#include "engine/stream_format.h"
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
    const std::string device = OutputDevice();

    // The worker's word that the device stopped under it, for good or for a
    // while, or plays again. Made before the hooks and closed after them: no
    // worker calls the hooks once the stop below has returned.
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
    const auto notify = [fd = deviceStopped.fd] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    };
    hooks.DeviceStopped = notify;
    hooks.DeviceNews = notify;
    SetGeneratorHooks(std::move(hooks));
    struct ForgetHooks {
        ~ForgetHooks() { SetGeneratorHooks({}); }
    } forgetHooks;

    const auto started = std::chrono::steady_clock::now();
    try {
        StartGenerator();
    } catch (const Error& e) {
        std::fprintf(err, "tonolad: %s\n", e.what());
        return 1;
    }
    if (probeFailed || !GeneratorRunning()) {
        std::fprintf(err, "%s\n", DeviceErrorLine(device, CurrentSoundBackend()->LastError()).c_str());
        return 1;
    }
    // The stream's format when it is not the program's own: "as s24 96000 Hz".
    const auto [rate, format] = Params().Locked([](const ParameterBlock& b) { return std::pair{b.SampleRate, b.Format}; });
    const std::string made = rate == kProgramSampleRate && format == kProgramSampleFormat
                                 ? std::string()
                                 : " as " + StreamFormatText(format, rate);
    std::fprintf(out, "Playing on ALSA device \"%s\"%s %s: %s\n", device.c_str(), made.c_str(),
                 Duration(request.seconds).c_str(), DescribeStart(start).c_str());
    std::fflush(out);
    // Whether the sound server plays a stream asked for in another format as
    // it is made: said once, on standard error, when it resamples or
    // truncates it, asked once its first buffers are queued. The program's
    // own stream asks nothing, as before: no second connection to the
    // server, no client library loaded.
    std::optional<ServedFormatAsk> served;
    bool servedTold = false;
    if (!made.empty())
        served.emplace(device, ServerStreamSpec(format, rate), platform::MessageLanguage::English,
                       std::chrono::milliseconds(300), notify);

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (request.seconds) {
        // Beyond a century is for ever, and keeps the sum within the clock's range.
        const double seconds = std::min(*request.seconds, 100 * 365.25 * 86400);
        deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
    }
    // A device that stops while it plays is waited for, and said so: the
    // play ends at its time or a signal, as ever. Only a device that refuses
    // for good ends it.
    int status = 0;
    while (WaitForSignal(deadline, deviceStopped.fd) == kNoticeReady) {
        uint64_t notices = 0;
        [[maybe_unused]] const ssize_t read = ::read(deviceStopped.fd, &notices, sizeof notices);
        if (const auto line = served ? served->Answer() : std::nullopt; line && !servedTold) {
            servedTold = true;
            if (!line->empty())
                std::fprintf(err, "tonolad: %s\n", line->c_str());
        }
        const DeviceNews news = TakeGeneratorDeviceNews();
        if (news.kind == DeviceNews::Kind::Lost)
            std::fprintf(err, "%s\n", DeviceLostLine(device, news.reason).c_str());
        else if (news.kind == DeviceNews::Kind::Back)
            std::fprintf(err, "%s\n", DeviceBackLine(device).c_str());
        std::fflush(err);
        const std::string failure = TakeGeneratorFailure();
        if (!failure.empty()) {
            std::fprintf(err, "tonolad: the sound device \"%s\" stopped: %s\n", device.c_str(), failure.c_str());
            status = 1;
            break;
        }
    }
    StopGenerator();
    return status;
}

} // namespace tonolad::headless
