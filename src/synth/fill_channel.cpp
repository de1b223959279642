/*
 * Fills one channel's block with 16-bit samples and moves the caller's time position on to the
 * next block. The forms taking a whole-number amplitude wrap it in a ChannelFinish without dither
 * and pass it to the finished forms. Where the fast kernel is built in, it is offered each block
 * first, and the sample-by-sample rules take what it declines. A separate step interleaves two
 * channels into stereo frames.
 */
#include "synth/fill_channel.h"

#include <algorithm>

#include "synth/reference_rules.h"
#include "synth/wave_codes.h"
#if TONOLAD_FAST_KERNEL
#include "synth/fast_fill_channel.h"
#endif

namespace tonolad {

void FillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                 double& time, int32_t sampleRate)
{
    FillFinishedChannel(block, code, frequency, ChannelFinish{.amplitude = static_cast<double>(amplitude)}, n, time, sampleRate);
}

void ReferenceFillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                          double& time, int32_t sampleRate)
{
    ReferenceFillFinishedChannel(block, code, frequency, ChannelFinish{.amplitude = static_cast<double>(amplitude)}, n, time,
                                 sampleRate);
}

void FillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                         int32_t n, double& time, int32_t sampleRate)
{
#if TONOLAD_FAST_KERNEL
    // The fast kernel takes the usual cases and gives back the same samples;
    // off, unknown codes and unusual parameters take the plain rules. Without
    // the kernel (a target that lacks its instructions) they take every case.
    if (FastFillFinishedChannel(block, code, frequency, finish, n, time, sampleRate))
        return;
#endif
    // A kernel that declines has changed neither block nor time, so the plain rules start from the
    // caller's own state.
    ReferenceFillFinishedChannel(block, code, frequency, finish, n, time, sampleRate);
}

void ReferenceFillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                                  int32_t n, double& time, int32_t sampleRate)
{
    using namespace reference;
    const int32_t h = n / 2;
    if (code == WaveOff) {
        // A negative n would put the end before the start, hence the clamp to 0.
        std::fill(block, block + (h > 0 ? h : 0), int16_t{0});
        time = 0.0;
        return;
    }
    // Block and time both stay as they were, so the block keeps its earlier contents.
    if (code < WaveSine || code > WaveFallingRamp)
        return;

    const long double rate = sampleRate;
    const double start = time;
    const double omega = code == WaveSine ? SineOmega(frequency) : 0.0;
    const long double amplitude = finish.amplitude;
    const uint64_t key = DitherKey(finish.seed, finish.channel);
    for (int32_t k = 0; k < h; ++k) {
        const double t = SampleTime(k, rate, start);
        const long double d =
            finish.dither ? Dither(key, finish.index + static_cast<uint64_t>(k)) : 0.0;
        switch (code) {
        case WaveSine:
            block[k] = SineSample(omega, amplitude, t, d);
            break;
        case WaveSquare:
            block[k] = SquareSample(amplitude, PhaseFraction(frequency, t), d);
            break;
        case WaveTriangle:
            block[k] = TriangleSample(amplitude, PhaseFraction(frequency, t), d);
            break;
        case WaveRisingRamp:
            block[k] = RisingRampSample(amplitude, PhaseFraction(frequency, t), d);
            break;
        // The range check above leaves only WaveFallingRamp for this case.
        default:
            block[k] = FallingRampSample(amplitude, PhaseFraction(frequency, t), d);
            break;
        }
    }
    // Rounded once from the block's start, so no error builds up per sample: h = 480 at 48000 adds
    // 0.01 s.
    time = SampleTime(h > 0 ? h : 0, rate, start);
}

// An odd count leaves the last element unwritten: 5 gives two frames, and dest[4] is untouched.
void InterleaveChannels(int16_t* dest, const int16_t* channel1, const int16_t* channel2, int32_t count)
{
    const int32_t frames = count / 2;
    for (int32_t i = 0; i < frames; ++i) {
        dest[2 * i] = channel1[i];
        dest[2 * i + 1] = channel2[i];
    }
}

} // namespace tonolad
