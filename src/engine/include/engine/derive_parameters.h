#pragma once
// Turning the window's controls into the generated values.
#include <cstdint>
#include <functional>
#include <string>

namespace tonolad {

// The ranges the window's controls keep: frequencies 1..22000 Hz, amplitudes
// 0..100 %, a confirmed phase shift at most 360 degrees. The derivation itself
// takes whatever the controls hold.
inline constexpr int32_t kFrequencyMin = 1;
inline constexpr int32_t kFrequencyMax = 22000;
inline constexpr int32_t kAmplitudeMin = 0;
inline constexpr int32_t kAmplitudeMax = 100;
inline constexpr int32_t kPhaseMax = 360;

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
