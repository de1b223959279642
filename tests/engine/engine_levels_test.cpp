// Levels in decibels and volts: a value typed in any unit, through a
// calibration, to dBFS and back, against the units' published figures
// (0 dBu = 0.7746 V, +4 dBu = 1.2277 V, -10 dBV = 0.3162 V, a 1 Vrms sine is
// 2.8284 Vpp) to 0.001 dB; what is refused; the waveforms' RMS against a sine
// of the same peak, measured on their samples.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/buffer_stream.h"
#include "engine/levels.h"
#include "engine/parameter_block.h"
#include "synth/reference_rules.h"
#include "synth/fill_channel.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

struct Conversion {
    const char* typed;
    std::optional<double> calibration; // the full-scale sine's Vrms
    double dbfs;                       // what it is
    LevelUnit unit;                    // the unit it is typed in
};

const Conversion kConversions[] = {
    {"-20dBFS", std::nullopt, -20.0, LevelUnit::Dbfs},
    {"-20.004 dBFS", std::nullopt, -20.0, LevelUnit::Dbfs}, // the 0.01 dB step
    {"0 dbfs", 1.0, 0.0, LevelUnit::Dbfs},
    {"-10dBV", 1.0, -10.0, LevelUnit::Dbv},                  // a 1 V calibration: dBFS are dBV
    {"-10dBV", 0.5, -3.9794, LevelUnit::Dbv},               // 0.3162 V against 0.5 V
    {"0dBu", 1.0, -2.2185, LevelUnit::Dbu},                  // 0.7746 V against 1 V
    {"+4dBu", 1.228, -0.0025, LevelUnit::Dbu},               // 1.2277 V against 1.228 V
    {"0.775V", 1.0, -2.2140, LevelUnit::Vrms},
    {"775 mV", 1.0, -2.2140, LevelUnit::Vrms},
    {"0,775 V", 1.0, -2.2140, LevelUnit::Vrms},              // a decimal comma
    {"2Vpp", 1.0, -3.0103, LevelUnit::Vpp},                  // 0.7071 Vrms
    {"2.8284 Vpp", 1.0, 0.0, LevelUnit::Vpp},
    {"1.5 mVpp", 0.775, -63.2951, LevelUnit::Vpp},
    {"0.5 Vrms", 2.0, -12.0412, LevelUnit::Vrms},
};

TEST(Levels, ConvertThroughTheCalibrationAndBack)
{
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.typed);
        const std::optional<LevelValue> level = ParseLevel(c.typed);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->unit, c.unit);
        const std::optional<double> dbfs = ToDbfs(*level, c.calibration);
        ASSERT_TRUE(dbfs);
        EXPECT_NEAR(*dbfs, c.dbfs, 0.001);
        if (c.calibration) { // and back to the unit it was typed in
            EXPECT_NEAR(FromDbfs(*dbfs, c.unit, *c.calibration), level->value, std::fabs(level->value) * 1e-9 + 1e-9);
        }
    }
}

// One level in every unit: -20 dBFS through a 1.228 V calibration.
TEST(Levels, ShowOneLevelInEveryUnit)
{
    const double cal = 1.228;
    EXPECT_NEAR(FromDbfs(-20.0, LevelUnit::Vrms, cal), 0.1228, 1e-9);
    EXPECT_NEAR(FromDbfs(-20.0, LevelUnit::Vpp, cal), 0.34733, 1e-5);
    EXPECT_NEAR(FromDbfs(-20.0, LevelUnit::Dbv, cal), -18.2164, 0.001);
    EXPECT_NEAR(FromDbfs(-20.0, LevelUnit::Dbu, cal), -15.9979, 0.001);
    EXPECT_NEAR(FromDbfs(-20.0, LevelUnit::Percent, cal), 10.0, 1e-9);
    // "775 mV" typed where dBu is shown reads 0.00 dBu.
    const std::optional<double> dbfs = ToDbfs(*ParseLevel("775 mV"), cal);
    ASSERT_TRUE(dbfs);
    EXPECT_EQ(LevelText(FromDbfs(*dbfs, LevelUnit::Dbu, cal), LevelUnit::Dbu), "+0.00 dBu");
    EXPECT_EQ(LevelText(-20.0, LevelUnit::Dbfs), "-20.00 dBFS");
}

