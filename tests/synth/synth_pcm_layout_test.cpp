// The bytes a device or a file gets: each layout's frames, little-endian,
// channel 1 first, the sign where it belongs, 24-bit values beyond their
// range saturated, and nothing written past the last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/fill_channel.h"
#include "synth/pcm_layout.h"
#include "synth/reference_rules.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using Bytes = std::vector<unsigned char>;

// Two channel blocks of a format, each in storage of its own type.
struct Channels {
    SampleFormat format;
    std::vector<int16_t> s16[2];
    std::vector<int32_t> s32[2];
    std::vector<float> f32[2];

    Channels(SampleFormat f, int32_t frames) : format(f)
    {
        for (int c = 0; c < 2; ++c) {
            s16[c].resize(static_cast<size_t>(frames));
            s32[c].resize(static_cast<size_t>(frames));
            f32[c].resize(static_cast<size_t>(frames));
        }
    }
    void* Block(int c)
    {
        return format == SampleFormat::S16   ? static_cast<void*>(s16[c].data())
               : format == SampleFormat::F32 ? static_cast<void*>(f32[c].data())
                                             : static_cast<void*>(s32[c].data());
    }
    const unsigned char* Sample(int c, size_t i) const
    {
        const void* p = format == SampleFormat::S16   ? static_cast<const void*>(&s16[c][i])
                        : format == SampleFormat::F32 ? static_cast<const void*>(&f32[c][i])
                                                      : static_cast<const void*>(&s32[c][i]);
        return static_cast<const unsigned char*>(p);
    }
};

// The blocks of a layout's format holding whole values (floats for FLOAT_LE).
Channels Make(PcmLayout layout, const std::vector<double>& left, const std::vector<double>& right)
{
    Channels ch(LayoutFormat(layout), static_cast<int32_t>(left.size()));
    for (int c = 0; c < 2; ++c) {
        const std::vector<double>& values = c == 0 ? left : right;
        for (size_t i = 0; i < values.size(); ++i) {
            if (ch.format == SampleFormat::S16)
                ch.s16[c][i] = static_cast<int16_t>(values[i]);
            else if (ch.format == SampleFormat::F32)
                ch.f32[c][i] = static_cast<float>(values[i]);
            else
                ch.s32[c][i] = static_cast<int32_t>(values[i]);
        }
    }
    return ch;
}

// The frames written into a buffer with a guard byte behind them, which
// must stay as it was.
Bytes Pack(PcmLayout layout, Channels& ch, int32_t frames)
{
    const size_t size = static_cast<size_t>(2 * frames * LayoutSampleBytes(layout));
    Bytes out(size + 1, 0xee);
    InterleaveFrames(layout, out.data(), ch.Block(0), ch.Block(1), frames);
    EXPECT_EQ(out[size], 0xee) << "written past the last frame";
    out.pop_back();
    return out;
}

struct LayoutCase {
    const char* name;
    PcmLayout layout;
    std::vector<double> left;
    std::vector<double> right;
    Bytes bytes;
};

