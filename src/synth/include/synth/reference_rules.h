#pragma once
// The plain extended-precision rules, one sample at a time. They are the
// definition of every sample the generator makes; faster code must agree with
// them bit for bit.
//
// Each rule reads the same in every sample format (synth/sample_format.h): the
// amplitude A is a real value in the format's units, a whole number from a
// percent (PercentPeak: 32767 is 100 % at 16 bits, 8388607 at 24) or the peak a
// level in decibels sets (LevelPeak), or for floating point a real peak where
// 1.0 is full scale. The dither d is 0, or the TPDF value of the sample
// (Dither, 2 LSB of the format), added once to the value right before its
// rounding (ToFormatSample). With a whole A and d = 0 the 16-bit rules are the
// ones the program always had: A * s + 0 is A * s.
#include <cmath>
#include <cstdint>

#include "synth/sample_format.h"

namespace tonolad::reference {

// 2π to 64 significant bits.
inline constexpr long double kTwoPi = 6.283185307179586477L;

// Time of sample k of a block that starts at T: k / rate + T in extended
// precision, rounded to a double. Formed afresh for every k, never accumulated.
inline double SampleTime(int64_t k, long double rate, double blockStart)
{
    return static_cast<double>(static_cast<long double>(k) / rate + static_cast<long double>(blockStart));
}

// Phase fraction of F · t, rounded to a double. floor rather than truncation
// keeps x in [0, 1] for negative frequencies or times as well (identical for
// F · t >= 0).
inline double PhaseFraction(int32_t frequency, double t)
{
    const long double p = static_cast<long double>(frequency) * static_cast<long double>(t);
    return static_cast<double>(p - floorl(p));
}

// The sample of an extended value in format F. The integers: the nearest
// integer, ties to even, brought into the format's range, -2^(bits - 1) to
// 2^(bits - 1) - 1. Saturating: an amplitude above full scale (read from a
// settings file), a wide triangle or the dither on a full-scale peak clips
// instead of wrapping around. Floating point: brought into -1.0 .. 1.0 and
// rounded once, from the extended value straight to the nearest float, ties to
// even (never through a double, whose rounding could land on a tie between
// two floats and round it again).
/*
   integers                      floating point
   FS   +        .-----           1.0 +        .-----
        |     .-'                     |     .-'
    0   +---.'-------   v             +---.'-------   v
        | .'                          | .'
  -FS-1 +-----          (steps of 1)  -1.0 +-----     (steps of 2^-24 below 1)
*/
template <SampleFormat F>
inline SampleOf<F> ToFormatSample(long double v)
{
    if constexpr (F == SampleFormat::F32) {
        if (!(v >= -1.0L))
            return -1.0f;
        if (!(v <= 1.0L))
            return 1.0f;
        return static_cast<float>(v);
    } else {
        constexpr long double top = FullScale(F);
        if (!(v > -top - 1.5L))
            return static_cast<SampleOf<F>>(-top - 1.0L);
        if (!(v < top + 0.5L))
            return static_cast<SampleOf<F>>(top);
        return static_cast<SampleOf<F>>(llrintl(v));
    }
}

// The 16-bit sample: -32768 .. 32767.
inline int16_t ToSample(long double v)
{
    return ToFormatSample<SampleFormat::S16>(v);
}

inline double SineOmega(int32_t frequency)
{
    return static_cast<double>(static_cast<long double>(frequency) * kTwoPi);
}

// Code 1:  round(A · sin(w · t)).
/*
   A |   .-.
     |  /   \
   0 +-/-----\-----/--
     |        \   /
  -A |         '-'
*/
template <SampleFormat F = SampleFormat::S16>
inline SampleOf<F> SineSample(double omega, long double amplitude, double t, long double d = 0.0L)
{
    const long double s = sinl(static_cast<long double>(omega) * static_cast<long double>(t));
    return ToFormatSample<F>(amplitude * s + d);
}

// Code 2:  +A for x <= 0.5, -A for x > 0.5 (x = 0.5 belongs to the upper half).
/*
   A +------+      +--
     |      |      |
  -A |      +------+
*/
template <SampleFormat F = SampleFormat::S16>
inline SampleOf<F> SquareSample(long double amplitude, double x, long double d = 0.0L)
{
    return ToFormatSample<F>((x <= 0.5 ? amplitude : -amplitude) + d);
}

// Code 3, symmetric triangle: round(4A·x - A) for x <= 0.5, round(3A - 4A·x) above.
/*
   A |      /\
     |     /  \
   0 +----/----\----/--
     |   /      \  /
  -A |  /        \/        (-A at each period start, +A at mid-period)
*/
template <SampleFormat F = SampleFormat::S16>
inline SampleOf<F> TriangleSample(long double amplitude, double x, long double d = 0.0L)
{
    const long double a = amplitude;
    const long double fourAx = 4.0L * a * static_cast<long double>(x);
    return ToFormatSample<F>((x <= 0.5 ? fourAx - a : 3.0L * a - fourAx) + d);
}

// Code 4, rising ramp: round(2A·x - A).
/*
   A |    /|    /|
     |   / |   / |
  -A |  /  |  /  |  /
*/
template <SampleFormat F = SampleFormat::S16>
inline SampleOf<F> RisingRampSample(long double amplitude, double x, long double d = 0.0L)
{
    const long double a = amplitude;
    return ToFormatSample<F>((2.0L * a * static_cast<long double>(x) - a) + d);
}

// Code 5, falling ramp: round(A - 2A·x).
/*
   A |\    |\    |\
     | \   | \   |
  -A |  \  |  \  |
*/
template <SampleFormat F = SampleFormat::S16>
inline SampleOf<F> FallingRampSample(long double amplitude, double x, long double d = 0.0L)
{
    const long double a = amplitude;
    return ToFormatSample<F>((a - 2.0L * a * static_cast<long double>(x)) + d);
}

// The peak of a level of L dB below full scale (0 down to -120): 32767 *
// 10^(L / 20) in extended precision, rounded to a double. A full-scale sine,
// L = 0, has the peak of 100 %, 32767.
/*
   32767 +   .-.          0 dBFS
         |  /   \   .-.   -6.02 dBFS: half the peak
       0 +-/-----\-/---\-
*/
inline double LevelPeak(double decibels)
{
    return static_cast<double>(32767.0L * exp10l(static_cast<long double>(decibels) / 20.0L));
}

// The same in any format: FS * 10^(L / 20), FS the format's full scale
// (8388607 at 24 bits, 1.0 for floating point), rounded to a double once.
/*
      FS +   .-.          0 dBFS
         |  /   \   .-.   -20 dBFS: FS / 10
       0 +-/-----\-/---\-
*/
inline double LevelPeak(SampleFormat format, double decibels)
{
    return static_cast<double>(FullScale(format) * exp10l(static_cast<long double>(decibels) / 20.0L));
}

// The peak of a percent p: p * FS / 100 in extended precision. The integer
// formats take the nearest whole number, ties to even, kept within 32 bits
// (at 16 bits the raw amplitude the % fields have always given: 50 % is
// 16383.5, so 16384); floating point the real value, rounded to a double once.
// Not a number gives 0.
/*
   FS +------------------- 100 %
      |         .-'
      |     .-'            p * FS / 100, rounded
    0 +-.-'--------------- 0 %
*/
inline double PercentPeak(SampleFormat format, long double percent)
{
    const long double exact = percent * FullScale(format) / 100.0L;
    if (std::isnan(exact))
        return 0.0;
    if (format == SampleFormat::F32)
        return static_cast<double>(exact);
    const long double whole = rintl(exact);
    if (whole > 2147483647.0L)
        return 2147483647.0;
    if (whole < -2147483648.0L)
        return -2147483648.0;
    return static_cast<double>(whole);
}

// The dither's random bits: wyrand's output for the counter key + n * its
// increment, where n counts pairs of samples from the start of the run. A
// counter, not a state: each sample's bits depend on nothing but the seed,
// the channel and the sample's index, so any split into blocks, the export
// and the play give the same bits. One 64 x 64 -> 128-bit product serves two
// samples, the even index the low 32 bits, the odd one the high 32.
inline constexpr uint64_t kWyIncrement = 0xa0761d6478bd642fULL;
inline constexpr uint64_t kWyMix = 0xe7037ed1a0b428dbULL;

inline uint64_t WyMix(uint64_t x)
{
    const unsigned __int128 t = static_cast<unsigned __int128>(x) * (x ^ kWyMix);
    return static_cast<uint64_t>(t >> 64) ^ static_cast<uint64_t>(t);
}

// Each seed and channel a counter far from the others': the seed and the
// channel mixed, and the counter (a multiple of the odd increment) added on.
inline uint64_t DitherKey(uint64_t seed, uint32_t channel)
{
    return WyMix(seed ^ WyMix(static_cast<uint64_t>(channel) + kWyIncrement));
}

inline uint64_t DitherPairBits(uint64_t key, uint64_t pair)
{
    return WyMix(key + (pair + 1) * kWyIncrement);
}

// TPDF dither of 2 LSB peak to peak from a sample's 32 bits: d = (u1 + u2 +
// 1) / 2^16 - 1 with u1 and u2 its two 16-bit halves, uniform on 0..65535.
// The sum of two uniform values has the triangular density on (-1, 1), mean
// 0; d is a multiple of 2^-16 and exact in a double.
/*
        1 |    /\
          |   /  \
        0 +--/----\--
            -1  0  1   LSB
*/
inline double DitherValue(uint32_t bits)
{
    const auto sum = static_cast<int32_t>((bits & 0xffffu) + (bits >> 16) + 1);
    return static_cast<double>(sum) * 0x1p-16 - 1.0;
}

// The dither of sample `index` of the run under the channel's key.
inline double Dither(uint64_t key, uint64_t index)
{
    const uint64_t bits = DitherPairBits(key, index >> 1);
    return DitherValue(static_cast<uint32_t>((index & 1) != 0 ? bits >> 32 : bits));
}

// The same in the units of a format: 2 LSB of the integers, for floating
// point 2 LSB of 24 bits (2 * 2^-23 peak to peak at full scale 1.0). A
// multiple of 2^-39 there, exact in a double either way.
inline double FormatDither(SampleFormat format, uint64_t key, uint64_t index)
{
    return Dither(key, index) * DitherLsb(format);
}

} // namespace tonolad::reference
