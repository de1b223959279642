#pragma once
// Which sound server a PCM plays through, read from ALSA's configuration
// without opening the PCM, and whether that server's socket is there, looked
// for without connecting to it: so that a list of devices can leave alone the
// servers the program does not play on. An open of a server's PCM connects to
// the server, and the pulse plugin's may even start one (libpulse's
// autospawn).
#include <string>

namespace tonolad::platform {

enum class SoundServerKind {
    None,       // a card, a file, null, or what the configuration does not say
    PulseAudio, // the pulse plugin (PulseAudio, or PipeWire's PulseAudio service)
    PipeWire,   // PipeWire's own plugin
    Jack,       // the jack plugin
};

struct PcmServer {
    SoundServerKind kind = SoundServerKind::None;
    std::string address; // the server the PCM's definition names itself ("server"); empty for the usual one
    bool operator==(const PcmServer&) const = default;
};

// The server of the PCM's definition: its type, or the type of the PCM it
// hands its sound to (plug, rate, asym, dmix, upmix, ... one after the other).
// None when the name is not defined or its definition does not evaluate (a
// card that is not there).
PcmServer ServerOfPcm(const std::string& name);

// Whether the server's socket is where its client library looks for it (the
// address given, else the environment's: PULSE_SERVER, PULSE_RUNTIME_PATH,
// XDG_RUNTIME_DIR, PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, JACK_DEFAULT_SERVER),
// seen in the file system alone. An address that is not a local socket (a
// host) counts as there, having no file to look at. True for None.
bool ServerSocketPresent(const PcmServer& server);

} // namespace tonolad::platform
