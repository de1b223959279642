#pragma once
// The settings file "tonolad.dat": 18 text lines in the current directory.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/parameter_block.h"

namespace tonolad {

// The texts and states of the window's controls that the file holds.
struct SettingsControls {
    std::string Edit1, Edit2, Edit3; // frequencies and phase
    std::string Edit4, Edit5, Edit6; // sweep start, end, step
    std::string Label4, Label5, Label7, Label8;
    bool CheckBox1 = false; // channel 2 on
    bool CheckBox2 = false; // channel 1 on
    int32_t UpDown1 = 0, UpDown4 = 0, UpDown5 = 0, UpDown6 = 0; // positions
};

inline constexpr const char* kSettingsFileName = "tonolad.dat";

struct LoadOutcome {
    bool fileRead = false;             // false: the file could not be opened, defaults stand
    std::optional<std::string> error;  // the first error met (message without the final ".")
};

// Built-in defaults: what a first run without a file starts with.
void DefaultSettings(SettingsControls& controls, ParameterBlock& block);

// Loads the file into controls and block (Wave1, Wave2, FreqStep, AmpStep, AmpSweep
// and the six sweep values). A missing file leaves the defaults silently; a bad line
// keeps its default, the rest is still read, and the first error is reported.
LoadOutcome LoadSettings(SettingsControls& controls, ParameterBlock& block,
                         const std::string& path = kSettingsFileName);

// Takes the sweep fields back into the block by kind, then writes the file whole
// (a temporary file renamed over the old one). Raises tonolad::Error on failure;
// the old file then stays as it was.
void SaveSettings(const SettingsControls& controls, ParameterBlock& block,
                  const std::string& path = kSettingsFileName);

// The 23-character real form: " 1.50000000000000E+0000".
std::string RealForm(double value);

} // namespace tonolad
