#pragma once
// The settings file "tonolad.dat": 18 text lines in the current directory.
//
// Line forms: a control's text as it stands, an integer ("-" and digits), a flag
// ("1"/"0") or the 23-character real form (RealForm, engine/number_texts.h). Every line is cut to 64
// characters (UTF-8 code points) and ends with CR LF; the reader also takes a
// lone LF as a line end, drops a CR that no LF follows and passes over a UTF-8
// byte-order mark at the start of the file.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/derive_parameters.h"
#include "engine/errors.h"
#include "engine/parameter_block.h"

namespace tonolad {

// One channel's controls as the file holds them; the line numbers are channel
// 1's, channel 2's in brackets.
struct ChannelSettings {
    std::string frequencyText;    // the frequency field's text, Hz (line 1 [6])
    std::string amplitudeText;    // the amplitude as its label shows it, percent (line 2 [7])
    // The amplitude spinner's position as read (line 2 [7]): the percentage,
    // which may lie outside 0..100; keeping the spinner in its range is the
    // window's job.
    int32_t amplitudePercent = 0;
    bool on = false;              // the channel's switch (line 9 [5])
};

// The texts and states of the window's controls that the file holds, by what
// they are for. The window's layout names them otherwise; one place of the
// window (ui/window_controls_state.h) maps the two.
struct SettingsControls {
    ChannelSettings channel1;
    ChannelSettings channel2;
    std::string phaseText;             // linked mode's phase shift field, degrees (line 4)
    std::string frequencyStepText;     // the frequency step as shown, Hz (line 10)
    int32_t frequencyStepPosition = 0; // its selector, positions 0..3 for 1, 10, 100, 1000 Hz (line 10)
    std::string amplitudeStepText;     // the amplitude step as shown, percent (line 11)
    int32_t amplitudeStepPosition = 0; // its selector, positions 0..1 for 1, 10 % (line 11)
    // The sweep fields, showing the selected kind's values (lines 13 to 15 in
    // the frequency kind, 16 to 18 in the amplitude kind).
    std::string sweepStartText;
    std::string sweepEndText;
    std::string sweepStepText;
};

inline constexpr const char* kSettingsFileName = "tonolad.dat";

struct LoadOutcome {
    bool fileRead = false;             // false: the file could not be opened, defaults stand
    std::optional<std::string> error;  // the first error met (message without the final ".")
    int errorLine = 0;                 // line (1..18) of that error; 0 when opening failed
};

// Built-in defaults: what a first run without a file starts with. They are the
// values of a file written for channel 1 at 1000 Hz 50 % sine, channel 2 at
// 440 Hz 25 % triangle, both on, phase 90, steps 10 Hz and 1 %, the frequency
// sweep 20 -> 20000 Hz by 0.01 (selected) and the amplitude sweep 0 -> 100 % by 1.
// Sets the controls above and Wave1, Wave2, FreqStep, AmpStep, AmpSweep and the
// six sweep values of the block; nothing else of the block.
void DefaultSettings(SettingsControls& controls, ParameterBlock& block);

// Loads the file into controls and block (the members DefaultSettings sets).
// Starts from DefaultSettings itself, so the caller need not call it first.
//  - A missing file (ENOENT) leaves the defaults, silently: fileRead false, no error.
//    So does a file of nothing but blanks and line ends (an empty one, what an
//    interrupted save leaves): it holds no settings, and read by the line
//    rules it would silence both channels.
//  - Any other failure to open (a directory of that name, no permission, a
//    symlink loop, ...): defaults stand, fileRead false, the error is reported.
//  - A line that fails (conversion error or an overflow of a real value) keeps its
//    default as a whole (a line is applied entirely or not at all) and the
//    following lines are still read; only the first error is reported.
//  - A read error stops the reading: that line and the rest keep their defaults.
//  - Line 4, the phase, must be a whole integer, as lines 1 and 6 must: the
//    line as a whole and its first 8 characters, which are what the window
//    reads. Otherwise the phase keeps its default like any bad line.
//  - Lines 10 and 11: a step other than 10/100/1000 (10) puts its selector's
//    position at 0, the one the window's layout starts with, not at the
//    default's.
// The sweep fields always end up showing the selected kind's values.
// Reading is bounded: at most 18 lines of at most 64 characters (256 bytes) are
// kept, the rest of a long line is skipped in constant memory, and only regular
// files are read (anything else is "File access denied").
//
// The block is plain data: a caller that shares it with a worker passes a
// copy (Params().Copy()), so that no file access happens with the lock held.
LoadOutcome LoadSettings(SettingsControls& controls, ParameterBlock& block,
                         const std::string& path = kSettingsFileName);

// Step 1: takes the three sweep fields (each cut to 64 characters) back into
// the selected kind's three values of the block; in the frequency kind a
// start or end that is not a whole integer raises the conversion error before
// the file is touched (a failing end leaves the start already taken). Then puts
// all 18 lines in place of the file's contents with ReplaceFileContents
// (files/replace_file.h). Raises SettingsFileError with the message of
// FileErrorMessage on any file failure; the old file then stays whole.
//
// SaveSettings writes the three sweep values into `block`, so pass either a
// block under Params().Locked(...) or, better (no file access under the lock),
// a copy, and store its sweep values back, also when SaveSettings raised (the
// values taken before the failure stand).
//
// A control's text is written as it stands (cut to 64 characters), except that
// CR and LF inside it are written as blanks: a line break there would shift
// every following line. A symlink at `path` is followed: its target is replaced.
void SaveSettings(const SettingsControls& controls, ParameterBlock& block,
                  const std::string& path = kSettingsFileName);

// What the derivation reads of the window's controls once these settings are
// in them, before anyone has touched a control: the channel switches, the
// frequency and phase texts, and the amplitude spinners' positions kept within
// their 0..100 (a percentage outside it, read from the file, puts the spinner
// at its nearest end while its label shows the number as read).
ControlsState ControlsAfterLoading(const SettingsControls& settings);

// The message of a file error chosen by errno:
//   ENOENT -> "File not found";
//   ENAMETOOLONG, EINVAL, ENOTDIR (a path component that is no directory) -> "Invalid filename";
//   EMFILE, ENFILE -> "Too many open files";
//   EACCES, EPERM, EROFS, EISDIR -> "File access denied";
//   anything else -> "I/O error <errno>".
std::string FileErrorMessage(int errnoValue);

// What SaveSettings raises when the file itself fails (it cannot be created,
// written or put in place), as against a sweep field it cannot read: the
// window then names the file.
class SettingsFileError : public Error {
public:
    using Error::Error;
};

// Raised when a real value read from text lies outside the range of a double.
inline constexpr const char* kFloatOverflow = "Floating point overflow";

} // namespace tonolad
