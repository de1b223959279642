#pragma once
// The name under which the sound servers show this program's streams.
//
// Neither server's ALSA plugin lets the program that opens a PCM name itself:
// the pulse plugin (libasound2-plugins) names its client "ALSA plug-in
// [<binary>]", PipeWire's own plugin "PipeWire ALSA [<binary>]", and a mixer
// shows the stream under that. Both read the environment, though:
//
// - libpulse puts PULSE_PROP_OVERRIDE into every new client's properties over
//   what the program set (PULSE_PROP would not do: it only fills in what is
//   missing, and the plugin has already set the name); a PulseAudio server
//   and PipeWire's PulseAudio service give a stream its client's application
//   properties.
// - PipeWire's plugin puts PIPEWIRE_ALSA into the properties of its client and
//   of its stream, over its own.
//
// So the program sets these at its start. What the user has set is left as it
// is: a variable already there is not touched, and a key the user names in
// the pulse variables is left out of ours.
#include <functional>
#include <string>
#include <vector>

namespace tonolad::platform {

struct EnvironmentVariable {
    std::string name, value;
};

// What to set for the given names, with the environment as lookup sees it
// (nullptr: not set).
std::vector<EnvironmentVariable> SoundStreamNameVariables(const std::function<const char*(const char*)>& lookup,
                                                          const std::string& applicationName,
                                                          const std::string& iconName);

// Sets them in this process's environment. Call at the very start of main,
// before any other thread exists (setenv is not safe against a getenv
// elsewhere) and before any sound device is opened. Returns the names of the
// variables it set.
std::vector<std::string> NameSoundStreams(const std::string& applicationName, const std::string& iconName);

// The names the last NameSoundStreams set: a program started from this one
// must not inherit them, or a mixer would call its own streams by our name.
std::vector<std::string> SoundStreamNameVariablesSet();

} // namespace tonolad::platform
