#pragma once
#include <cstdint>

#include "synth/sample_format.h"

namespace tonolad {

// How a channel's values are finished, beyond what the waveform, frequency
// and time say (synth/reference_rules.h): the amplitude as a real value, and
// the dither added at the rounding.
struct ChannelFinish {
    double amplitude = 0.0; // A in the format's units: PercentPeak of the % field, or LevelPeak of a level
    bool dither = false;
    uint64_t seed = 0;      // the dither's seed
    uint32_t channel = 0;   // 0 or 1: each channel its own dither
    uint64_t index = 0;     // the block's first sample, counted from the start of the run
};

// Computes h = n / 2 samples of one channel into block, starting at the time
// position `time` (seconds), and leaves `time` at the first sample of the next
// block. Code 0 zeroes the block and the time; codes outside 0..5 touch nothing.
void FillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                 double& time, int32_t sampleRate = 48000);

// The same, computed plainly by the extended-precision rules one sample at a
// time: the definition FillChannel's faster kernel is held to, sample for sample.
void ReferenceFillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                          double& time, int32_t sampleRate = 48000);

// FillChannel and ReferenceFillChannel with the amplitude and dither of
// `finish`; with a whole amplitude and no dither, the very same samples.
void FillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                         int32_t n, double& time, int32_t sampleRate = 48000);
void ReferenceFillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                                  int32_t n, double& time, int32_t sampleRate = 48000);

// dest[2i] = channel1[i], dest[2i + 1] = channel2[i] for i < count / 2.
void InterleaveChannels(int16_t* dest, const int16_t* channel1, const int16_t* channel2,
                        int32_t count);

// A channel block in any format: `frames` samples (none when frames <= 0)
// into block, an array of SampleOf<format> (int16_t for S16, int32_t for S24
// and S32, float for F32). The rest reads as FillFinishedChannel, with the
// finish's amplitude in the format's units and its dither 2 LSB of the format.
// At S16 the very samples of FillFinishedChannel with n = 2 * frames.
void FillFormatChannel(SampleFormat format, void* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                       int32_t frames, double& time, int32_t sampleRate);
void ReferenceFillFormatChannel(SampleFormat format, void* block, int32_t code, int32_t frequency,
                                const ChannelFinish& finish, int32_t frames, double& time, int32_t sampleRate);

// Builds now what the first block at this rate would otherwise build on the
// thread that asks for it (the fast kernel's table of the sample times), so a
// real-time thread need not allocate. Nothing to do without the kernel.
void PrepareChannelSynthesis(int32_t sampleRate);

} // namespace tonolad
