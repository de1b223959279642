// The synthesis rules sample by sample, at the points where they are easiest to
// get wrong: period boundaries, ties in the rounding, the codes that write
// nothing, and the joins between blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/fill_channel.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kN = 32768; // one stereo buffer's values: 16384 samples per channel

// Every rule is checked on the worker's FillChannel (the fast kernel where it
// applies) and on the plain reference rules it is held to.
using FillFn = void (*)(int16_t*, int32_t, int32_t, int32_t, int32_t, double&, int32_t);
struct Implementation {
    const char* name;
    FillFn fill;
};
const Implementation kImplementations[] = {{"FillChannel", &FillChannel}, {"Reference", &ReferenceFillChannel}};
FillFn gFill = &FillChannel;

std::vector<int16_t> Fill(int32_t code, int32_t frequency, int32_t amplitude, int32_t n, double& time)
{
    std::vector<int16_t> block(static_cast<size_t>(n / 2), int16_t{0x5A5A});
    gFill(block.data(), code, frequency, amplitude, n, time, kRate);
    return block;
}

class FillChannelRules : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override { gFill = GetParam().fill; }
    void TearDown() override { gFill = &FillChannel; }
};

struct Span {
    int first;
    int last;
    int16_t value;
};

struct SpanCase {
    const char* name;
    int32_t code;
    int32_t frequency;
    int32_t amplitude;
    std::vector<Span> spans;
};

class SampleSpans : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SampleSpans, HoldTheirValues)
{
    const SpanCase& c = GetParam();
    for (const Implementation& impl : kImplementations) {
        gFill = impl.fill;
        for (int32_t n : {200, kN}) {
            double time = 0.0;
            const std::vector<int16_t> block = Fill(c.code, c.frequency, c.amplitude, n, time);
            for (const Span& s : c.spans)
                for (int k = s.first; k <= s.last; ++k)
                    EXPECT_EQ(block[static_cast<size_t>(k)], s.value) << impl.name << ", n " << n << ", sample " << k;
        }
    }
    gFill = &FillChannel;
}

