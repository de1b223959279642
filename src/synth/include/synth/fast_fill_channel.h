#pragma once
// The fast form of the channel synthesis. It produces exactly the samples of
// the plain extended-precision rules (ReferenceFillFormatChannel, one sample
// at a time), in every sample format and at every rate it takes: most samples
// come from double-precision arithmetic whose error is bounded; a sine sample
// that bound cannot settle gets a second look in extended precision, and
// whatever is still in doubt is computed by the plain rule itself. The sample
// times are formed in fast_sample_times.cpp, the values in
// fast_fill_channel.cpp; each file shows why its part is exact.
//
// x86-64 only (SSE2, __float128, the 64-bit extended long double): elsewhere,
// or with TONOLAD_FAST_KERNEL=OFF, the build leaves the kernel out and
// FillChannel uses the plain rules for every sample.
#include <cstdint>

#include "synth/fill_channel.h"
#include "synth/sample_format.h"

namespace tonolad {

// What the fast kernel did, summed over the calls it is given to.
struct FastFillStats {
    int64_t samples = 0;         // samples written through the fast kernel
    int64_t settled = 0;         // of those, sine samples near a rounding boundary settled in extended precision
    int64_t fallbacks = 0;       // of those, computed by the plain rule near a rounding boundary
    int64_t timeFixups = 0;      // sample times taken from the extended sum (counted when formed,
                                 // not again when the second channel reuses them)
    int64_t referenceCalls = 0;  // calls left whole to the plain rules
    int64_t splitCalls = 0;      // calls whose phase took the split product (see fast_fill_channel.cpp)
};

// Codes 1 to 5 at 44100 to 192000 samples per second, 1 <= frequency <= 2^20,
// |amplitude| <= the format's full scale (and 0 or at least 2^-60 for
// floating point), 0 <= time < 2^32, on a thread whose SSE arithmetic rounds
// to nearest without flushing to zero: fills the block (an array of
// SampleOf<format>), advances the time and returns true.
// Anything else, or a block whose bounds would leave too much in doubt:
// returns false and touches nothing, and the caller uses the plain rules.
bool FastFillFormatChannel(SampleFormat format, void* block, int32_t code, int32_t frequency,
                           const ChannelFinish& finish, int32_t frames, double& time, int32_t sampleRate,
                           FastFillStats* stats = nullptr);

// The 16-bit forms, n values of a stereo buffer as FillChannel takes them.
bool FastFillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                     double& time, int32_t sampleRate, FastFillStats* stats = nullptr);
bool FastFillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                             int32_t n, double& time, int32_t sampleRate, FastFillStats* stats = nullptr);

// The sample times t_k = double(k / rate + T) (extended quotient and sum) for
// k < count, as the kernel forms them without extended arithmetic; returns how
// many it wrote (at most its table's length at that rate, 0 at a rate it does
// not take). For the verification of the kernel.
int32_t FastSampleTimes(double start, int32_t count, double* t, int32_t sampleRate = 48000);

// Builds the rate's table of sample times now (see PrepareChannelSynthesis).
void PrepareFastKernel(int32_t sampleRate);

} // namespace tonolad
