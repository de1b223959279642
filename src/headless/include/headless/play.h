#pragma once
// Headless play: a prepared start (headless/start.h) on a sound device, with no
// window, until the time is up or SIGINT, SIGTERM or SIGHUP arrives.
#include <cstdio>
#include <optional>
#include <string>

#include "start/start_sequence.h"

namespace tonolad::headless {

struct PlayRequest {
    // The ALSA PCM to play on; empty: the generator's (engine/generator_lifecycle.h).
    std::string device;
    // How long to play, from the start; nullopt: until a signal.
    std::optional<double> seconds;
};

// Plays until the time is up or SIGINT, SIGTERM or SIGHUP, then stops the
// worker and returns 0. A device that stands still (a sound server stopped
// for a while) does not end it: the sound comes back when the device does.
// Nor does one that fails while playing (a sound server killed or
// restarted): a line on `err` says it stopped, the worker asks for it until
// it is back, and another line says it plays again. Writes one line to `out`
// once the sound has started, saying what plays and where. A device that
// cannot be opened at the start, or that comes back refusing for good (a
// name or a format it no longer takes), is a message on `err` naming the
// device and the reason, and the return value 1; so is a start the window
// would refuse (ApplyStart's errors).
// BlockTerminationSignals (headless/termination_signals.h) must have been
// called before any thread started; it is called here too, for a caller that
// has started none.
int PlayHeadless(PreparedStart& start, const PlayRequest& request, std::FILE* out, std::FILE* err);

} // namespace tonolad::headless
