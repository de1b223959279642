#pragma once
// Analysis of recorded stereo sound (interleaved 16-bit samples): the tone a
// channel carries, its level, the silent holes in it, and where one tone gives
// way to another.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tonolad::servers {

using Samples = std::vector<int16_t>; // interleaved stereo

inline size_t FrameCount(const Samples& s)
{
    return s.size() / 2;
}

// Below this magnitude a sample counts as silence: about -54 dBFS, far under
// any tone the tests play, far above the rounding of a server's mixing.
constexpr int kSilence = 64;
// The shortest hole that counts as a gap: 5 ms at 48 kHz.
constexpr size_t kGapFrames = 240;

struct Level {
    int peak = 0;
    double rms = 0.0;
};
Level MeasureLevel(const Samples& s, int channel, size_t from, size_t to);

// The fundamental frequency in Hz of channel over frames [from, to), from the
// rising zero crossings (with hysteresis, so ripple near zero is not counted),
// interpolated to a fraction of a sample; 0 when there are fewer than two.
// Exact for the generator's waveforms, which cross zero once upwards per period.
double Frequency(const Samples& s, int channel, size_t from, size_t to, int rate);

// The share of the channel's power that lies at `hz` (Goertzel), 0..1: about 1
// for a sine, 0.99 for a triangle, 0.81 for a square. The range should hold
// whole periods (one second always does for whole-Hz tones).
double ToneShare(const Samples& s, int channel, size_t from, size_t to, double hz, int rate);

struct Run {
    size_t start = 0;
    size_t length = 0;
};
// Runs of at least minFrames frames in [from, to) where |sample| <= threshold.
std::vector<Run> SilentRuns(const Samples& s, int channel, size_t from, size_t to, size_t minFrames = kGapFrames,
                            int threshold = kSilence);

// The first and last frame (inclusive) where the channel is above threshold.
struct Span {
    size_t first = 0;
    size_t last = 0;
    size_t Frames() const { return last - first + 1; }
};
std::optional<Span> SoundSpan(const Samples& s, int channel, size_t from = 0, int threshold = kSilence);

// Where, from frame `from` on, the channel's tone at oldHz gives way to one at
// newHz: the last frame of the old tone and the first of the new. When a
// silence lies between them, those are its edges; when the tone changes without
// one, they are adjacent frames at the change, placed to within 10 ms. Each side
// must hold its tone for 50 ms (within 3 %).
struct ToneChange {
    size_t oldEnd = 0;
    size_t newStart = 0;
    double GapMs(int rate) const { return 1000.0 * static_cast<double>(newStart - oldEnd - 1) / rate; }
};
std::optional<ToneChange> FindToneChange(const Samples& s, int channel, size_t from, double oldHz, double newHz,
                                         int rate);

} // namespace tonolad::servers
