#pragma once
// The sound device the window plays on, chosen before the window exists.
#include <string>

namespace tonolad::ui {

// Makes the window's generator play on the ALSA PCM pcmName ("default",
// "pipewire", "plughw:CARD=PCH,DEV=0", ...) instead of "default"; call it
// before the window's start-up.
void PlayOnOutputDevice(const std::string& pcmName);

} // namespace tonolad::ui
