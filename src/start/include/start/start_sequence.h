#pragma once
// The one way the generator's start is made, for the window and the modes
// without a window alike:
//
//   settings file -> the controls' plain values -> the command line's changes
//   (none for the window) -> the program's stream format -> the derivation ->
//   the parameter block
//
// The window then shows those values in its controls and starts the worker;
// the export writes the block's stream and headless play plays it. So the
// export holds, and headless play plays, the very samples the window plays
// after its start-up on the same settings file.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/derive_parameters.h"
#include "engine/stream_format.h"
#include "settings/settings_file.h"

namespace tonolad {

// What the command line changes of one channel's controls, as a user would
// change them in the window.
struct ChannelChanges {
    std::optional<int32_t> wave;      // waveform code 1..5 (its button)
    std::optional<int32_t> frequency; // Hz, as confirmed in the frequency field
    std::optional<int32_t> amplitude; // percent, the amplitude spinner's position
    bool off = false;                 // the channel's switch off
    // A level in dBFS, 0 to -120 (engine/levels.h), as the levels dialog
    // sets it: its peak plays, the spinner shows the nearest whole percent.
    std::optional<double> levelDbfs = std::nullopt;
};

// What the command line asks of a start, the window's and the modes' without
// a window alike; the window takes its levels, dither and calibration, the
// rest is for the modes without a window.
struct StartRequest {
    std::string settingsPath = kSettingsFileName;
    // settingsPath is the user's file (--user-settings), whose folders the
    // window's first save makes.
    bool userSettings = false;
    ChannelChanges channel1 = {};
    ChannelChanges channel2 = {};
    // Linked mode with this phase shift (what the mode button and a phase
    // confirmed in its field do); channel 2 is switched on unless channel2.off.
    std::optional<int32_t> linkedDegrees = std::nullopt;
    bool sweep = false; // the sweep of the settings' kind from its start (the sweep button)
    std::optional<uint64_t> ditherSeed = std::nullopt; // TPDF dither with this seed (the menu's check item)
    // The full-scale sine's Vrms for this run (--cal-vrms; for the modes
    // without a window also the one kept for their device when a level is in
    // volts), for the words of what plays and the window's levels dialog.
    std::optional<double> calibrationVrms = std::nullopt;
    // The stream's rate and sample format (--rate, --format; the modes
    // without a window): today's 48000 Hz and 16 bits unless asked.
    int32_t sampleRate = kProgramSampleRate;
    SampleFormat format = kProgramSampleFormat;
};

struct PreparedStart {
    StartRequest request;
    SettingsControls settings; // the controls' values: as loaded, the changes put in
    ControlsState controls;    // what the derivation reads of them
    LoadOutcome loaded;        // how reading the settings file went
    // The derivation's error, when it failed (linked mode with channel 1 at
    // 0 Hz, for one): the block keeps what was set before it. Every step runs
    // all the same, so that the window is complete whatever failed.
    std::optional<std::string> failure;
};

// Runs the sequence on the shared parameter block, which no worker may be
// playing: the settings file (a missing one gives the built-in settings; what
// went wrong with it is in `loaded`), the changes, the stream format, then
// ApplyStart (its error in `failure`). Never writes the settings file. Takes
// the block as it stands: Linked, Ready and the rest that the settings file
// does not hold are left to the caller.
PreparedStart RunStartSequence(const StartRequest& request);

// The sequence's last step, which every start of the worker runs again (the
// generator's ApplyControls hook of the modes without a window): the
// derivation from the values, then, with a sweep, the sweep button's start:
// the sweep fields read as the button reads them, channel 1 on the start
// value and channel 2 silent. Raises tonolad::Error as the window's start
// would; the block keeps what was set before.
void ApplyStart(PreparedStart& start);

} // namespace tonolad
