// Turning the controls into the generated values: which channels sound, with
// what, where their times start, and what stands when the phase cannot be used.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/derive_parameters.h"
#include "engine/errors.h"
#include "engine/parameter_block.h"
#include "support/program_setup.h"

namespace tonolad {
namespace {

class DeriveParametersTest : public ::testing::Test {
protected:
    // The built-in settings: channel 1 sine at 1000 Hz 50 %, channel 2
    // triangle at 440 Hz 25 %, both on, phase 90.
    void SetUp() override { controls = testing::ProgramSetup(); }
    void TearDown() override { Params().Reset(); }

    static void SetLinked(bool linked)
    {
        Params().Locked([&](ParameterBlock& b) { b.Linked = linked; });
    }

    // Times a derivation leaves behind are easy to recognise when they were
    // something else before.
    static void SetTimes(double t1, double t2)
    {
        Params().Locked([&](ParameterBlock& b) {
            b.Time1 = t1;
            b.Time2 = t2;
        });
    }

    static void ExpectError(ControlsState& c, const std::string& message)
    {
        try {
            DeriveParameters(c);
            ADD_FAILURE() << "no error, expected \"" << message << "\"";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }

    ControlsState controls;
};

TEST_F(DeriveParametersTest, IndependentChannelsTakeTheirOwnControls)
{
    SetTimes(3.0, 4.0);
    DeriveParameters(controls);
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.OutWave1, 1);
    EXPECT_EQ(b.OutWave2, 3);
    EXPECT_EQ(b.Freq1, 1000);
    EXPECT_EQ(b.BaseFreq1, 1000);
    EXPECT_EQ(b.Freq2, 440);
    EXPECT_EQ(b.Amp1, 16384);
    EXPECT_EQ(b.BaseAmp1, 16384);
    EXPECT_EQ(b.Amp2, 8192);
    EXPECT_EQ(b.Time1, 0.0);
    EXPECT_EQ(b.Time2, 0.0); // whatever the phase says
}

TEST_F(DeriveParametersTest, AmplitudesInRawUnits)
{
    struct Case {
        int32_t percent;
        int32_t raw;
    } cases[] = {{0, 0}, {1, 328}, {25, 8192}, {50, 16384}, {100, 32767}};
    for (const Case& c : cases) {
        controls.channel1.amplitudePercent = c.percent;
        controls.channel2.amplitudePercent = c.percent;
        DeriveParameters(controls);
        const ParameterBlock b = Params().Copy();
        EXPECT_EQ(b.Amp1, c.raw) << c.percent << " %";
        EXPECT_EQ(b.Amp2, c.raw) << c.percent << " %";
    }
}

TEST_F(DeriveParametersTest, FrequencyTextsNeverFail)
{
    struct Case {
        const char* text;
        int32_t frequency;
    } cases[] = {
        {"1000Hz", 1000}, {"Hz", 0},   {"$3E8", 1000}, {"123456789", 12345678}, // the first 8 characters
        {"-20a", 20},     {"-20", -20}, {"", 0},        {"  22000", 22000},
    };
    for (const Case& c : cases) {
        controls.channel1.frequencyText = c.text;
        controls.channel2.frequencyText = c.text;
        DeriveParameters(controls);
        const ParameterBlock b = Params().Copy();
        EXPECT_EQ(b.Freq1, c.frequency) << "'" << c.text << "'";
        EXPECT_EQ(b.BaseFreq1, c.frequency) << "'" << c.text << "'";
        EXPECT_EQ(b.Freq2, c.frequency) << "'" << c.text << "'";
    }
}

TEST_F(DeriveParametersTest, ChannelSwitches)
{
    struct Case {
        bool box1, box2;
        int32_t out1, out2;
    } cases[] = {{true, true, 1, 3}, {false, true, 1, 0}, {true, false, 0, 3}, {false, false, 0, 0}};
    for (const Case& c : cases) {
        controls.channel2.on = c.box1;
        controls.channel1.on = c.box2;
        DeriveParameters(controls);
        const ParameterBlock b = Params().Copy();
        EXPECT_EQ(b.OutWave1, c.out1) << c.box1 << c.box2;
        EXPECT_EQ(b.OutWave2, c.out2) << c.box1 << c.box2;
    }
}

TEST_F(DeriveParametersTest, LinkedModeCopiesChannelOneWithThePhaseOffset)
{
    SetLinked(true);
    DeriveParameters(controls);
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.OutWave1, 1);
    EXPECT_EQ(b.OutWave2, 1);
    EXPECT_EQ(b.Freq2, 1000);
    EXPECT_EQ(b.Amp2, 16384);
    EXPECT_EQ(b.Time1, 0.0);
    EXPECT_EQ(b.Time2, 0.00075); // 270 / 360 / 1000: 36 samples at 48000 per second
}

TEST_F(DeriveParametersTest, LinkedOffsets)
{
    SetLinked(true);
    struct Case {
        const char* phase;
        const char* frequency;
        double time2;
    } cases[] = {
        {"0", "1000", 0.001},     // a whole period: the same phase as 360
        {"360", "1000", 0.0},
        {"180", "500", 0.001},
        {"450", "1000", -0.00025}, // beyond a turn: a negative time
        {"-90", "1000", 0.00125},
        {"1", "15", 0.066481481481481475}, // 359/5400 rounded once, from extended precision
        {"$5A", "1000", 0.00075},
        {"90", "-1000", -0.00075},
    };
    for (const Case& c : cases) {
        controls.phaseText = c.phase;
        controls.channel1.frequencyText = c.frequency;
        DeriveParameters(controls);
        EXPECT_EQ(Params().Copy().Time2, c.time2) << c.phase << " degrees at " << c.frequency << " Hz";
    }
}

TEST_F(DeriveParametersTest, LinkedWithChannelTwoOffKeepsItsOwnValuesButTheOffset)
{
    SetLinked(true);
    controls.channel2.on = false;
    DeriveParameters(controls);
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.OutWave2, 0);
    EXPECT_EQ(b.Freq2, 440);
    EXPECT_EQ(b.Amp2, 8192);
    EXPECT_EQ(b.Time2, 0.00075);
}

