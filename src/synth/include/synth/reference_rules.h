#pragma once
// The plain extended-precision rules, one sample at a time. They are the
// definition of every sample the generator makes; faster code must agree with
// them bit for bit.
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
inline int16_t SineSample(double omega, int32_t amplitude, double t)
{
    const long double s = sinl(static_cast<long double>(omega) * static_cast<long double>(t));
    return ToSample(static_cast<long double>(amplitude) * s);
}

// Code 2:  +A for x <= 0.5, -A for x > 0.5 (x = 0.5 belongs to the upper half).
/*
   A +------+      +--
     |      |      |
  -A |      +------+
*/
inline int16_t SquareSample(int32_t amplitude, double x)
{
    return ToSample(x <= 0.5 ? static_cast<long double>(amplitude) : -static_cast<long double>(amplitude));
}

// Code 3, symmetric triangle: round(4A·x - A) for x <= 0.5, round(3A - 4A·x) above.
/*
   A |      /\
     |     /  \
   0 +----/----\----/--
     |   /      \  /
  -A |  /        \/        (-A at each period start, +A at mid-period)
*/
inline int16_t TriangleSample(int32_t amplitude, double x)
{
    const long double a = amplitude;
    const long double fourAx = 4.0L * a * static_cast<long double>(x);
    return ToSample(x <= 0.5 ? fourAx - a : 3.0L * a - fourAx);
}

// Code 4, rising ramp: round(2A·x - A).
/*
   A |    /|    /|
     |   / |   / |
  -A |  /  |  /  |  /
*/
inline int16_t RisingRampSample(int32_t amplitude, double x)
{
    const long double a = amplitude;
    return ToSample(2.0L * a * static_cast<long double>(x) - a);
}

// Code 5, falling ramp: round(A - 2A·x).
/*
   A |\    |\    |\
     | \   | \   |
  -A |  \  |  \  |
*/
inline int16_t FallingRampSample(int32_t amplitude, double x)
{
    const long double a = amplitude;
    return ToSample(a - 2.0L * a * static_cast<long double>(x));
}

} // namespace tonolad::reference
