// A channel's finish: the amplitude as a real value (a level's peak) and the
// TPDF dither at the rounding. The fast kernel against the plain rules, bit
// for bit; the dither's counter (any block split, the channel, the seed);
// the dither's distribution; an off channel silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/fast_fill_channel.h"
#include "synth/fill_channel.h"
#include "synth/reference_rules.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using reference::Dither;
using reference::DitherKey;
using reference::DitherPairBits;
using reference::DitherValue;
using reference::LevelPeak;

TEST(LevelPeak, IsTheFullScaleSinesPeakTimesTheLevel)
{
    struct Case {
        double db;
        double peak;
    };
    const Case cases[] = {
        {0.0, 32767.0},                // a full-scale sine: 100 %
        {-20.0, 3276.7},               // a tenth
        {-6.0205999132796239, 16383.5}, // half, 20 lg 2 below
        {-80.0, 3.2767},               // a few LSB
        {-120.0, 0.032767},            // the bottom of the range
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LevelPeak(c.db), c.peak, c.peak * 1e-14) << c.db << " dB";
    EXPECT_EQ(LevelPeak(0.0), 32767.0);
}

TEST(Dither, ValuesLieStrictlyWithinOneLsbAndCentreOnZero)
{
    struct Case {
        uint32_t bits;
        double d;
    };
    const Case cases[] = {
        {0, -1.0 + 0x1p-16},          // both halves 0
        {0xffffffffu, 1.0 - 0x1p-16}, // both at their top
        {0x0000ffffu, 0.0},           // one at the top, one at the bottom
        {0xffff0000u, 0.0},
        {0x80008000u, 0x1p-16},       // both in the middle
    };
    for (const Case& c : cases)
        EXPECT_EQ(DitherValue(c.bits), c.d) << std::hex << c.bits;
    // A pair's hash: the even sample takes its low half, the odd one its high.
    const uint64_t key = DitherKey(3, 1);
    const uint64_t pair = DitherPairBits(key, 500);
    EXPECT_EQ(Dither(key, 1000), DitherValue(static_cast<uint32_t>(pair)));
    EXPECT_EQ(Dither(key, 1001), DitherValue(static_cast<uint32_t>(pair >> 32)));
}

// A million values: the triangle's mean 0, variance 1/6 LSB^2, three quarters
// within half an LSB, none at or beyond 1 LSB.
TEST(Dither, IsTriangularOfTwoLsbPeakToPeak)
{
    const uint64_t key = DitherKey(1, 0);
    constexpr int kCount = 1000000;
    double sum = 0.0;
    double squares = 0.0;
    int within = 0;
    double largest = 0.0;
    for (int i = 0; i < kCount; ++i) {
        const double d = Dither(key, static_cast<uint64_t>(i));
        sum += d;
        squares += d * d;
        within += std::fabs(d) < 0.5;
        largest = std::max(largest, std::fabs(d));
    }
    EXPECT_NEAR(sum / kCount, 0.0, 0.002);
    EXPECT_NEAR(squares / kCount, 1.0 / 6.0, 0.002);
    EXPECT_NEAR(static_cast<double>(within) / kCount, 0.75, 0.002);
    EXPECT_LT(largest, 1.0);
    EXPECT_GT(largest, 0.99);
}

// The samples of a channel at amplitude 0 are the rounded dither alone.
std::vector<int16_t> DitherOnly(uint64_t seed, uint32_t channel, uint64_t index, const std::vector<int32_t>& blocks)
{
    std::vector<int16_t> out;
    double time = 0.0;
    for (int32_t h : blocks) {
        std::vector<int16_t> block(static_cast<size_t>(h));
        const ChannelFinish finish{.amplitude = 0.0, .dither = true, .seed = seed, .channel = channel, .index = index};
        FillFinishedChannel(block.data(), WaveSine, 997, finish, 2 * h, time);
        out.insert(out.end(), block.begin(), block.end());
        index += static_cast<uint64_t>(h);
    }
    return out;
}