TEST_F(DeriveParametersTest, LinkedModeSwitchesChannelOneOn)
{
    SetLinked(true);
    controls.channel1.on = false;
    int switched = 0;
    DeriveParameters(controls, [&] {
        ++switched;
        // The window's handler applies the controls all over again from here;
        // the block must not be locked while it does.
        ControlsState inner = controls;
        DeriveParameters(inner, [&] { ++switched; });
    });
    EXPECT_EQ(switched, 1);
    EXPECT_TRUE(controls.channel1.on);
    EXPECT_EQ(Params().Copy().OutWave1, 1);

    // Already on, or not linked: nothing is switched.
    DeriveParameters(controls, [&] { ++switched; });
    SetLinked(false);
    controls.channel1.on = false;
    DeriveParameters(controls, [&] { ++switched; });
    EXPECT_EQ(switched, 1);
    EXPECT_FALSE(controls.channel1.on);
    EXPECT_EQ(Params().Copy().OutWave1, 0);
}

TEST_F(DeriveParametersTest, ABadPhaseFailsAfterEverythingElseWasSet)
{
    for (bool linked : {false, true}) {
        for (const char* phase : {"", "90 ", "9O", "1.5", "-", "90°"}) {
            SetLinked(linked);
            SetTimes(3.0, 4.0);
            Params().Locked([](ParameterBlock& b) {
                b.Freq1 = b.Freq2 = b.Amp1 = b.Amp2 = b.OutWave1 = b.OutWave2 = 77;
            });
            controls.phaseText = phase;
            const uint64_t epoch = Params().Copy().TimeEpoch;
            ExpectError(controls, "'" + std::string(phase).substr(0, 8) + "' is not a valid integer value");
            const ParameterBlock b = Params().Copy();
            EXPECT_EQ(b.OutWave1, 1) << phase;
            EXPECT_EQ(b.OutWave2, linked ? 1 : 3) << phase;
            EXPECT_EQ(b.Freq1, 1000) << phase;
            EXPECT_EQ(b.Freq2, linked ? 1000 : 440) << phase;
            EXPECT_EQ(b.Amp1, 16384) << phase;
            EXPECT_EQ(b.Amp2, linked ? 16384 : 8192) << phase;
            EXPECT_EQ(b.Time1, 0.0) << phase;
            EXPECT_EQ(b.Time2, 4.0) << phase;
            EXPECT_GT(b.TimeEpoch, epoch) << phase; // Time1 was written
        }
    }
}

