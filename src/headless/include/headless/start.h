#pragma once
// A start of the generator as the window makes it, without a window: the
// settings file loaded into the controls and the parameter block as the
// window's start-up loads it, the command line's changes put into those
// controls as a user would put them, and the application of the controls that
// every start runs; with a sweep, what the sweep button does right after
// start-up; in linked mode, what the mode button and a confirmed phase do.
// The export and the headless play both start this way, so they play what the
// window would play.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/derive_parameters.h"
#include "settings/settings_file.h"

namespace tonolad::headless {

// What the command line changes of one channel's controls.
struct ChannelOverrides {
    std::optional<int32_t> wave;      // waveform code 1..5 (its button)
    std::optional<int32_t> frequency; // Hz, as confirmed in the frequency field
    std::optional<int32_t> amplitude; // percent, the amplitude spinner's position
    bool off = false;                 // the channel's box unchecked
};

struct StartRequest {
    std::string settingsPath = kSettingsFileName;
    ChannelOverrides channel1;
    ChannelOverrides channel2;
    std::optional<int32_t> linkedDegrees; // linked mode with this phase shift; channel 2 on unless channel2.off
    bool sweep = false;                   // the sweep of the settings' kind, from its start
};

struct PreparedStart {
    StartRequest request;
    SettingsControls settings; // the controls as loaded, overrides included
    ControlsState controls;    // what the derivation reads of them
    // What went wrong with the settings file, one message each: the window
    // shows these in a box and plays on with what it could read.
    std::vector<std::string> warnings;
    bool settingsFileRead = false; // false: the built-in settings
};

// Resets the shared parameter block and fills it as the window's start-up
// does before its start: the settings file (a missing one gives the built-in
// settings), then the overrides, the program's stream format and, when asked,
// linked mode. Never writes the settings file.
PreparedStart PrepareStart(const StartRequest& request);

// The application of the controls that the start runs (the generator's
// ApplyControls hook), then, with a sweep, the sweep button's start: the sweep
// fields read as the button reads them, channel 1 on the start value and
// channel 2 silent. Raises tonolad::Error as the window's start would (linked
// mode with channel 1 at 0 Hz, for one); the block keeps what was set before.
void ApplyStart(PreparedStart& start);

// What the start plays, in words, from the block after ApplyStart: each
// channel's waveform, frequency and amplitude or "off", the linked phase, the
// sweep. For the one line that headless play prints.
std::string DescribeStart(const PreparedStart& start);

// The name of a waveform code on the command line ("sine", "ramp-up", ...),
// and back; nullopt for a name or code that is not one of the five.
std::optional<int32_t> WaveCodeNamed(const std::string& name);
std::string WaveName(int32_t code);

} // namespace tonolad::headless
