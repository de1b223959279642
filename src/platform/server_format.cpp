#include "platform/server_format.h"

#include <algorithm>

#include "server_query.h"

namespace tonolad::platform {
namespace {

// PipeWire's graph runs at one clock: the driver's while it runs; idle, the
// next stream's own rate when it is one of the allowed rates (the clock
// switches to it as the stream starts), else the default.
ServerFormat FromPipeWire(const PipeWireAnswer& pipewire, const StreamSpec& asked)
{
    ServerFormat format;
    format.answer = ServerAnswer::Known;
    format.serverName = "PipeWire " + pipewire.version;
    format.kind = pipewire.kind;
    const auto& allowed = pipewire.allowedRates;
    format.running = pipewire.runningRate != 0;
    if (pipewire.runningRate != 0)
        format.rate = pipewire.runningRate;
    else if (std::find(allowed.begin(), allowed.end(), asked.rate) != allowed.end())
        format.rate = asked.rate;
    else
        format.rate = pipewire.defaultRate;
    return format;
}

} // namespace

ServerFormat AskServerFormat(const std::string& pcm, const StreamSpec& asked, std::chrono::milliseconds bound)
{
    const Deadline deadline = std::chrono::steady_clock::now() + bound;
    const PcmServer server = ServerOfPcm(pcm);
    ServerFormat format;
    format.server = server.kind;
    if (server.kind == SoundServerKind::None)
        return format;
    format.answer = ServerAnswer::Unknown;
    if (!ServerSocketPresent(server))
        return format;
    if (server.kind == SoundServerKind::PipeWire) {
        if (const auto pipewire = AskPipeWire(server.address, {}, deadline))
            return FromPipeWire(*pipewire, asked);
        return format;
    }
    if (server.kind != SoundServerKind::PulseAudio)
        return format; // JACK plays floats at its own rate, and is not asked
    const auto pulse = AskPulse(server.address, deadline);
    if (!pulse)
        return format;
    // Through pipewire-pulse the sink's sample spec is the node's configured
    // format, which stays 48000 Hz while PipeWire's clock runs at the stream's
    // 96000 Hz: the graph's clock is the rate that plays, and only PipeWire
    // itself says it. Its usual socket is the one its PulseAudio service
    // serves; when it cannot be reached, the sink's spec is what is known.
    // The sink is the one the pulse side found for our stream: its name is
    // its node's.
    const bool pipewireThere = pulse->onPipeWire && ServerSocketPresent({SoundServerKind::PipeWire, {}});
    if (const auto pipewire = pipewireThere ? AskPipeWire({}, pulse->sink, deadline) : std::nullopt) {
        ServerFormat through = FromPipeWire(*pipewire, asked);
        through.serverName = pulse->serverName;
        if (!through.kind)
            through.kind = pulse->kind; // the node's format is there only while it runs
        return through;
    }
    format.answer = ServerAnswer::Known;
    format.serverName = pulse->serverName;
    format.kind = pulse->kind;
    format.rate = pulse->rate;
    format.running = pulse->running;
    return format;
}

} // namespace tonolad::platform