TEST(Levels, RefuseWhatIsNoLevel)
{
    for (const char* text : {"", "dBFS", "20", "-20 dB", "--3dBu", "+-3dBu", "3 dBZ", "1e999 V", "nan V", "1 2 V",
                             "0x10 V"})
        EXPECT_FALSE(ParseLevel(text)) << "'" << text << "'";
    // A bare number takes the unit of the field it is typed in.
    const std::optional<LevelValue> bare = ParseLevel("-6", LevelUnit::Dbu);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->unit, LevelUnit::Dbu);
    // Volts need a calibration and a voltage above 0; a percent is no level.
    EXPECT_FALSE(ToDbfs(*ParseLevel("+4dBu"), std::nullopt));
    EXPECT_FALSE(ToDbfs(*ParseLevel("0 V"), 1.0));
    EXPECT_FALSE(ToDbfs(*ParseLevel("-1 V"), 1.0));
    EXPECT_FALSE(ToDbfs(*ParseLevel("50%"), 1.0));
}

TEST(Levels, RangeIsZeroToMinus120Dbfs)
{
    EXPECT_EQ(LevelInRange(0.0), 0.0);
    EXPECT_EQ(LevelInRange(-120.0), -120.0);
    EXPECT_EQ(LevelInRange(1e-12), 0.0); // 0.775 V through a 0.775 V calibration
    EXPECT_FALSE(LevelInRange(0.01));
    EXPECT_FALSE(LevelInRange(-120.01));
    EXPECT_FALSE(LevelInRange(std::nan("")));
    // The % field's nearest whole percent.
    EXPECT_EQ(LevelPercent(0.0), 100);
    EXPECT_EQ(LevelPercent(-6.02), 50);
    EXPECT_EQ(LevelPercent(-40.0), 1);
    EXPECT_EQ(LevelPercent(-80.0), 0);
}

// The RMS of a second of each waveform against a sine of the same peak, at
// 10 Hz, where 4800 samples a period leave the continuous figures.
TEST(Levels, WaveformsRmsAgainstASineOfTheSamePeak)
{
    const auto rms = [](int32_t code) {
        std::vector<int16_t> block(48000);
        double time = 0.0;
        FillChannel(block.data(), code, 10, 30000, 96000, time);
        double sum = 0.0;
        for (int16_t s : block)
            sum += static_cast<double>(s) * s;
        return std::sqrt(sum / static_cast<double>(block.size()));
    };
    const double sine = rms(WaveSine);
    for (int32_t code : {WaveSine, WaveSquare, WaveTriangle, WaveRisingRamp, WaveFallingRamp})
        EXPECT_NEAR(20.0 * std::log10(rms(code) / sine), WaveRmsOffsetDb(code), 0.01) << "code " << code;
    EXPECT_NEAR(WaveRmsOffsetDb(WaveSquare), 3.01, 0.005);
    EXPECT_NEAR(WaveRmsOffsetDb(WaveTriangle), -1.76, 0.005);
}

// The amplitude sweep plays channel 1 in percent over a level set on it, and
// clears nothing: once the sweep stops the level plays again. Channel 2's
// level is no business of the sweep.
TEST(Levels, AmplitudeSweepPlaysPercentAndLeavesTheLevel)
{
    Params().Reset();
    Params().Locked([](ParameterBlock& b) {
        SetProgramStreamFormat(b);
        b.OutWave1 = b.OutWave2 = WaveSquare;
        b.Freq1 = b.Freq2 = 1000;
        b.Amp1 = b.Amp2 = 3277; // 10 %
        b.Fine1 = b.Fine2 = true;
        b.Peak1 = b.Peak2 = reference::LevelPeak(-40.0); // 327.67
        b.AmpSweep = true;
        b.SweepOn = true;
    });
    constexpr int32_t kValues = 2 * 64;
    std::vector<int16_t> out(kValues), scratch1(kValues / 2), scratch2(kValues / 2);
    SynthesiseBuffer(out.data(), scratch1.data(), scratch2.data(), kValues, kProgramSampleRate);
    EXPECT_EQ(out[0], 3277);  // channel 1: the sweep's percent
    EXPECT_EQ(out[1], 328);   // channel 2: its level
    Params().Locked([](ParameterBlock& b) { b.SweepOn = false; });
    SynthesiseBuffer(out.data(), scratch1.data(), scratch2.data(), kValues, kProgramSampleRate);
    EXPECT_EQ(out[0], 328);   // the level again
    const ParameterBlock b = Params().Copy();
    EXPECT_TRUE(b.Fine1);
    EXPECT_EQ(b.Frame, 2u * kValues / 2); // the dither's counter went on
    Params().Reset();
}

} // namespace
} // namespace tonolad