TEST(Dither, FollowsTheSamplesIndexWhateverTheBlockSplit)
{
    const std::vector<int16_t> whole = DitherOnly(7, 0, 0, {40000});
    EXPECT_EQ(DitherOnly(7, 0, 0, {1, 7, 8, 9, 16383, 23592}), whole);
    EXPECT_EQ(DitherOnly(7, 0, 0, {16384, 16384, 7232}), whole);
    // From the middle of the run on, the same as the whole run's tail.
    const std::vector<int16_t> tail = DitherOnly(7, 0, 12345, {40000 - 12345});
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 12345));
    // Another seed, the other channel: other noise.
    EXPECT_NE(DitherOnly(8, 0, 0, {40000}), whole);
    EXPECT_NE(DitherOnly(7, 1, 0, {40000}), whole);
    // Dither alone rounds to -1, 0 or +1, and not always to 0.
    int nonzero = 0;
    for (int16_t s : whole) {
        ASSERT_LE(std::abs(s), 1);
        nonzero += s != 0;
    }
    EXPECT_NEAR(nonzero / 40000.0, 0.25, 0.01); // |d| > 1/2: a quarter of the triangle
}

TEST(Dither, LeavesAChannelThatIsOffSilent)
{
    std::vector<int16_t> block(4096, int16_t{0x5a5a});
    double time = 0.25;
    const ChannelFinish finish{.amplitude = 32767.0, .dither = true, .seed = 1, .channel = 0, .index = 0};
    FillFinishedChannel(block.data(), WaveOff, 997, finish, 8192, time);
    for (int16_t s : block)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(time, 0.0);
}

// The fast kernel takes levels and the dither itself and agrees with the plain
// rules on every sample, from the start of a run and an hour into it, for
// every waveform, from full scale to the bottom of the range; a whole
// amplitude with the dither too.
struct KernelCase {
    double amplitude;
    bool dither;
};

TEST(FastKernel, AgreesWithThePlainRulesOnLevelsAndDither)
{
    const KernelCase cases[] = {
        {LevelPeak(0.0), false},   {LevelPeak(0.0), true},     {LevelPeak(-0.01), false},
        {LevelPeak(-6.02), true},  {LevelPeak(-20.0), false},  {LevelPeak(-20.0), true},
        {LevelPeak(-80.0), false}, {LevelPeak(-90.0), true},   {LevelPeak(-120.0), true},
        {16384.0, true},           {32767.0, true},            {LevelPeak(-3.01), false},
    };
    const int32_t codes[] = {WaveSine, WaveSquare, WaveTriangle, WaveRisingRamp, WaveFallingRamp};
    const int32_t frequencies[] = {997, 1, 12000, 22000};
    const double starts[] = {0.0, 3600.0000208333333};
    constexpr int32_t kValues = 2 * 16384;
    int64_t mismatches = 0;
    for (const KernelCase& c : cases)
        for (int32_t code : codes)
            for (int32_t f : frequencies)
                for (double start : starts) {
                    double tPlain = start;
                    double tFast = start;
                    uint64_t index = start == 0.0 ? 0 : 172800001;
                    for (int block = 0; block < 2; ++block) {
                        const ChannelFinish finish{.amplitude = c.amplitude, .dither = c.dither, .seed = 99,
                                                   .channel = 1, .index = index};
                        std::vector<int16_t> plain(kValues / 2);
                        std::vector<int16_t> fast(kValues / 2);
                        ReferenceFillFinishedChannel(plain.data(), code, f, finish, kValues, tPlain);
#if TONOLAD_FAST_KERNEL
                        ASSERT_TRUE(FastFillFinishedChannel(fast.data(), code, f, finish, kValues, tFast, 48000))
                            << "the kernel declined code " << code << " at " << f << " Hz";
#else
                        FillFinishedChannel(fast.data(), code, f, finish, kValues, tFast);
#endif
                        for (size_t k = 0; k < plain.size(); ++k)
                            if (plain[k] != fast[k] && ++mismatches <= 5)
                                ADD_FAILURE() << "code " << code << ", " << f << " Hz, A " << c.amplitude
                                              << (c.dither ? " dithered" : "") << ", T " << start << ", block "
                                              << block << ", sample " << k << ": plain " << plain[k] << ", fast "
                                              << fast[k];
                        ASSERT_EQ(std::memcmp(&tPlain, &tFast, sizeof tPlain), 0);
                        index += kValues / 2;
                    }
                }
    EXPECT_EQ(mismatches, 0);
}

