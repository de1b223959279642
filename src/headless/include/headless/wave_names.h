#pragma once
// The waveforms by name on the command line and in what headless play says it
// plays: "sine", "square", "triangle", "ramp-up", "ramp-down", named by what
// they sound like, as the window's buttons are hinted.
#include <cstdint>
#include <optional>
#include <string>

namespace tonolad::headless {

// The code of a waveform's name; nothing for a name that is not one of the five.
std::optional<int32_t> WaveCodeNamed(const std::string& name);

// The name of a waveform code; "waveform <code>" for one that is not one of the five.
std::string WaveName(int32_t code);

} // namespace tonolad::headless
