#pragma once
// The sweep of channel 1: one step per completed buffer on the worker thread,
// and the reading and showing of the sweep fields by kind for the window.
//
// Everything here works on a ParameterBlock the caller passes in; the caller
// holds the block's lock (Params().Locked(...)) around each call and never calls
// into the window with it held.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/parameter_block.h"

namespace tonolad {

// One step of the running sweep on the block (the caller holds the block's
// lock). Moves Freq1 or Amp1 by the current kind and returns the position for
// the progress bar (not yet clamped to 0..100). Never throws.
//
// A sweep whose end equals its start has no progress to measure: the position
// is then 100, and the value moves and wraps back to the start as usual.
int32_t SweepStep(ParameterBlock& block);

// The position the bar can show: below 0 as 0, above 100 as 100.
int32_t ClampProgress(int32_t position);

// The three sweep fields, in the order the window reads them.
enum class SweepField {
    Start,
    End,
    Step,
};

// How many characters of a field are read: when a sweep starts, when the kind is
// switched, when the settings are saved.
inline constexpr size_t kSweepStartCut = 16;
inline constexpr size_t kSweepKindCut = 8;
inline constexpr size_t kSweepSaveCut = 64;

// Reads one field's text, cut to `cut` characters, by the block's current kind
// (AmpSweep) into that kind's value: the frequency start and end as a whole
// integer, everything else with LeadingNumber (stored as a double; beyond the
// double range it becomes the largest finite double). A frequency start or end
// that is not a whole integer raises the conversion error and leaves the block
// untouched.
void ReadSweepField(ParameterBlock& block, SweepField field, const std::string& text, size_t cut);

// The texts the three fields show for the block's current kind: the frequency
// start and end as plain integers, every other value in TwoDecimals cut to 8
// characters, in the order of SweepField: start, end, step.
std::array<std::string, 3> SweepFieldTexts(const ParameterBlock& block);

// round(percent * 32767 / 100) for an amplitude sweep value (ties to even,
// extended precision, saturating at the 32-bit limits).
int32_t SweepAmpRaw(double percent);

// Puts channel 1 on the start value of the current kind: Freq1 := SweepFreqFrom,
// or Amp1 := SweepAmpRaw(SweepAmpFrom).
void SetChannel1ToSweepStart(ParameterBlock& block);

// What starting the sweep does once the three fields are read: channel 1 on
// the start value (SetChannel1ToSweepStart) and channel 2 silent (OutWave2 :=
// 0), without applying the controls, so the worker takes both at its next
// buffer.
void SetChannelsForSweepStart(ParameterBlock& block);

// What the sweep panel shows for a kind.
struct SweepKindTexts {
    const char* startUnit;   // beside the start field
    const char* endUnit;     // beside the end field
    const char* stepUnit;    // beside the step field
    const char* kindCaption; // on the button that switches the kind
};
SweepKindTexts SweepKindTextsFor(bool ampSweep);

} // namespace tonolad
