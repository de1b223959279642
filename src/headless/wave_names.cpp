/*
 * Translates waveform names to codes and back by searching one table both ways, so the name a user
 * types is also the name printed.
 */
#include "headless/wave_names.h"

#include "synth/wave_codes.h"

namespace tonolad::headless {
namespace {

struct NamedWave {
    const char* name;
    int32_t code;
};

constexpr NamedWave kWaves[] = {
    {"sine", WaveSine},          {"square", WaveSquare},           {"triangle", WaveTriangle},
    {"ramp-up", WaveRisingRamp}, {"ramp-down", WaveFallingRamp},
};

} // namespace

std::optional<int32_t> WaveCodeNamed(const std::string& name)
{
    // The match is exact: "Sine" or "ramp" finds nothing.
    for (const NamedWave& w : kWaves)
        if (name == w.name)
            return w.code;
    return std::nullopt;
}

std::string WaveName(int32_t code)
{
    for (const NamedWave& w : kWaves)
        if (code == w.code)
            return w.name;
    return "waveform " + std::to_string(code);
}

} // namespace tonolad::headless
