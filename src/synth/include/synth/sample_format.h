#pragma once
// The sample formats a channel's values are made in. Every rule reads the
// same in each: the format's full scale takes the place of 16 bits' 32767,
// and its own rounding makes the sample (synth/reference_rules.h).
#include <cstdint>

namespace tonolad {

// The numbers are what the program may keep in its configuration: they never move.
enum class SampleFormat : int32_t {
    S16 = 0, // signed 16 bits, full scale 32767: the program's own
    S24 = 1, // signed 24 bits in an int32_t, full scale 8388607
    S32 = 2, // signed 32 bits, full scale 2147483647
    F32 = 3, // IEEE single precision, full scale 1.0
};

// The C type of one sample of a format in a channel block.
template <SampleFormat F>
struct SampleType {
    using type = int32_t;
};
template <>
struct SampleType<SampleFormat::S16> {
    using type = int16_t;
};
template <>
struct SampleType<SampleFormat::F32> {
    using type = float;
};
template <SampleFormat F>
using SampleOf = typename SampleType<F>::type;

// Bits of an integer format; 0 for floating point.
constexpr int32_t FormatBits(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16:
        return 16;
    case SampleFormat::S24:
        return 24;
    case SampleFormat::S32:
        return 32;
    default:
        return 0;
    }
}

// Full scale: 2^(bits - 1) - 1 for the integers, 1 for floating point.
constexpr long double FullScale(SampleFormat format)
{
    const int32_t bits = FormatBits(format);
    return bits == 0 ? 1.0L : static_cast<long double>((int64_t{1} << (bits - 1)) - 1);
}

// One LSB in the format's units: 1 for the integers; for floating point that
// of 24 bits, 2^-23, which is what its dither is counted in.
constexpr double DitherLsb(SampleFormat format)
{
    return format == SampleFormat::F32 ? 0x1p-23 : 1.0;
}

// Bytes one sample takes in a channel block: 2 for S16, 4 for the others.
constexpr int32_t ChannelSampleBytes(SampleFormat format)
{
    return format == SampleFormat::S16 ? 2 : 4;
}

constexpr bool IsKnownFormat(SampleFormat format)
{
    return format == SampleFormat::S16 || format == SampleFormat::S24 || format == SampleFormat::S32 ||
           format == SampleFormat::F32;
}

} // namespace tonolad