TEST_F(DeriveParametersTest, PhaseIsReadFromItsFirstEightCharacters)
{
    SetLinked(true);
    controls.phaseText = "00000090x"; // the "x" is cut off
    DeriveParameters(controls);
    EXPECT_EQ(Params().Copy().Time2, 0.00075);
}

TEST_F(DeriveParametersTest, LinkedWithoutFrequencyCannotDivide)
{
    SetLinked(true);
    struct Case {
        const char* frequency;
        const char* phase;
        const char* message;
    } cases[] = {
        {"0", "90", kDivisionByZero},
        {"Hz", "90", kDivisionByZero},
        {"0", "360", kInvalidOperation}, // zero by zero
        {"0", "$168", kInvalidOperation},
    };
    for (const Case& c : cases) {
        SetTimes(3.0, 4.0);
        controls.channel1.frequencyText = c.frequency;
        controls.phaseText = c.phase;
        ExpectError(controls, c.message);
        const ParameterBlock b = Params().Copy();
        EXPECT_EQ(b.Freq1, 0);
        EXPECT_EQ(b.OutWave2, 1);
        EXPECT_EQ(b.Time1, 0.0);
        EXPECT_EQ(b.Time2, 4.0);
    }
    // Independent mode does not divide at all.
    SetLinked(false);
    controls.channel1.frequencyText = "0";
    controls.phaseText = "360";
    EXPECT_NO_THROW(DeriveParameters(controls));
    EXPECT_EQ(Params().Copy().Time2, 0.0);
}

// The worker writes back the times of the block it was synthesising; a
// derivation in between must win.
TEST_F(DeriveParametersTest, NewStartTimesSurviveTheWorkersWriteBack)
{
    SetLinked(true);
    const BufferParams taken = Params().TakeForBuffer();
    DeriveParameters(controls);
    Params().StoreTimes(taken.TimeEpoch, 5.0, 6.0);
    ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.Time1, 0.0);
    EXPECT_EQ(b.Time2, 0.00075);

    // Also after a failed derivation, which still set Time1.
    const BufferParams again = Params().TakeForBuffer();
    SetTimes(3.0, 4.0); // as if a block had advanced them (writes by the test itself)
    controls.phaseText = "x";
    EXPECT_THROW(DeriveParameters(controls), Error);
    Params().StoreTimes(again.TimeEpoch, 5.0, 6.0);
    b = Params().Copy();
    EXPECT_EQ(b.Time1, 0.0);
    EXPECT_EQ(b.Time2, 4.0);

    // A write-back of a buffer taken after the derivation goes through.
    const BufferParams later = Params().TakeForBuffer();
    Params().StoreTimes(later.TimeEpoch, 5.0, 6.0);
    b = Params().Copy();
    EXPECT_EQ(b.Time1, 5.0);
    EXPECT_EQ(b.Time2, 6.0);
}

// A worker takes buffers and writes their times back while the window derives
// again and again. Every buffer it takes must carry one derivation whole: the
// two channels' times always differ by one of the offsets the phases give, never
// by a fresh Time1 beside an old Time2.
TEST_F(DeriveParametersTest, TheWorkerSeesEachDerivationWhole)
{
    SetLinked(true);
    DeriveParameters(controls);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> buffers{0};
    std::thread worker([&] {
        while (!stop.load()) {
            const BufferParams p = Params().TakeForBuffer();
            const double gap = p.Time2 - p.Time1;
            if (std::fabs(gap - 0.00075) > 1e-9 && std::fabs(gap - 0.0005) > 1e-9)
                torn.fetch_add(1);
            Params().StoreTimes(p.TimeEpoch, p.Time1 + 0.3413333333333333, p.Time2 + 0.3413333333333333);
            buffers.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        controls.phaseText = i % 2 ? "90" : "180";
        DeriveParameters(controls);
        // Let the worker advance the fresh times, so that a derivation that
        // arrived in pieces would pair a new Time1 with an advanced Time2.
        const int seen = buffers.load();
        while (buffers.load() < seen + 2)
            std::this_thread::yield();
    }
    stop.store(true);
    worker.join();
    EXPECT_EQ(torn.load(), 0) << "of " << buffers.load() << " buffers";
}

} // namespace
} // namespace tonolad