INSTANTIATE_TEST_SUITE_P(
    FromTimeZero, SampleSpans,
    ::testing::Values(
        // x = 0.5 belongs to the upper half: 25 samples up, 23 down.
        SpanCase{"Square", WaveSquare, 1000, 1000, {{0, 24, 1000}, {25, 47, -1000}, {48, 72, 1000}, {73, 95, -1000}}},
        // Code 4 rises: the exact -0.5 and +0.5 round to the even 0.
        SpanCase{"RisingRampTies", WaveRisingRamp, 1000, 1, {{0, 11, -1}, {12, 36, 0}, {37, 47, 1}, {48, 48, -1}}},
        SpanCase{"FallingRampTies", WaveFallingRamp, 1000, 1, {{0, 11, 1}, {12, 36, 0}, {37, 47, -1}, {48, 48, 1}}},
        SpanCase{"FallingRamp",
                 WaveFallingRamp,
                 1000,
                 1000,
                 {{0, 0, 1000}, {12, 12, 500}, {24, 24, 0}, {47, 47, -958}, {48, 48, 1000}}},
        SpanCase{"RisingRamp",
                 WaveRisingRamp,
                 1000,
                 1000,
                 {{0, 0, -1000}, {12, 12, -500}, {24, 24, 0}, {47, 47, 958}, {48, 48, -1000}}},
        // The symmetric triangle: -A at the period start, +A at mid-period.
        SpanCase{"Triangle",
                 WaveTriangle,
                 1000,
                 1000,
                 {{0, 0, -1000}, {12, 12, 0}, {24, 24, 1000}, {36, 36, 0}, {47, 47, -917}, {48, 48, -1000}}},
        SpanCase{"SineQuarterPeriods",
                 WaveSine,
                 12000,
                 32767,
                 {{0, 0, 0}, {1, 1, 32767}, {2, 2, 0}, {3, 3, -32767}, {4, 4, 0}, {97, 97, 32767}, {99, 99, -32767}}},
        // Amplitudes above full scale (possible from a settings file) clip
        // instead of wrapping around.
        SpanCase{"SquareClipped", WaveSquare, 1000, 40000, {{0, 24, 32767}, {25, 47, -32768}}},
        SpanCase{"SineClipped", WaveSine, 12000, 40000, {{1, 1, 32767}, {3, 3, -32768}}},
        SpanCase{"TriangleClipped", WaveTriangle, 1000, 100000, {{0, 0, -32768}, {12, 12, 0}, {24, 24, 32767}}},
        SpanCase{"RampClipped", WaveFallingRamp, 1000, 100000, {{0, 0, 32767}, {24, 24, 0}, {47, 47, -32768}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FillChannelRules, SineKeepsItsQuarterPeriodsOverAWholeBlock)
{
    double time = 0.0;
    const std::vector<int16_t> block = Fill(WaveSine, 12000, 32767, kN, time);
    const int16_t cycle[4] = {0, 32767, 0, -32767};
    for (size_t k = 0; k < block.size(); ++k)
        ASSERT_EQ(block[k], cycle[k % 4]) << "sample " << k;
}

TEST_P(FillChannelRules, EveryWaveStaysWithinItsAmplitude)
{
    for (int32_t code = WaveSine; code <= WaveFallingRamp; ++code) {
        for (int32_t frequency : {1, 440, 997, 22000}) {
            double time = 0.0;
            const std::vector<int16_t> block = Fill(code, frequency, 32767, kN, time);
            int16_t low = 0, high = 0;
            for (int16_t s : block) {
                low = std::min(low, s);
                high = std::max(high, s);
            }
            EXPECT_GE(low, -32767) << "code " << code << " at " << frequency << " Hz";
            EXPECT_LE(high, 32767) << "code " << code << " at " << frequency << " Hz";
            if (frequency >= 440) {
                // Each wave spans nearly the whole range within a block.
                EXPECT_LT(low, -30000) << "code " << code << " at " << frequency << " Hz";
                EXPECT_GT(high, 30000) << "code " << code << " at " << frequency << " Hz";
            }
        }
    }
}

TEST_P(FillChannelRules, OneCallAdvancesTheTimeByItsSamples)
{
    for (int32_t code = WaveSine; code <= WaveFallingRamp; ++code) {
        double time = 0.0;
        Fill(code, 1000, 1000, kN, time);
        EXPECT_EQ(time, 0.3413333333333333) << "code " << code;
        EXPECT_EQ(time, static_cast<double>(16384.0L / 48000.0L)) << "code " << code;
    }
    // From a time of its own the block starts exactly there.
    double time = 2.5;
    Fill(WaveSquare, 1000, 1000, 96, time);
    EXPECT_EQ(time, static_cast<double>(48.0L / 48000.0L + 2.5L));
}

TEST_P(FillChannelRules, SilenceZeroesTheBlockAndTheTime)
{
    double time = 123.456;
    const std::vector<int16_t> block = Fill(WaveOff, 1000, 32767, kN, time);
    EXPECT_EQ(time, 0.0);
    for (size_t k = 0; k < block.size(); ++k)
        ASSERT_EQ(block[k], 0) << "sample " << k;
}

TEST_P(FillChannelRules, UnknownCodesTouchNothing)
{
    for (int32_t code : {-1, 6, 7, 1000, INT32_MIN, INT32_MAX}) {
        double time = 7.25;
        const std::vector<int16_t> block = Fill(code, 1000, 32767, 64, time);
        EXPECT_EQ(time, 7.25) << "code " << code;
        for (int16_t s : block)
            ASSERT_EQ(s, 0x5A5A) << "code " << code;
    }
}

TEST_P(FillChannelRules, WritesExactlyHalfOfN)
{
    // An odd n leaves the block at n div 2 samples; the sample behind it is not
    // written.
    std::vector<int16_t> block(40, int16_t{0x5A5A});
    double time = 0.0;
    gFill(block.data(), WaveSquare, 1000, 1000, 33, time, kRate);
    EXPECT_EQ(block[15], 1000);
    EXPECT_EQ(block[16], 0x5A5A);
    EXPECT_EQ(time, static_cast<double>(16.0L / 48000.0L));
}

// Whether the exact phase F * k / 48000 of sample k falls on one of the wave's
// jumps: the square jumps at every half period, the ramps at every whole one.
// There the time of the sample, rounded to a double one way or the other, may
// land on either side of the jump.
bool OnJump(int32_t code, int64_t frequency, int64_t k)
{
    const int64_t phase = frequency * k; // in 1/48000 of a period
    if (code == WaveSquare)
        return (2 * phase) % kRate == 0;
    if (code == WaveRisingRamp || code == WaveFallingRamp)
        return phase % kRate == 0;
    return false;
}

// Two sample series of the same wave whose times were formed differently (from
// another block start) agree but for the last bit of the times: within 1 where
// the wave is continuous, and on either side of a jump exactly at a jump.
void ExpectSameWave(const std::vector<int16_t>& expected, const std::vector<int16_t>& actual, size_t shift,
                    int32_t code, int32_t frequency, int32_t amplitude)
{
    for (size_t k = 0; k < actual.size(); ++k) {
        const int32_t want = expected[k + shift];
        const int32_t got = actual[k];
        if (OnJump(code, frequency, static_cast<int64_t>(k + shift))) {
            ASSERT_TRUE(got == want || got == amplitude || got == -amplitude)
                << "code " << code << " at " << frequency << " Hz, sample " << k << ": " << got << " for " << want;
        } else {
            ASSERT_LE(std::abs(got - want), 1)
                << "code " << code << " at " << frequency << " Hz, sample " << k << ": " << got << " for " << want;
        }
    }
}

// A long block and the two blocks it can be cut into: the second piece starts
// exactly where the first left the time position, one sample period after its
// last sample, with neither a gap nor a repeated sample.
TEST_P(FillChannelRules, ABlockEqualsItsPieces)
{
    for (int32_t code = WaveSine; code <= WaveFallingRamp; ++code) {
        for (int32_t frequency : {440, 1000, 12345}) {
            double whole = 0.0;
            const std::vector<int16_t> one = Fill(code, frequency, 32767, 2 * kN, whole);
            double pieces = 0.0;
            std::vector<int16_t> two = Fill(code, frequency, 32767, kN, pieces);
            EXPECT_EQ(pieces, static_cast<double>(16384.0L / 48000.0L));
            const std::vector<int16_t> second = Fill(code, frequency, 32767, kN, pieces);
            EXPECT_EQ(pieces, static_cast<double>(16384.0L / 48000.0L + static_cast<long double>(0.3413333333333333)));
            two.insert(two.end(), second.begin(), second.end());
            // The first piece is the long block's first half, bit for bit.
            ASSERT_TRUE(std::equal(two.begin(), two.begin() + kN / 2, one.begin()))
                << "code " << code << " at " << frequency << " Hz";
            ExpectSameWave(one, two, 0, code, frequency, 32767);
        }
    }
}

// Linked mode at 90 degrees: channel 2 starts 0.00075 s ahead, 36 samples at
// 48000 per second, so it lags channel 1 by a quarter period of 1000 Hz.
TEST_P(FillChannelRules, PhaseOffsetOfNinetyDegreesIsThirtySixSamples)
{
    const double offset = static_cast<double>(270.0L / 360.0L / 1000.0L);
    ASSERT_EQ(offset, 0.00075);
    for (int32_t code = WaveSine; code <= WaveFallingRamp; ++code) {
        double time1 = 0.0;
        double time2 = offset;
        std::vector<int16_t> channel1 = Fill(code, 1000, 16384, kN, time1);
        const std::vector<int16_t> more = Fill(code, 1000, 16384, kN, time1);
        channel1.insert(channel1.end(), more.begin(), more.end());
        const std::vector<int16_t> channel2 = Fill(code, 1000, 16384, kN, time2);
        // The first periods agree exactly, sample for sample.
        for (size_t k = 0; k < 96; ++k)
            ASSERT_EQ(channel2[k], channel1[k + 36]) << "code " << code << ", sample " << k;
        ExpectSameWave(channel1, channel2, 36, code, 1000, 16384);
    }
}

INSTANTIATE_TEST_SUITE_P(BothImplementations, FillChannelRules, ::testing::ValuesIn(kImplementations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InterleaveChannels, ChannelOneComesFirstInEveryFrame)
{
    const int16_t left[] = {1, 2, 3};
    const int16_t right[] = {-1, -2, -3};
    int16_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    InterleaveChannels(out, left, right, 6);
    const int16_t expected[8] = {1, -1, 2, -2, 3, -3, 9, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << "value " << i;
}

TEST(InterleaveChannels, AWholeBufferKeepsBothChannels)
{
    double time1 = 0.0, time2 = 0.0;
    const std::vector<int16_t> left = Fill(WaveSine, 440, 20000, kN, time1);
    const std::vector<int16_t> right = Fill(WaveFallingRamp, 1000, 10000, kN, time2);
    std::vector<int16_t> out(kN);
    InterleaveChannels(out.data(), left.data(), right.data(), kN);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out[2 * i], left[i]) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], right[i]) << "frame " << i;
    }
}

} // namespace
} // namespace tonolad
