// The stream in another format: the % fields' raw 16-bit amplitudes and the
// levels read in the format's own full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/buffer_stream.h"
#include "engine/derive_parameters.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "engine/stream_format.h"
#include "synth/reference_rules.h"

namespace tonolad {
namespace {

const SampleFormat kWider[] = {SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};

// Every whole percent the % fields give is its own peak in the format, not
// the 16-bit value scaled (50 % is 16384 raw, whose scaled 24-bit value is
// 4194560, while 50 % of 8388607 is 4194304); at 16 bits the raw value itself.
TEST(StreamFormat, AWholePercentsRawAmplitudeIsThatPercentsPeakInTheFormat)
{
    for (int percent = 0; percent <= 100; ++percent) {
        const int32_t raw = PercentToRaw(percent);
        EXPECT_EQ(FormatAmplitude(SampleFormat::S16, raw), raw);
        for (const SampleFormat f : kWider)
            EXPECT_EQ(FormatAmplitude(f, raw), reference::PercentPeak(f, percent)) << percent << " % " << FormatName(f);
    }
    EXPECT_EQ(FormatAmplitude(SampleFormat::S24, PercentToRaw(50)), 4194304.0);
}

// The amplitude sweep's values between whole percents (and one above full
// scale, from a settings file) are the same part of the format's full scale.
TEST(StreamFormat, ARawAmplitudeBetweenPercentsIsTheSamePartOfFullScale)
{
    for (const int32_t raw : {1, 16385, 22936, 32766, 40000}) {
        ASSERT_NE(PercentToRaw(std::rint(raw * 100.0 / 32767.0)), raw) << raw << " is a whole percent";
        EXPECT_EQ(FormatAmplitude(SampleFormat::S24, raw), std::rint(raw * 8388607.0L / 32767.0L)) << raw;
        // Above full scale the 32-bit peak stays within 32 bits (the rounding clips the samples).
        EXPECT_EQ(FormatAmplitude(SampleFormat::S32, raw),
                  std::min(std::rint(raw * 2147483647.0L / 32767.0L), 2147483647.0L)) << raw;
        EXPECT_NEAR(FormatAmplitude(SampleFormat::F32, raw), raw / 32767.0, 1e-15) << raw;
    }
}

// A level's peak is made in the stream's format from its full scale, rounded
// once: -20 dBFS at 24 bits is 838860.7, not the 16-bit peak scaled.
TEST(StreamFormat, TheDerivationMakesALevelsPeakInTheStreamsFormat)
{
    struct Case {
        SampleFormat format;
        double peak; // FS * 10^(-20 / 20)
    };
    for (const Case c : {Case{SampleFormat::S16, 3276.7}, Case{SampleFormat::S24, 838860.7},
                         Case{SampleFormat::S32, 214748364.7}, Case{SampleFormat::F32, 0.1}}) {
        Params().Reset();
        Params().Locked([&](ParameterBlock& b) {
            SetStreamFormat(b, 96000, c.format);
            b.Wave1 = b.Wave2 = WaveSine;
        });
        ControlsState controls;
        controls.phaseText = "0";
        controls.channel1 = {.on = true, .frequencyText = "1000", .amplitudePercent = 10, .levelDbfs = -20.0};
        controls.channel2 = {.on = true, .frequencyText = "2000", .amplitudePercent = 10, .levelDbfs = {}};
        DeriveParameters(controls);
        const ParameterBlock b = Params().Copy();
        EXPECT_TRUE(b.Fine1);
        EXPECT_NEAR(b.Peak1, c.peak, c.peak * 1e-12) << FormatName(c.format);
        EXPECT_EQ(b.Peak1, reference::LevelPeak(c.format, -20.0));
        EXPECT_FALSE(b.Fine2);
        EXPECT_EQ(b.Amp2, 3277) << "the % field's raw value, whatever the format";
    }
    Params().Reset();
}

// A buffer's length in time is kept at every rate, to the nearest frame; and
// what a rate carries: 22000 Hz up to 48 kHz, 0.45 of the rate above.
TEST(StreamFormat, EveryRateHasABufferOf341MsAndItsHighestFrequency)
{
    struct Case {
        int32_t rate;
        int32_t frames;
        int32_t maxFrequency;
    };
    for (const Case c : {Case{44100, 15053, 22000}, Case{48000, 16384, 22000}, Case{88200, 30106, 39690},
                         Case{96000, 32768, 43200}, Case{176400, 60211, 79380}, Case{192000, 65536, 86400}}) {
        EXPECT_TRUE(IsStreamRate(c.rate));
        ParameterBlock b;
        SetStreamFormat(b, c.rate, SampleFormat::S24);
        EXPECT_EQ(b.BufferSize, 4 * c.frames) << c.rate;
        EXPECT_NEAR(static_cast<double>(c.frames) / c.rate, 16384.0 / 48000.0, 0.5 / c.rate) << c.rate;
        EXPECT_EQ(MaxFrequency(c.rate), c.maxFrequency) << c.rate;
        EXPECT_LT(c.maxFrequency, c.rate / 2) << "below the Nyquist frequency";
    }
    for (const int32_t rate : {0, 8000, 32000, 48001, 384000})
        EXPECT_FALSE(IsStreamRate(rate)) << rate;
    ParameterBlock b;
    SetProgramStreamFormat(b);
    EXPECT_EQ(b.SampleRate, 48000);
    EXPECT_EQ(b.BufferSize, 65536);
    EXPECT_EQ(b.Format, SampleFormat::S16);
}

} // namespace
} // namespace tonolad