class LayoutBytes : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutBytes, AreTheFramesLittleEndianLeftFirst)
{
    const LayoutCase& c = GetParam();
    Channels ch = Make(c.layout, c.left, c.right);
    EXPECT_EQ(Pack(c.layout, ch, static_cast<int32_t>(c.left.size())), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLayout, LayoutBytes,
    ::testing::Values(
        LayoutCase{"S16", PcmLayout::S16_LE, {1, -1, 32767}, {-32768, 256, 0},
                   {0x01, 0x00, 0x00, 0x80, 0xff, 0xff, 0x00, 0x01, 0xff, 0x7f, 0x00, 0x00}},
        // Three bytes a sample; the last frame as well (an odd number of them).
        LayoutCase{"S24Packed", PcmLayout::S24_3LE, {1, -1, 8388607}, {-8388608, 0x123456, -2},
                   {0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x56, 0x34, 0x12, 0xff, 0xff, 0x7f, 0xfe,
                    0xff, 0xff}},
        // Beyond 24 bits: the ends, never the low bits of a wrapped value.
        LayoutCase{"S24PackedSaturated", PcmLayout::S24_3LE, {8388608, 16777216}, {-8388609, -2147483647 - 1},
                   {0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80}},
        // Four bytes, the top one the sign's, as ALSA's own conversions write it.
        LayoutCase{"S24InFour", PcmLayout::S24_LE, {-2, 8388607}, {1, -8388608},
                   {0xfe, 0xff, 0xff, 0xff, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x80, 0xff}},
        LayoutCase{"S24InFourSaturated", PcmLayout::S24_LE, {16777216}, {-9000000},
                   {0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x80, 0xff}},
        LayoutCase{"S32", PcmLayout::S32_LE, {2147483647, -1}, {-2147483647 - 1, 0x01020304},
                   {0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0xff, 0x04, 0x03, 0x02, 0x01}},
        LayoutCase{"Float", PcmLayout::FLOAT_LE, {1.0, -0.5}, {-1.0, 0.0},
                   {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0xbf, 0x00, 0x00, 0x00, 0xbf, 0x00, 0x00, 0x00,
                    0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole buffers of synthesised sound: S16_LE is InterleaveChannels's bytes,
// and every layout's frame i holds the two blocks' samples i, at every frame
// (the 3-byte layout's wide stores included).
TEST(LayoutBytes, WholeBuffersKeepEverySample)
{
    constexpr int32_t kFrames = 4099;
    for (PcmLayout layout : {PcmLayout::S16_LE, PcmLayout::S24_3LE, PcmLayout::S24_LE, PcmLayout::S32_LE,
                             PcmLayout::FLOAT_LE}) {
        const SampleFormat format = LayoutFormat(layout);
        Channels ch(format, kFrames);
        double t1 = 0.0, t2 = 0.25;
        const double peak = reference::LevelPeak(format, -0.5);
        FillFormatChannel(format, ch.Block(0), WaveSine, 997, ChannelFinish{.amplitude = peak}, kFrames, t1, 96000);
        FillFormatChannel(format, ch.Block(1), WaveFallingRamp, 3001, ChannelFinish{.amplitude = -peak}, kFrames, t2,
                          96000);
        const int32_t width = LayoutSampleBytes(layout);
        Bytes out(static_cast<size_t>(2 * kFrames * width) + 1, 0xee);
        InterleaveFrames(layout, out.data(), ch.Block(0), ch.Block(1), kFrames);
        ASSERT_EQ(out.back(), 0xee);
        const auto used = static_cast<size_t>(std::min(width, ChannelSampleBytes(format)));
        for (int32_t i = 0; i < kFrames; ++i) {
            for (int c = 0; c < 2; ++c) {
                const unsigned char* frame = out.data() + static_cast<size_t>(2 * i + c) * static_cast<size_t>(width);
                // On this little-endian machine a block's sample is its low bytes.
                ASSERT_EQ(std::memcmp(frame, ch.Sample(c, static_cast<size_t>(i)), used), 0)
                    << "layout " << static_cast<int>(layout) << ", frame " << i << ", channel " << c + 1;
                if (layout == PcmLayout::S24_LE) {
                    ASSERT_EQ(frame[3], (frame[2] & 0x80) != 0 ? 0xff : 0x00) << "frame " << i;
                }
            }
        }
        if (layout == PcmLayout::S16_LE) {
            std::vector<int16_t> interleaved(2 * kFrames);
            InterleaveChannels(interleaved.data(), ch.s16[0].data(), ch.s16[1].data(), 2 * kFrames);
            EXPECT_EQ(std::memcmp(interleaved.data(), out.data(), interleaved.size() * 2), 0);
        }
    }
}

// An amplitude above full scale (a settings file may hold one) clips at each
// format's ends, and the bytes carry the ends: a square of 1.5 full scale is
// +FS and -FS - 1 for the integers, ±1.0 in floating point.
TEST(LayoutBytes, AboveFullScaleTheEndsReachTheBytes)
{
    struct Case {
        PcmLayout layout;
        Bytes high;
        Bytes low;
    };
    const Case cases[] = {
        {PcmLayout::S16_LE, {0xff, 0x7f}, {0x00, 0x80}},
        {PcmLayout::S24_3LE, {0xff, 0xff, 0x7f}, {0x00, 0x00, 0x80}},
        {PcmLayout::S24_LE, {0xff, 0xff, 0x7f, 0x00}, {0x00, 0x00, 0x80, 0xff}},
        {PcmLayout::S32_LE, {0xff, 0xff, 0xff, 0x7f}, {0x00, 0x00, 0x00, 0x80}},
        {PcmLayout::FLOAT_LE, {0x00, 0x00, 0x80, 0x3f}, {0x00, 0x00, 0x80, 0xbf}},
    };
    for (const Case& c : cases) {
        const SampleFormat format = LayoutFormat(c.layout);
        const double fullScale = static_cast<double>(FullScale(format));
        Channels ch(format, 48);
        double time = 0.0;
        FillFormatChannel(format, ch.Block(0), WaveSquare, 1000, ChannelFinish{.amplitude = 1.5 * fullScale}, 48, time,
                          48000);
        Bytes out(static_cast<size_t>(2 * 48 * LayoutSampleBytes(c.layout)));
        InterleaveFrames(c.layout, out.data(), ch.Block(0), ch.Block(0), 48);
        const size_t width = static_cast<size_t>(LayoutSampleBytes(c.layout));
        // Frame 0 lies in the upper half of the period, frame 30 in the lower.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(width)), c.high) << static_cast<int>(c.layout);
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(60 * width), out.begin() + static_cast<long>(61 * width)),
                  c.low)
            << static_cast<int>(c.layout);
    }
}

} // namespace
} // namespace tonolad