// The square's dithered value ±A + d is a single sum; in doubles it is
// exact for whole amplitudes and for nearly every level, and the kernel then
// rounds it unchecked. Here it is not: A = 16383.75 + 2^-39 and d = 0.75 sum
// to 16384.5 + 2^-39, which a double (spacing 2^-38 above 16384) rounds onto
// the tie 16384.5 and then to the even 16384, while the rule gives 16385.
TEST(FastKernel, SquaresDitheredSumIsRoundedAsTheRuleRoundsIt)
{
    const double amplitude = 16383.75 + 0x1p-39;
    ASSERT_EQ(std::llrint(amplitude + 0.75), 16384) << "the double sum no longer lands on the tie";
    const uint64_t key = DitherKey(3, 0);
    uint64_t hit = 5;
    while (Dither(key, hit) != 0.75)
        ASSERT_LT(++hit, uint64_t{1} << 26) << "no sample of seed 3 has the dither 0.75";
    // Sample 5 of a 1 Hz square from the start: well inside its upper half (+A).
    const ChannelFinish finish{.amplitude = amplitude, .dither = true, .seed = 3, .channel = 0, .index = hit - 5};
    std::vector<int16_t> plain(64);
    std::vector<int16_t> fast(64);
    double tPlain = 0.0;
    double tFast = 0.0;
    ReferenceFillFinishedChannel(plain.data(), WaveSquare, 1, finish, 128, tPlain);
    ASSERT_EQ(plain[5], 16385);
#if TONOLAD_FAST_KERNEL
    ASSERT_TRUE(FastFillFinishedChannel(fast.data(), WaveSquare, 1, finish, 128, tFast, 48000));
#else
    FillFinishedChannel(fast.data(), WaveSquare, 1, finish, 128, tFast);
#endif
    EXPECT_EQ(plain, fast);
}

// Near a rounding boundary the kernel hands samples to a second look or the
// plain rules. Far into a run (four months, where the band of doubt is
// wider) and with the dither moving the boundary from sample to
// sample, some samples take that path: they too agree with the plain rules.
TEST(FastKernel, SamplesInDoubtTakeThePlainRulesWithTheirDither)
{
#if TONOLAD_FAST_KERNEL
    const double amplitudes[] = {32767.0, LevelPeak(-0.01), LevelPeak(-80.0)};
    int64_t inDoubt = 0;
    for (double a : amplitudes) {
        for (int32_t code : {WaveSine, WaveSquare, WaveTriangle, WaveRisingRamp}) {
            const double start = 1.0e7;
            double tPlain = start;
            double tFast = start;
            const ChannelFinish finish{.amplitude = a, .dither = true, .seed = 5, .channel = 0, .index = 1ULL << 40};
            std::vector<int16_t> plain(16384);
            std::vector<int16_t> fast(16384);
            FastFillStats stats;
            ReferenceFillFinishedChannel(plain.data(), code, 21997, finish, 32768, tPlain);
            ASSERT_TRUE(FastFillFinishedChannel(fast.data(), code, 21997, finish, 32768, tFast, 48000, &stats));
            EXPECT_EQ(plain, fast) << "code " << code << ", A " << a;
            inDoubt += stats.settled + stats.fallbacks;
        }
    }
    EXPECT_GT(inDoubt, 0) << "no sample was in doubt: the case does not reach the path it is about";
#else
    GTEST_SKIP() << "the fast kernel is off in this build";
#endif
}

} // namespace
} // namespace tonolad
