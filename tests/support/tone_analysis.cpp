/*
 * Measures what a two-channel recording contains: level, pitch, the share of one tone, silences
 * and the point where one tone gives way to another. Ranges are counted in frames, with from
 * included and to excluded, and an end past the recording is cut back to its length. Frequency
 * uses the measured peak to reject silence and to set its noise margin, while FindToneChange
 * combines silent runs with frequencies taken over short windows. The functions keep no state
 * between calls.
 */
#include "support/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tonolad::servers {

namespace {

// Samples are interleaved, so frame 3 of channel 1 is at index 7. There is no bounds check;
// callers limit the frame first.
int At(const Samples& s, size_t frame, int channel)
{
    return s[2 * frame + static_cast<size_t>(channel)];
}

size_t Clamp(const Samples& s, size_t to)
{
    return std::min(to, FrameCount(s));
}

// The tolerance is a fraction of the target, which must be positive: 0.03 around 440 Hz allows
// 13.2 Hz either way. A frequency of 0.0, meaning none found, does not match such a target at
// small tolerances.
bool Near(double value, double target, double tolerance)
{
    return std::fabs(value - target) <= tolerance * target;
}

} // namespace

// An empty range returns a default Level. Samples 3 and -4 give a peak of 4 and an rms of
// sqrt(12.5), about 3.54.
Level MeasureLevel(const Samples& s, int channel, size_t from, size_t to)
{
    to = Clamp(s, to);
    Level level;
    if (from >= to)
        return level;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        const int v = At(s, i, channel);
        level.peak = std::max(level.peak, std::abs(v));
        sum += static_cast<double>(v) * v;
    }
    level.rms = std::sqrt(sum / static_cast<double>(to - from));
    return level;
}

// Counts rising zero crossings and divides the periods between the first and last by their
// distance. Returns 0.0 when the range is too short, silent or holds fewer than two crossings.
double Frequency(const Samples& s, int channel, size_t from, size_t to, int rate)
{
    to = Clamp(s, to);
    if (from + 2 > to)
        return 0.0;
    const int peak = MeasureLevel(s, channel, from, to).peak;
    if (peak <= kSilence)
        return 0.0;
    // Armed once the signal has been clearly negative; a crossing is the step
    // from below zero to zero or above.
    const int hysteresis = std::max(kSilence / 2, peak / 4);
    bool armed = false;
    double first = -1.0, last = -1.0;
    size_t crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const int prev = At(s, i - 1, channel);
        const int cur = At(s, i, channel);
        if (cur < -hysteresis)
            armed = true;
        if (armed && prev < 0 && cur >= 0) {
            // Straight-line interpolation places the crossing between two frames: -30 at frame 100
            // and 10 at frame 101 give 100.75. The divisor is positive because prev is below zero
            // and cur is not.
            const double t = static_cast<double>(i - 1) + static_cast<double>(-prev) / static_cast<double>(cur - prev);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
            // Small ripples around zero do not count again until the signal has dropped below the
            // margin once more.
            armed = false;
        }
    }
    if (crossings < 2)
        return 0.0;
    // One period fewer than crossings: 11 crossings spread over 1000 frames at 48000 Hz give 480
    // Hz.
    return static_cast<double>(crossings - 1) * rate / (last - first);
}

// Runs a Goertzel filter, which finds the strength of a single frequency in one pass, and sets it
// against the total energy. The result runs from 0 to about 1 for a pure tone at hz.
double ToneShare(const Samples& s, int channel, size_t from, size_t to, double hz, int rate)
{
    to = Clamp(s, to);
    if (from >= to)
        return 0.0;
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, energy = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double x = At(s, i, channel);
        energy += x * x;
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (energy <= 0.0)
        return 0.0;
    const double n = static_cast<double>(to - from);
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2; // |X(hz)|^2
    // A sine of amplitude A has |X|^2 = (A n / 2)^2 and energy A^2 n / 2.
    return std::min(1.0, 2.0 * power / n / energy);
}

std::vector<Run> SilentRuns(const Samples& s, int channel, size_t from, size_t to, size_t minFrames, int threshold)
{
    to = Clamp(s, to);
    std::vector<Run> runs;
    size_t start = from;
    bool inRun = false;
    for (size_t i = from; i < to; ++i) {
        const bool quiet = std::abs(At(s, i, channel)) <= threshold;
        if (quiet && !inRun) {
            inRun = true;
            start = i;
        } else if (!quiet && inRun) {
            inRun = false;
            if (i - start >= minFrames)
                runs.push_back(Run{start, i - start});
        }
    }
    // A silence still open at the end of the range has no louder sample to close it, so it is
    // added here.
    if (inRun && to - start >= minFrames)
        runs.push_back(Run{start, to - start});
    return runs;
}

// Both ends are included and quiet stretches between them are ignored: sound at frames 10 and 50
// alone gives 10 to 50. Nothing above the threshold gives no span.
std::optional<Span> SoundSpan(const Samples& s, int channel, size_t from, int threshold)
{
    const size_t n = FrameCount(s);
    std::optional<Span> span;
    for (size_t i = from; i < n; ++i) {
        if (std::abs(At(s, i, channel)) > threshold) {
            if (!span)
                span = Span{i, i};
            span->last = i;
        }
    }
    return span;
}

std::optional<ToneChange> FindToneChange(const Samples& s, int channel, size_t from, double oldHz, double newHz,
                                         int rate)
{
    const size_t n = FrameCount(s);
    const size_t side = static_cast<size_t>(rate) / 20; // 50 ms
    constexpr double kTolerance = 0.03;
    auto toneBefore = [&](size_t end, double hz) { // frames [end - side, end)
        // The length test comes first so that the unsigned subtraction cannot wrap and the window
        // stays clear of frames before from.
        return end >= from + side && Near(Frequency(s, channel, end - side, end, rate), hz, kTolerance);
    };
    auto toneAfter = [&](size_t begin, double hz) {
        return begin + side <= n && Near(Frequency(s, channel, begin, begin + side, rate), hz, kTolerance);
    };

    // A silence between the two tones.
    for (const Run& run : SilentRuns(s, channel, from, n)) {
        const size_t after = run.start + run.length;
        // The result names the last frame before the silence and the first one after it, so their
        // distance shows the gap.
        if (toneBefore(run.start, oldHz) && toneAfter(after, newHz))
            return ToneChange{run.start - 1, after};
    }
    // No silence: the first 10 ms step with the old tone in the window before
    // it and the new tone in the window after; no gap, placed to within 10 ms.
    const size_t step = static_cast<size_t>(rate) / 100;
    for (size_t at = from + side; at + side <= n; at += step)
        if (toneBefore(at, oldHz) && toneAfter(at, newHz))
            return ToneChange{at - 1, at};
    return std::nullopt;
}

} // namespace tonolad::servers
