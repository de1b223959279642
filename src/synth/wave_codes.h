#pragma once
#include <cstdint>

namespace tonolad {

// Waveform codes as stored in the settings file and in the parameter block.
enum WaveCode : int32_t {
    WaveOff = 0,
    WaveSine = 1,
    WaveSquare = 2,
    WaveTriangle = 3,
    WaveRampDown = 4, // the button hinted "Пила нарастающая": sounds as a rising ramp
    WaveRampUp = 5,   // the button hinted "Пила спадающая": sounds as a falling ramp
};

} // namespace tonolad
