#pragma once
// The playback PCMs that ALSA names for a user choosing where the sound goes:
// its name hints (what `aplay -L` shows), cards and configured PCMs alike.
#include <optional>
#include <string>
#include <vector>

namespace tonolad::platform {

struct PlaybackPcm {
    std::string name;        // what snd_pcm_open takes, e.g. "hw:CARD=PCH,DEV=0"
    std::string description; // the description's first line, e.g. "HDA Intel PCH, ALC3246 Analog"; may be empty
    std::string details;     // its further lines, e.g. "Direct hardware device without any conversions"
    bool operator==(const PlaybackPcm&) const = default;
};

// One hint as ALSA gives it; any part may be missing.
struct PcmHint {
    std::optional<std::string> name, description, ioid;
};

// The hints a program can play on: those for both directions (no IOID) or
// "Output", in ALSA's order, each name once; a hint without a name is left
// out. The description's lines are trimmed and empty ones dropped.
std::vector<PlaybackPcm> PlaybackPcmsFrom(const std::vector<PcmHint>& hints);

// The playback PCMs of ALSA's configuration as this process has it loaded:
// the hints snd_device_name_hint gives, found without loading it again (and
// so without running its hooks, one of which connects to PulseAudio). Empty
// when ALSA cannot list them. May take a moment: ALSA looks at every card.
std::vector<PlaybackPcm> ListPlaybackPcms();

} // namespace tonolad::platform
