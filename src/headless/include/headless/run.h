#pragma once
// The headless modes as the program runs them: what the command line asked
// for, the messages, and the exit status.
#include <optional>
#include <string>

#include "start/start_sequence.h"

namespace tonolad::headless {

struct HeadlessRun {
    enum class Mode { Play, Export };
    Mode mode = Mode::Play;
    std::string exportPath;        // Export
    std::string device;            // Play: the ALSA PCM; empty: "default"
    std::optional<double> seconds; // Play: nullopt until a signal; Export: required
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // the device, the export or the start failed

// Runs the mode on `start`: problems with the settings file as warnings on
// standard error (the window shows them and plays on, and so does this), then
// the export or the play. Messages on standard error, the play's one line on
// standard output; returns the exit status, except after a play whose sound
// device did not answer its stop: the process then ends here, with that
// status and a line saying so (EndNowIfTheDeviceHangs). Play ignores stray
// signals (IgnoreStraySignals). Never writes the settings file.
// Call it before any thread has started (see headless/termination_signals.h).
int RunHeadless(const StartRequest& start, const HeadlessRun& run);

} // namespace tonolad::headless
