#pragma once
// The two servers' own answers, each asked with its client library and its
// own main loop, run here until the answer or the deadline: nothing waits on
// a server past the deadline, and nothing runs after the call returns.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/server_format.h"

namespace tonolad::platform {

using Deadline = std::chrono::steady_clock::time_point;

struct PulseAnswer {
    std::string serverName;        // "pulseaudio", "PulseAudio (on PipeWire 0.3.65)"
    std::string sink;              // the sink's name (on PipeWire, its node's)
    std::optional<SampleKind> kind; // the sink's sample format, when it is one of ours
    unsigned rate = 0;
    bool running = false;    // the sink plays now
    bool onPipeWire = false; // pipewire-pulse: the graph's clock is PipeWire's to tell
};

// The sample spec of the sink this process's stream plays to, or of the
// default sink when no stream of ours is there. `address` is the PCM's own
// server ("" for libpulse's usual one). Never starts a server.
std::optional<PulseAnswer> AskPulse(const std::string& address, Deadline deadline);

struct PipeWireAnswer {
    std::string version;            // the server's
    std::optional<SampleKind> kind; // the sink's format while it runs, when it is one of ours
    unsigned runningRate = 0;       // the sink's clock while it runs; 0 when idle or not heard in time
    unsigned defaultRate = 0;       // clock.force-rate, else clock.rate of the settings
    std::vector<unsigned> allowedRates; // clock.allowed-rates
};

// The settings metadata, the sink's format and, while it runs, its driver's
// clock (from the profiler). The sink is the node named `sink` when there is
// one, else the default. `remote` is the PCM's own server ("" for the usual
// one).
std::optional<PipeWireAnswer> AskPipeWire(const std::string& remote, const std::string& sink, Deadline deadline);

} // namespace tonolad::platform
