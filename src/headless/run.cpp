#include "headless/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/generator_lifecycle.h"
#include "headless/export_wav.h"
#include "headless/play.h"
#include "headless/start.h"
#include "headless/termination_signals.h"
#include "headless/wav_output.h"

namespace tonolad::headless {
namespace {

// A standard stream that was closed (`tonolad --no-window >&-`) would leave
// its number to the next descriptor the play opens (its eventfd, a sound
// server's socket), and the play's line would be written into that. Each
// closed one is taken by /dev/null instead; no thread runs yet, so each
// open gets the lowest number free, the very one.
void OccupyClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            [[maybe_unused]] const int taken = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

} // namespace

int RunHeadless(const StartRequest& startRequest, const HeadlessRun& run)
{
    if (run.mode == HeadlessRun::Mode::Play)
        OccupyClosedStandardStreams();
    BlockTerminationSignals();
    PreparedStart start = PrepareStart(startRequest);
    if (const std::optional<std::string> warning = SettingsWarning(start))
        std::fprintf(stderr, "tonolad: %s\n", warning->c_str());

    if (run.mode == HeadlessRun::Mode::Play) {
        IgnoreStraySignals();
        const int status = PlayHeadless(start, {run.device, run.seconds}, stdout, stderr);
        EndNowIfTheDeviceHangs(status);
        return status;
    }

    // A file size limit is a write that fails, like a full disk: reported,
    // with the temporary removed, rather than the end of the program. So is a
    // reader that went away (aplay ended, `| head`): one line and status 1,
    // not death by SIGPIPE.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    if (run.exportPath == kStandardOutput && ::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "tonolad: --export -: standard output is a terminal; send it to a pipe or a file\n");
        return kExitFailed;
    }
    ExportRequest request;
    request.path = run.exportPath;
    request.frames = ExportFrames(run.seconds.value_or(0), startRequest.sampleRate);
    request.progress = ::isatty(STDERR_FILENO) ? stderr : nullptr;
    request.interrupted = TerminationSignalPending;
    const std::string error = ExportWav(start, request);
    if (error.empty())
        return kExitOk;
    std::fprintf(stderr, "tonolad: %s\n", error.c_str());
    return kExitFailed;
}

} // namespace tonolad::headless
