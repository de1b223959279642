#pragma once
// Why a sound device did not open, in the few kinds the user can act on: the
// words the user reads and whether waiting for the device is any use follow
// from the kind; ALSA's own words (LastError) say the rest.
#include <string>

namespace tonolad::platform {

enum class DeviceFault {
    None,          // nothing has failed
    NoServer,      // the PCM's sound server does not answer: not running, or its socket gone
    NoCard,        // the PCM plays on a card that is not there
    Busy,          // another program holds it
    UnknownName,   // ALSA's configuration defines no PCM of that name
    FormatRefused, // it opened, but refuses the stream's format
    Other,         // anything else
};

// What a PCM name stands for in ALSA's configuration, as far as a fault
// depends on it.
enum class PcmKind {
    Undefined,    // no PCM of that name (its part before ':') is defined
    ServerPlugin, // a sound server's plugin (pulse, pipewire)
    Other,        // a card, or a definition that cannot be followed now
};

// The fault of a failed snd_pcm_open; err is its (negative) result.
DeviceFault OpenFault(int err, PcmKind kind);
// The fault of a failed step of the stream's set-up after the open.
DeviceFault SetupFault(int err);

// Whether waiting for the device may mend it: a server may start, a card be
// plugged in or let go of; a name or a format stays as wrong as it is.
bool WaitingMayMend(DeviceFault fault);

// ALSA's configuration on the name, read now.
PcmKind KindOfPcm(const std::string& name);

} // namespace tonolad::platform
