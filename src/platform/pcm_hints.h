#pragma once
// ALSA's name hints (what `aplay -L` shows) read from a configuration already
// loaded. alsa-lib's own snd_device_name_hint loads the whole configuration
// afresh for every call, and with it runs its hooks: libasound2-plugins' pulse
// hook connects to PulseAudio (and may have it started) each time, whether or
// not the program plays there. This gives the same hints from the
// configuration the process has loaded once: the software PCMs, each card's
// PCMs and namehint.pcm's own entries, in ALSA's order.
#include <alsa/asoundlib.h>

#include <vector>

#include "platform/pcm_list.h"

namespace tonolad::platform {

std::vector<PcmHint> PcmHintsOf(snd_config_t* top);

} // namespace tonolad::platform
