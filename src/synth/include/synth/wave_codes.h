#pragma once
// The waveform codes, as stored in the settings file and in the parameter block.
#include <cstdint>

namespace tonolad {

// The ramps are named by what they sound like, as the window's buttons for
// them are hinted: the numbers are what settings files hold, so they never move.
enum WaveCode : int32_t {
    WaveOff = 0,
    WaveSine = 1,
    WaveSquare = 2,
    WaveTriangle = 3,
    WaveRisingRamp = 4,  // -A at each period's start up to +A; the button hinted "Пила нарастающая"
    WaveFallingRamp = 5, // +A at each period's start down to -A; the button hinted "Пила спадающая"
};

} // namespace tonolad
