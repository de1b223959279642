#pragma once
// The sweep of channel 1: one step per completed buffer on the worker thread,
// and the reading and showing of the sweep fields by kind for the window.
#include <array>
#include <cstdint>
#include <string>

#include "engine/parameter_block.h"

namespace tonolad {

// One step of the running sweep on the block (the caller holds the block's
// lock). Moves Freq1 or Amp1 by the current kind and returns the position for
// the progress bar (not yet clamped to 0..100). Never throws.
int32_t SweepStep(ParameterBlock& block);

} // namespace tonolad
