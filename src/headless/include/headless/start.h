#pragma once
// The start of the modes without a window: the one start sequence
// (start/start_sequence.h) on a block as a new process has it, what went
// wrong with the settings file as a line of text, and what the start plays in
// words.
#include <optional>
#include <string>

#include "start/start_sequence.h"

namespace tonolad::headless {

// Resets the shared parameter block (the export and play may run more than
// once in a process, a test's) and runs the start sequence on it. Never writes
// the settings file.
PreparedStart PrepareStart(const StartRequest& request);

// What went wrong with the settings file, naming it and the line:
// "lab.dat, line 4: '9x' is not a valid integer value"; nothing when all went
// well. The window shows the same in a box and plays on with what it could
// read, and so do the modes without a window.
std::optional<std::string> SettingsWarning(const PreparedStart& start);

// What the start plays, in words, from the block after ApplyStart: each
// channel's waveform, frequency and amplitude or "off", the linked phase, the
// sweep. For the one line that headless play prints.
std::string DescribeStart(const PreparedStart& start);

} // namespace tonolad::headless
