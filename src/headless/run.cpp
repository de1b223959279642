#include "headless/run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "engine/generator_lifecycle.h"
#include "headless/export_wav.h"
#include "headless/play.h"
#include "headless/termination_signals.h"

namespace tonolad::headless {

int RunHeadless(const HeadlessRun& run)
{
    BlockTerminationSignals();
    PreparedStart start = PrepareStart(run.start);
    for (const std::string& warning : start.warnings)
        std::fprintf(stderr, "tonolad: %s\n", warning.c_str());

    if (run.mode == HeadlessRun::Mode::Play) {
        IgnoreStraySignals();
        const int status = PlayHeadless(start, {run.device, run.seconds}, stdout, stderr);
        EndNowIfTheDeviceHangs(status);
        return status;
    }

    // A file size limit is a write that fails, like a full disk: reported,
    // with the temporary removed, rather than the end of the program.
    ::signal(SIGXFSZ, SIG_IGN);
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
