#pragma once
// Turning the window's controls into the generated values.
#include <cstdint>
#include <functional>
#include <string>

namespace tonolad {

// The state of the controls that the derivation reads, as plain values, so the
// rule runs without a window.
struct ControlsState {
    bool CheckBox1 = false; // channel 2 on
    bool CheckBox2 = true;  // channel 1 on
    std::string Edit1;      // channel 1 frequency text
    std::string Edit2;      // channel 2 frequency text
    std::string Edit3;      // phase shift text, degrees
    int32_t UpDown4 = 1;    // channel 1 amplitude, percent
    int32_t UpDown6 = 1;    // channel 2 amplitude, percent
};

// Derives OutWave1/2, Freq1/2, BaseFreq1, Amp1/2, BaseAmp1, Time1/2 in the shared
// parameter block from the controls and the block's Wave1, Wave2 and Linked.
// In linked mode with CheckBox2 off it sets controls.CheckBox2 and calls
// switchCheckBox2On first (the window switches its real box on there, which may
// run the whole application of the controls once more), then goes on.
// Raises the phase conversion error, "Floating point division by zero" or
// "Invalid floating point operation" as the rules say; values already set stand.
void DeriveParameters(ControlsState& controls, const std::function<void()>& switchCheckBox2On = {});

} // namespace tonolad
