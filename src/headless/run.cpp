#include "headless/run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "headless/export_wav.h"
#include "headless/play.h"
#include "headless/termination_signals.h"
#include "headless/wav_output.h"

namespace tonolad::headless {

int RunHeadless(const HeadlessRun& run)
{
    BlockTerminationSignals();
    PreparedStart start = PrepareStart(run.start);
    for (const std::string& warning : start.warnings)
        std::fprintf(stderr, "tonolad: %s\n", warning.c_str());

    if (run.mode == HeadlessRun::Mode::Play)
        return PlayHeadless(start, {run.device, run.seconds}, stdout, stderr);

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
    request.frames = ExportFrames(run.seconds.value_or(0));
    request.progress = ::isatty(STDERR_FILENO) ? stderr : nullptr;
    request.interrupted = TerminationSignalPending;
    const std::string error = ExportWav(start, request);
    if (error.empty())
        return kExitOk;
    std::fprintf(stderr, "tonolad: %s\n", error.c_str());
    return kExitFailed;
}

} // namespace tonolad::headless
