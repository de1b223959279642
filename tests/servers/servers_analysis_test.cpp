// The analysis the tests against real sound servers rely on, held to signals
// made here from the generator's own waveforms: a fault in it would let a
// broken stream pass as a good one, or fail a good one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/tone_analysis.h"
#include "synth/fill_channel.h"
#include "synth/wave_codes.h"

namespace tonolad::servers {
namespace {

// Also used as a frame count: kRate frames are one second, and one millisecond is 48 frames.
constexpr int kRate = 48000;

// `frames` frames of the generator's waveform on one channel, `other` on the other.
std::vector<int16_t> Channel(int32_t wave, int32_t hz, int32_t amp, size_t frames)
{
    // The size goes to FillChannel in bytes, two per 16-bit sample: 48000 frames are passed as
    // 96000. The time starts at 0 on each call, so every waveform made here begins at the start of
    // its period.
    std::vector<int16_t> out(frames);
    double time = 0.0;
    FillChannel(out.data(), wave, hz, amp, static_cast<int32_t>(2 * frames), time, kRate);
    return out;
}

// Interleaves the channels: frame i lies at 2i and 2i + 1. The left channel sets the length; a
// shorter right one is filled up with zeros, so `{}` gives a silent second channel, and a longer
// one is cut.
Samples Stereo(const std::vector<int16_t>& left, const std::vector<int16_t>& right)
{
    Samples s(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        s[2 * i] = left[i];
        s[2 * i + 1] = i < right.size() ? right[i] : 0;
    }
    return s;
}

// The range is not checked: from + frames must not exceed the frames in `s`.
void Silence(Samples& s, int channel, size_t from, size_t frames)
{
    for (size_t i = from; i < from + frames; ++i)
        s[2 * i + static_cast<size_t>(channel)] = 0;
}

// Each part keeps its own phase, so a tone made by Channel starts afresh at the joint.
std::vector<int16_t> Concat(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ToneAnalysis, FrequencyOfEveryWaveformOnEachChannel)
{
    struct Case {
        int32_t wave;
        int32_t hz;
    };
    const Case cases[] = {{WaveSine, 1000},    {WaveTriangle, 440},  {WaveSquare, 1500}, {WaveRisingRamp, 50},
                          {WaveFallingRamp, 12000}, {WaveSine, 20},       {WaveSquare, 7},    {WaveSine, 15000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wave " << c.wave << " at " << c.hz << " Hz");
        // The other channel carries another tone, which must not leak into the count.
        const Samples s = Stereo(Channel(c.wave, c.hz, 16384, kRate), Channel(WaveSine, 997, 30000, kRate));
        // The tolerance is relative, a thousandth of the frequency: 0.02 Hz at 20 Hz, 15 Hz at
        // 15000 Hz.
        EXPECT_NEAR(Frequency(s, 0, 0, kRate, kRate), c.hz, 0.001 * c.hz);
        EXPECT_NEAR(Frequency(s, 1, 0, kRate, kRate), 997.0, 0.5);
    }
}

TEST(ToneAnalysis, FrequencyIgnoresRippleAroundZeroAndSilence)
{
    // A 1000 Hz sine with a ±40 alternating ripple: near each zero the ripple
    // crosses zero several times, but one period is still one crossing.
    std::vector<int16_t> left = Channel(WaveSine, 1000, 8000, kRate);
    // The peak stays near 8040, well inside 16 bits.
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = static_cast<int16_t>(left[i] + (i % 2 ? 40 : -40));
    const Samples s = Stereo(left, std::vector<int16_t>(kRate, 0));
    EXPECT_NEAR(Frequency(s, 0, 0, kRate, kRate), 1000.0, 1.0);
    EXPECT_EQ(Frequency(s, 1, 0, kRate, kRate), 0.0) << "silence has no frequency";
}

TEST(ToneAnalysis, ToneShareSeparatesAPureToneFromAMixture)
{
    const size_t n = kRate;
    const auto sine = Channel(WaveSine, 1000, 16000, n);
    const auto other = Channel(WaveSine, 440, 16000, n);
    std::vector<int16_t> mix(n);
    // The sum is taken as int and halved before narrowing, so two peaks of 16000 cannot overflow.
    // Both tones end up equally strong, hence a share of one half for each.
    for (size_t i = 0; i < n; ++i)
        mix[i] = static_cast<int16_t>((sine[i] + other[i]) / 2);
    const Samples s = Stereo(sine, mix);
    EXPECT_GT(ToneShare(s, 0, 0, n, 1000.0, kRate), 0.99);
    EXPECT_LT(ToneShare(s, 0, 0, n, 440.0, kRate), 0.01);
    EXPECT_NEAR(ToneShare(s, 1, 0, n, 1000.0, kRate), 0.5, 0.05) << "half the mixture's power";

    const Samples triangle = Stereo(Channel(WaveTriangle, 440, 8192, n), Channel(WaveSquare, 440, 8192, n));
    // The expected shares are the fundamental's part of the waveform's power: 96/π⁴, about 0.986,
    // for a triangle and 8/π², about 0.81, for a square. The rest lies in the odd harmonics.
    EXPECT_NEAR(ToneShare(triangle, 0, 0, n, 440.0, kRate), 0.986, 0.01);
    EXPECT_NEAR(ToneShare(triangle, 1, 0, n, 440.0, kRate), 0.81, 0.02);
}

TEST(ToneAnalysis, SilentRunsFromFiveMillisecondsOnPerChannel)
{
    Samples s = Stereo(Channel(WaveSine, 1000, 16384, kRate), Channel(WaveTriangle, 440, 8192, kRate));
    EXPECT_TRUE(SilentRuns(s, 0, 0, kRate).empty()) << "a tone's own zero crossings are no gap";
    EXPECT_TRUE(SilentRuns(s, 1, 0, kRate).empty());

    Silence(s, 0, 1000, kGapFrames - 1); // 4.98 ms: not a gap
    Silence(s, 0, 9000, kGapFrames);     // 5 ms: a gap
    Silence(s, 1, 20000, 4800);          // on the other channel only
    const auto left = SilentRuns(s, 0, 0, kRate);
    // Only the hole at 9000 counts; the one at 1000 is a frame too short, and the one at 20000
    // must not show on this channel.
    ASSERT_EQ(left.size(), 1u);
    // The hole may be a sample or two longer where the sine was near zero at its edges.
    EXPECT_NEAR(static_cast<double>(left[0].start), 9000.0, 2.0);
    EXPECT_NEAR(static_cast<double>(left[0].length), kGapFrames, 4.0);
    const auto right = SilentRuns(s, 1, 0, kRate);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_NEAR(static_cast<double>(right[0].length), 4800.0, 4.0);

    // A hole reaching the end of the range counts; one outside the range does not.
    EXPECT_EQ(SilentRuns(s, 0, 0, 9000 + kGapFrames).size(), 1u);
    // The range cuts the hole to 120 frames, 2.5 ms, which is below the minimum.
    EXPECT_EQ(SilentRuns(s, 0, 0, 9000 + kGapFrames / 2).size(), 0u);
    EXPECT_EQ(SilentRuns(s, 0, 9000 + kGapFrames, kRate).size(), 0u);
}

TEST(ToneAnalysis, SilenceThresholdIsInclusive)
{
    Samples s(2 * 1000, 0);
    for (size_t i = 0; i < 1000; ++i) {
        // Channel 0 swings between the two limits and is silent throughout. Channel 1 exceeds the
        // limit by one on odd frames only, so its silent frames stand alone and never form a run,
        // and its sound spans frames 1 to 999.
        s[2 * i] = static_cast<int16_t>(i % 2 ? kSilence : -kSilence);
        s[2 * i + 1] = static_cast<int16_t>(i % 2 ? kSilence + 1 : -kSilence);
    }
    EXPECT_EQ(SilentRuns(s, 0, 0, 1000).size(), 1u);
    EXPECT_EQ(SilentRuns(s, 1, 0, 1000).size(), 0u);
    EXPECT_FALSE(SoundSpan(s, 0).has_value());
    ASSERT_TRUE(SoundSpan(s, 1).has_value());
    EXPECT_EQ(SoundSpan(s, 1)->first, 1u);
    EXPECT_EQ(SoundSpan(s, 1)->last, 999u);
}

TEST(ToneAnalysis, SoundSpanSkipsLeadingAndTrailingSilence)
{
    const auto tone = Channel(WaveSquare, 100, 10000, 4800);
    // A square wave is loud from its first sample to its last, so the edges can be checked
    // exactly: 3000 and 7799.
    const Samples s = Stereo(Concat({std::vector<int16_t>(3000, 0), tone, std::vector<int16_t>(500, 0)}), {});
    const auto span = SoundSpan(s, 0);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->first, 3000u);
    EXPECT_EQ(span->last, 3000u + 4799u);
    EXPECT_FALSE(SoundSpan(s, 1).has_value());
    EXPECT_FALSE(SoundSpan(s, 0, span->last + 1).has_value());
}

TEST(ToneAnalysis, ToneChangeAcrossASilenceGivesTheGap)
{
    const size_t gap = 5520; // 115 ms
    const auto left = Concat({Channel(WaveSine, 1000, 16384, kRate / 2), std::vector<int16_t>(gap, 0),
                              Channel(WaveSine, 1500, 16384, kRate / 2)});
    const Samples s = Stereo(left, Channel(WaveTriangle, 440, 8192, left.size()));
    const auto change = FindToneChange(s, 0, 0, 1000, 1500, kRate);
    ASSERT_TRUE(change.has_value());
    EXPECT_NEAR(static_cast<double>(change->oldEnd), kRate / 2 - 1, 2.0);
    // The new tone begins at frame 24000 + 5520 = 29520 with a zero sample, so 29521 is the first
    // one heard.
    EXPECT_EQ(change->newStart, kRate / 2 + gap + 1) << "a sine starts at zero; its second sample is heard";
    // The gap counts the frames strictly between oldEnd and newStart. That zero sample adds one to
    // the 5520, about 0.02 ms, which the tolerance covers.
    EXPECT_NEAR(change->GapMs(kRate), 115.0, 0.1);

    EXPECT_FALSE(FindToneChange(s, 0, 0, 1000, 2000, kRate).has_value()) << "not the tone asked for";
    EXPECT_FALSE(FindToneChange(s, 0, 0, 1500, 1000, kRate).has_value()) << "the change goes the other way";
    // The search starts where the 1500 Hz tone does, so no 1000 Hz is left to change from.
    EXPECT_FALSE(FindToneChange(s, 0, kRate / 2 + gap, 1000, 1500, kRate).has_value()) << "before the search";
    EXPECT_FALSE(FindToneChange(s, 1, 0, 1000, 1500, kRate).has_value()) << "the other channel never changed";
}

TEST(ToneAnalysis, ToneChangeWithoutSilenceIsNoGap)
{
    // Half a second holds 500 whole periods of 1000 Hz, so the second sine takes over at a zero
    // crossing, without a jump.
    const auto left = Concat({Channel(WaveSine, 1000, 16384, kRate / 2), Channel(WaveSine, 1500, 16384, kRate / 2)});
    const Samples s = Stereo(left, {});
    const auto change = FindToneChange(s, 0, 0, 1000, 1500, kRate);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->newStart, change->oldEnd + 1);
    EXPECT_EQ(change->GapMs(kRate), 0.0);
    // With no silence to mark the joint, its place is only held to 480 frames, or 10 ms.
    EXPECT_NEAR(static_cast<double>(change->newStart), kRate / 2, kRate / 100);
}

TEST(ToneAnalysis, LevelOfAKnownSine)
{
    const Samples s = Stereo(Channel(WaveSine, 1000, 16384, kRate), Channel(WaveSquare, 1000, 8192, kRate));
    // At 48 samples a period the sine is sampled at its crest, so the peak can be held to 2. Its
    // rms is the peak over √2, about 11585, while a square's rms equals its peak.
    const Level sine = MeasureLevel(s, 0, 0, kRate);
    EXPECT_NEAR(sine.peak, 16384, 2);
    EXPECT_NEAR(sine.rms, 16384 / std::sqrt(2.0), 20.0);
    const Level square = MeasureLevel(s, 1, 0, kRate);
    EXPECT_NEAR(square.peak, 8192, 2);
    EXPECT_NEAR(square.rms, 8192, 20.0);
}

} // namespace
} // namespace tonolad::servers
