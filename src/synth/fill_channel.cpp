/*
 * Fills one channel's block with waveform samples and advances the channel's time position, then
 * weaves two 16-bit blocks into a stereo buffer. The 16-bit entry points turn their arguments into
 * a ChannelFinish and a frame count and pass them down. FillFormatChannel offers the call to the
 * fast kernel, if built in, and otherwise hands it to the plain rules, while the Reference
 * functions go straight to those rules. Nothing is stored between calls: the caller carries the
 * time and the dither index from block to block.
 */
#include "synth/fill_channel.h"

#include <algorithm>

#include "synth/reference_rules.h"
#include "synth/wave_codes.h"
#if TONOLAD_FAST_KERNEL
#include "synth/fast_fill_channel.h"
#endif

namespace tonolad {
namespace {

// The plain rules for `frames` samples of format F.
template <SampleFormat F>
void ReferenceFill(SampleOf<F>* block, int32_t code, int32_t frequency, const ChannelFinish& finish, int32_t frames,
                   double& time, int32_t sampleRate)
{
    using namespace reference;
    // A negative count becomes 0, so the loop writes nothing and the time stays numerically the
    // same.
    const int32_t h = frames > 0 ? frames : 0;
    // Tested before the range check because off still has an effect: the time returns to 0 even
    // when no frames are asked for.
    if (code == WaveOff) {
        std::fill(block, block + h, SampleOf<F>{0});
        time = 0.0;
        return;
    }
    if (code < WaveSine || code > WaveFallingRamp)
        return;

    const long double rate = sampleRate;
    const double start = time;
    const double omega = code == WaveSine ? SineOmega(frequency) : 0.0;
    const long double amplitude = finish.amplitude;
    // Depends only on seed and channel, so one key serves the whole block.
    const uint64_t key = DitherKey(finish.seed, finish.channel);
    for (int32_t k = 0; k < h; ++k) {
        const double t = SampleTime(k, rate, start);
        // The dither follows the sample's place in the run, not in the block: index 100 with k = 3
        // gives sample 103, the high half of pair 51, however the run is split.
        const long double d = finish.dither ? FormatDither(F, key, finish.index + static_cast<uint64_t>(k)) : 0.0;
        switch (code) {
        case WaveSine:
            block[k] = SineSample<F>(omega, amplitude, t, d);
            break;
        case WaveSquare:
            block[k] = SquareSample<F>(amplitude, PhaseFraction(frequency, t), d);
            break;
        case WaveTriangle:
            block[k] = TriangleSample<F>(amplitude, PhaseFraction(frequency, t), d);
            break;
        case WaveRisingRamp:
            block[k] = RisingRampSample<F>(amplitude, PhaseFraction(frequency, t), d);
            break;
        // Only the falling ramp can arrive here, since the range check has turned away every other
        // code.
        default:
            block[k] = FallingRampSample<F>(amplitude, PhaseFraction(frequency, t), d);
            break;
        }
    }
    // One step from the block's start, so rounding does not build up within a block: 24000 frames
    // at 48000 from 1.0 leave 1.5.
    time = SampleTime(h, rate, start);
}

template <SampleFormat F>
void ReferenceFillAs(void* block, int32_t code, int32_t frequency, const ChannelFinish& finish, int32_t frames,
                     double& time, int32_t sampleRate)
{
    ReferenceFill<F>(static_cast<SampleOf<F>*>(block), code, frequency, finish, frames, time, sampleRate);
}

} // namespace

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
    // n counts the values of both channels, so 1024 gives 512 frames and an odd 7 gives 3.
    FillFormatChannel(SampleFormat::S16, block, code, frequency, finish, n / 2, time, sampleRate);
}

void ReferenceFillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                                  int32_t n, double& time, int32_t sampleRate)
{
    ReferenceFill<SampleFormat::S16>(block, code, frequency, finish, n / 2, time, sampleRate);
}

void FillFormatChannel(SampleFormat format, void* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                       int32_t frames, double& time, int32_t sampleRate)
{
#if TONOLAD_FAST_KERNEL
    // The fast kernel takes the usual cases and gives back the same samples;
    // off, unknown codes and unusual parameters take the plain rules. Without
    // the kernel (a target that lacks its instructions) they take every case.
    if (FastFillFormatChannel(format, block, code, frequency, finish, frames, time, sampleRate))
        return;
#endif
    ReferenceFillFormatChannel(format, block, code, frequency, finish, frames, time, sampleRate);
}

// Picks the template instance once per block. With an unknown format even the off code leaves the
// time alone.
void ReferenceFillFormatChannel(SampleFormat format, void* block, int32_t code, int32_t frequency,
                                const ChannelFinish& finish, int32_t frames, double& time, int32_t sampleRate)
{
    switch (format) {
    case SampleFormat::S16:
        return ReferenceFillAs<SampleFormat::S16>(block, code, frequency, finish, frames, time, sampleRate);
    case SampleFormat::S24:
        return ReferenceFillAs<SampleFormat::S24>(block, code, frequency, finish, frames, time, sampleRate);
    case SampleFormat::S32:
        return ReferenceFillAs<SampleFormat::S32>(block, code, frequency, finish, frames, time, sampleRate);
    case SampleFormat::F32:
        return ReferenceFillAs<SampleFormat::F32>(block, code, frequency, finish, frames, time, sampleRate);
    }
    // A format of no known number writes nothing, as an unknown code does.
}

void PrepareChannelSynthesis([[maybe_unused]] int32_t sampleRate)
{
#if TONOLAD_FAST_KERNEL
    PrepareFastKernel(sampleRate);
#endif
}

void InterleaveChannels(int16_t* dest, const int16_t* channel1, const int16_t* channel2, int32_t count)
{
    // An odd count leaves the last value of dest unwritten. dest must not overlap the inputs: the
    // first frame would already overwrite channel1[1] if they shared memory.
    const int32_t frames = count / 2;
    for (int32_t i = 0; i < frames; ++i) {
        dest[2 * i] = channel1[i];
        dest[2 * i + 1] = channel2[i];
    }
}

} // namespace tonolad
