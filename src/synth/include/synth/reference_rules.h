#pragma once
// The plain extended-precision rules, one sample at a time. They are the
// definition of every sample the generator makes; faster code must agree with
// them bit for bit.
//
// The amplitude A is a real value: a whole number from the % field (what the
// settings file and the sweep give), or the peak a level in decibels sets,
// 32767 * 10^(L / 20) rounded to a double (LevelPeak). The dither d is 0, or
// the TPDF value of the sample (Dither), added once to the value right before
// its rounding. With a whole A and d = 0 the rules are the ones the program
// always had: A * s + 0 is A * s.
#include <cmath>
#include <cstdint>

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

// Nearest integer, ties to even, brought into the 16-bit sample range.
// Saturating: an amplitude above full scale (read from a settings file) or a
// wide triangle clips instead of wrapping around.
inline int16_t ToSample(long double v)
{
    if (!(v > -32768.5L))
        return -32768;
    if (!(v < 32767.5L))
        return 32767;
    return static_cast<int16_t>(llrintl(v));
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
inline int16_t SineSample(double omega, long double amplitude, double t, long double d = 0.0L)
{
    const long double s = sinl(static_cast<long double>(omega) * static_cast<long double>(t));
    return ToSample(amplitude * s + d);
}

// Code 2:  +A for x <= 0.5, -A for x > 0.5 (x = 0.5 belongs to the upper half).
/*
   A +------+      +--
     |      |      |
  -A |      +------+
*/
inline int16_t SquareSample(long double amplitude, double x, long double d = 0.0L)
{
    return ToSample((x <= 0.5 ? amplitude : -amplitude) + d);
}

// Code 3, symmetric triangle: round(4A·x - A) for x <= 0.5, round(3A - 4A·x) above.
/*
   A |      /\
     |     /  \
   0 +----/----\----/--
     |   /      \  /
  -A |  /        \/        (-A at each period start, +A at mid-period)
*/
inline int16_t TriangleSample(long double amplitude, double x, long double d = 0.0L)
{
    const long double a = amplitude;
    const long double fourAx = 4.0L * a * static_cast<long double>(x);
    return ToSample((x <= 0.5 ? fourAx - a : 3.0L * a - fourAx) + d);
}

// Code 4, rising ramp: round(2A·x - A).
/*
   A |    /|    /|
     |   / |   / |
  -A |  /  |  /  |  /
*/
inline int16_t RisingRampSample(long double amplitude, double x, long double d = 0.0L)
{
    const long double a = amplitude;
    return ToSample((2.0L * a * static_cast<long double>(x) - a) + d);
}

// Code 5, falling ramp: round(A - 2A·x).
/*
   A |\    |\    |\
     | \   | \   |
  -A |  \  |  \  |
*/
inline int16_t FallingRampSample(long double amplitude, double x, long double d = 0.0L)
{
    const long double a = amplitude;
    return ToSample((a - 2.0L * a * static_cast<long double>(x)) + d);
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

} // namespace tonolad::reference
