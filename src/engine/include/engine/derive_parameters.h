#pragma once
// Turning the window's controls into the generated values.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tonolad {

// The ranges the window's controls keep: frequencies 1..22000 Hz (the
// stream's own 48 kHz; MaxFrequency in engine/stream_format.h for a rate),
// amplitudes 0..100 %, a confirmed phase shift at most 360 degrees. The derivation itself
// takes whatever the controls hold.
inline constexpr int32_t kFrequencyMin = 1;
inline constexpr int32_t kFrequencyMax = 22000;
inline constexpr int32_t kAmplitudeMin = 0;
inline constexpr int32_t kAmplitudeMax = 100;
inline constexpr int32_t kPhaseMax = 360;

// What the derivation reads of one channel's controls.
struct ChannelControls {
    bool on = false;              // the channel's switch
    std::string frequencyText;    // the frequency field's text, Hz
    int32_t amplitudePercent = 1; // the amplitude spinner's position
    // A level in dBFS (0 to -120), set in the levels dialog or on the command
    // line: while set, its peak replaces the amplitude of the spinner
    // (engine/levels.h).
    std::optional<double> levelDbfs;
};

// The state of the controls that the derivation reads, as plain values, so the
// rule runs without a window.
struct ControlsState {
    ChannelControls channel1{.on = true, .frequencyText = {}, .amplitudePercent = 1, .levelDbfs = {}};
    ChannelControls channel2{.on = false, .frequencyText = {}, .amplitudePercent = 1, .levelDbfs = {}};
    std::string phaseText; // linked mode's phase shift field, degrees
    std::optional<uint64_t> ditherSeed; // TPDF dither with this seed; none: no dither
};

// Derives OutWave1/2, Freq1/2, BaseFreq1, Amp1/2, BaseAmp1, Time1/2, the
// levels' peaks and the dither in the shared parameter block from the controls
// and the block's Wave1, Wave2 and Linked.
// In linked mode with channel 1 switched off it switches controls.channel1 on
// and calls switchChannel1On first (the window switches its real box on there,
// which may run the whole application of the controls once more), then goes on.
// Raises the phase conversion error, "Floating point division by zero" or
// "Invalid floating point operation" as the rules say; values already set stand.
void DeriveParameters(ControlsState& controls, const std::function<void()>& switchChannel1On = {});

} // namespace tonolad
