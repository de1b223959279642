#pragma once
// The 18 lines of the settings file, one rule each: how the line is read into
// the controls' values and the parameter block, and how it is written from
// them. settings_file.cpp reads and writes the file through these rules.
#include <cstddef>
#include <string>

#include "engine/parameter_block.h"
#include "settings/settings_file.h"

namespace tonolad {

inline constexpr size_t kSettingsLineCount = 18;
// Every line is cut to this many characters (UTF-8 code points).
inline constexpr size_t kSettingsLineChars = 64;

// What reading the lines fills in. shown[i] records that a line of the
// selected sweep kind put its value into sweep field i (start, end, step).
struct LineReading {
    SettingsControls& controls;
    ParameterBlock& block;
    bool shown[3] = {false, false, false};
};

// Reads line `number` (1..18): in full, or raises tonolad::Error before
// changing anything, so that a bad line keeps its default.
void ReadSettingsLine(size_t number, const std::string& line, LineReading& reading);

// The text of line `number` (1..18), without its line end.
std::string SettingsLineText(size_t number, const SettingsControls& controls, const ParameterBlock& block);

// A real read from text, stored into a double: out of range is an overflow
// rather than an infinity in the block.
double ToDouble(long double value);

} // namespace tonolad
