#pragma once
// The ALSA PCMs the generator can be told to play on (SetOutputDevice), and
// what the user reads about them.
#include <string>
#include <vector>

#include "platform/device_fault.h"

namespace tonolad {

struct OutputDeviceInfo {
    std::string name;        // the PCM's name, e.g. "hw:CARD=PCH,DEV=0"
    std::string description; // first line of ALSA's description; may be empty
    std::string details;     // the rest of it, e.g. "Direct hardware device without any conversions"
    bool busy = false;       // another program holds it (PlayableOutputDevices only)
    bool silent = false;     // its open did not answer in time, a stopped server's say (the same)
};

// The playback devices ALSA names now, in its order ("default" among them only
// when ALSA lists it), that can play now, each probed without blocking: one
// that does not open (its plugin not installed, like jack or oss on most
// desktops, its card or server gone) is left out; one that another program
// holds stays, marked busy, since it plays once that program lets go; one whose
// open does not answer (a sound server that is stopped) stays too, marked
// silent, since it plays once the server is back: the menu waits at most a
// second for all of them. A PCM of a sound server other than `current`'s (pulse
// while the generator plays on PipeWire's own PCM or a card, say) is not opened
// at all, since that would connect to that server: it stays, unmarked, while
// the server's socket is there. "default" always stays, being the way back;
// `current`, the device the generator plays on, is not probed: it may be the
// generator itself that holds it.
std::vector<OutputDeviceInfo> PlayableOutputDevices(const std::string& current);

// What the user reads when the device does not open at a start, a line each:
// "Ошибка аудиоустройства", the device, the reason in plain words, what to do
// about it, and ALSA's own words (`reason`) for whoever looks further.
std::string DeviceErrorMessage(const std::string& device, const std::string& reason, platform::DeviceFault fault);
// The same for the current device and its backend's last failed probe.
std::string CurrentDeviceErrorMessage();
// The line on standard error for it, ALSA's words only:
// tonolad: cannot play on ALSA device "default": snd_pcm_open: Connection refused
std::string DeviceErrorLine(const std::string& device, const std::string& reason);

// The lines on standard error when the device stopped under a run that
// waits for it, and when it plays again.
std::string DeviceLostLine(const std::string& device, const std::string& reason);
std::string DeviceBackLine(const std::string& device);

} // namespace tonolad
