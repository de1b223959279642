// The sweep step by step as the worker takes it, and the panel helpers the
// window uses to read and show the sweep fields.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/number_texts.h"
#include "engine/sweep.h"

namespace tonolad {
namespace {

struct Played {
    int32_t value; // Freq1 or Amp1 after the step: what the next buffer plays
    int32_t bar;   // what the bar shows
};

std::vector<Played> Steps(ParameterBlock& b, int count)
{
    std::vector<Played> out;
    for (int i = 0; i < count; ++i) {
        const int32_t position = SweepStep(b);
        out.push_back({b.AmpSweep ? b.Amp1 : b.Freq1, ClampProgress(position)});
    }
    return out;
}

ParameterBlock FrequencySweep(int32_t from, int32_t to, double step)
{
    ParameterBlock b;
    b.SweepOn = true;
    b.SweepFreqFrom = from;
    b.SweepFreqTo = to;
    b.SweepFreqStep = step;
    SetChannel1ToSweepStart(b);
    return b;
}

ParameterBlock AmplitudeSweep(double from, double to, double step)
{
    ParameterBlock b;
    b.SweepOn = true;
    b.AmpSweep = true;
    b.SweepAmpFrom = from;
    b.SweepAmpTo = to;
    b.SweepAmpStep = step;
    SetChannel1ToSweepStart(b);
    return b;
}

void ExpectPlays(const std::vector<Played>& got, const std::vector<Played>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].value, want[i].value) << "step " << i + 1;
        EXPECT_EQ(got[i].bar, want[i].bar) << "step " << i + 1;
    }
}

TEST(FrequencySweep, GrowsByItsRatioAndWrapsPastTheEnd)
{
    ParameterBlock b = FrequencySweep(100, 1000, 0.5);
    EXPECT_EQ(b.Freq1, 100);
    // 225 * 0.5 = 112.5 rounds to 112, 337 * 0.5 = 168.5 to 168; the step to 1135
    // shows 100 (computed 115) and plays the start.
    ExpectPlays(Steps(b, 8), {{150, 6}, {225, 14}, {337, 26}, {505, 45}, {757, 73}, {100, 100}, {150, 6}, {225, 14}});
}

TEST(FrequencySweep, ReportsTheUnclampedPosition)
{
    ParameterBlock b = FrequencySweep(100, 1000, 0.5);
    std::vector<int32_t> positions;
    for (int i = 0; i < 6; ++i)
        positions.push_back(SweepStep(b));
    EXPECT_EQ(positions, (std::vector<int32_t>{6, 14, 26, 45, 73, 115}));
}

TEST(FrequencySweep, EdgeCases)
{
    struct Case {
        const char* name;
        int32_t from, to;
        double step;
        std::vector<Played> plays;
    } cases[] = {
        // 20 * 0.02 = 0.4 rounds to 0: the sweep stands still for good.
        {"StepRoundsToZero", 20, 1000, 0.02, {{20, 0}, {20, 0}, {20, 0}}},
        // Landing on the end plays the end; the next step wraps.
        {"LandsOnTheEnd", 100, 400, 1.0, {{200, 33}, {400, 100}, {100, 100}, {200, 33}}},
        // A start above the end: every step passes it, every buffer plays the start.
        {"StartAboveEnd", 1000, 100, 0.5, {{1000, 0}, {1000, 0}, {1000, 0}}},
        {"StartAboveEndStepZero", 1000, 100, 0.0, {{1000, 0}, {1000, 0}}},
        // A negative step moves down and never wraps.
        // 125 * -0.5 = -62.5 rounds to the even -62.
        {"NegativeStep", 1000, 2000, -0.5, {{500, 0}, {250, 0}, {125, 0}, {63, 0}, {31, 0}}},
        // No span to measure: the bar shows 100, and the value still moves and wraps.
        {"EndEqualsStart", 500, 500, 0.5, {{500, 100}, {500, 100}}},
        {"EndEqualsStartStepZero", 500, 500, 0.0, {{500, 100}, {500, 100}}},
        {"EndEqualsStartNegativeStep", 500, 500, -0.5, {{250, 100}, {125, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterBlock b = FrequencySweep(c.from, c.to, c.step);
        ExpectPlays(Steps(b, static_cast<int>(c.plays.size())), c.plays);
    }
}

TEST(FrequencySweep, HugeValuesWrapAroundWithoutAnError)
{
    // 32-bit arithmetic as the registers do it: 2e9 + 1e9 wraps to -1294967296,
    // which is below the end and so plays on; N = (2.1e9 + 1294967296) * 100
    // wraps to 194313216, D = 1e8, so the bar is at 100 - round(1.94) = 98.
    ParameterBlock b = FrequencySweep(2000000000, 2100000000, 0.5);
    EXPECT_EQ(SweepStep(b), 98);
    EXPECT_EQ(b.Freq1, -1294967296);
    // A growth beyond 64 bits saturates there instead of trapping; its low 32
    // bits are all ones, so 1000 becomes 999.
    ParameterBlock huge = FrequencySweep(1000, 2000, 1e300);
    EXPECT_NO_THROW(SweepStep(huge));
    EXPECT_EQ(huge.Freq1, 999);
    // The span wraps as well: D = max - min = -1 and N = (max - min) * 100 = -100.
    ParameterBlock wide = FrequencySweep(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0.0);
    EXPECT_EQ(SweepStep(wide), 0);
    EXPECT_EQ(wide.Freq1, std::numeric_limits<int32_t>::min());
}

TEST(AmplitudeSweep, StepsInRawUnitsFromTheRoundedStart)
{
    ParameterBlock b = AmplitudeSweep(10.0, 90.0, 1.0);
    EXPECT_EQ(b.Amp1, 3277); // 3276.7
    const std::vector<Played> plays = Steps(b, 81);
    EXPECT_EQ(plays[0].value, 3605); // + 328 (327.67)
    EXPECT_EQ(plays[0].bar, 1);
    for (size_t i = 1; i < 79; ++i) {
        EXPECT_EQ(plays[i].value, plays[i - 1].value + 328) << "step " << i + 1;
        EXPECT_GE(plays[i].bar, plays[i - 1].bar) << "step " << i + 1;
    }
    EXPECT_EQ(plays[78].value, 29189); // the 79th step, still below the limit 29490
    EXPECT_EQ(plays[78].bar, 99);
    EXPECT_EQ(plays[79].value, 3277); // the 80th reaches 29517: shows 100, plays the start
    EXPECT_EQ(plays[79].bar, 100);
    EXPECT_EQ(plays[80].value, 3605);
    EXPECT_EQ(plays[80].bar, 1);
}

TEST(AmplitudeSweep, EdgeCases)
{
    struct Case {
        const char* name;
        double from, to, step;
        std::vector<Played> plays;
    } cases[] = {
        // 0.001 % is 0.33 raw: rounds to 0, the amplitude stays.
        {"StepRoundsToZero", 50.0, 90.0, 0.001, {{16384, 0}, {16384, 0}}},
        // Two steps of 8192 land on the limit 16384 (16383.5) and are played.
        {"LandsOnTheEnd", 0.0, 50.0, 25.0, {{8192, 50}, {16384, 100}, {0, 100}, {8192, 50}}},
        // Two steps of 16384 would pass full scale: the start is played instead.
        {"FullScaleEnd", 0.0, 100.0, 50.0, {{16384, 50}, {0, 100}, {16384, 50}}},
        {"StartAboveEnd", 80.0, 20.0, 5.0, {{26214, 0}, {26214, 0}}},
        {"NegativeStep", 50.0, 90.0, -10.0, {{13107, 0}, {9830, 0}, {6553, 0}, {3276, 0}, {-1, 0}, {-3278, 0}}},
        {"EndEqualsStart", 50.0, 50.0, 1.0, {{16384, 100}, {16384, 100}}},
        {"EndEqualsStartNegativeStep", 50.0, 50.0, -1.0, {{16056, 100}, {15728, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterBlock b = AmplitudeSweep(c.from, c.to, c.step);
        ExpectPlays(Steps(b, static_cast<int>(c.plays.size())), c.plays);
    }
}

TEST(AmplitudeSweep, FullScaleEndIsNeverExceeded)
{
    for (double step : {0.7, 1.0, 3.0, 7.5, 33.3}) {
        ParameterBlock b = AmplitudeSweep(0.0, 100.0, step);
        for (int i = 0; i < 500; ++i) {
            SweepStep(b);
            ASSERT_LE(b.Amp1, 32767) << "step " << step << ", buffer " << i;
            ASSERT_GE(b.Amp1, 0) << "step " << step << ", buffer " << i;
        }
    }
}

TEST(AmplitudeSweep, ExtremeValuesNeverRaise)
{
    const double extremes[] = {0.0, -1.0, 1e-300, 1e300, -1e300, DBL_MAX, -DBL_MAX};
    for (double from : extremes)
        for (double to : extremes)
            for (double step : extremes) {
                ParameterBlock b = AmplitudeSweep(from, to, step);
                for (int i = 0; i < 3; ++i)
                    ASSERT_NO_THROW(SweepStep(b)) << from << " " << to << " " << step;
            }
    // Starts beyond the 32-bit range saturate.
    EXPECT_EQ(AmplitudeSweep(1e300, 0.0, 0.0).Amp1, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(AmplitudeSweep(-DBL_MAX, 0.0, 0.0).Amp1, std::numeric_limits<int32_t>::min());
}

TEST(SweepPanel, ClampProgressKeepsTheBarRange)
{
    EXPECT_EQ(ClampProgress(-5), 0);
    EXPECT_EQ(ClampProgress(0), 0);
    EXPECT_EQ(ClampProgress(57), 57);
    EXPECT_EQ(ClampProgress(100), 100);
    EXPECT_EQ(ClampProgress(115), 100);
    EXPECT_EQ(ClampProgress(std::numeric_limits<int32_t>::min()), 0);
}

TEST(SweepPanel, ReadsEachFieldByTheCurrentKind)
{
    ParameterBlock b;
    ReadSweepField(b, SweepField::Start, " 100", kSweepStartCut);
    ReadSweepField(b, SweepField::End, "$3E8", kSweepStartCut);
    ReadSweepField(b, SweepField::Step, "0.5Окт", kSweepStartCut);
    EXPECT_EQ(b.SweepFreqFrom, 100);
    EXPECT_EQ(b.SweepFreqTo, 1000);
    EXPECT_EQ(b.SweepFreqStep, 5.0); // not a number as a whole: its digits
    ReadSweepField(b, SweepField::Step, "0.5", kSweepStartCut);
    EXPECT_EQ(b.SweepFreqStep, 0.5);

    b.AmpSweep = true;
    ReadSweepField(b, SweepField::Start, "10.5", kSweepKindCut);
    ReadSweepField(b, SweepField::End, "  90", kSweepKindCut);
    ReadSweepField(b, SweepField::Step, "1.25", kSweepKindCut);
    EXPECT_EQ(b.SweepAmpFrom, 10.5);
    EXPECT_EQ(b.SweepAmpTo, 90.0);
    EXPECT_EQ(b.SweepAmpStep, 1.25);
    // The other kind's values are kept.
    EXPECT_EQ(b.SweepFreqFrom, 100);
    EXPECT_EQ(b.SweepFreqTo, 1000);
    EXPECT_EQ(b.SweepFreqStep, 0.5);
}

TEST(SweepPanel, TextsAreCutBeforeReading)
{
    ParameterBlock b;
    ReadSweepField(b, SweepField::Start, "0000000000000012x", kSweepStartCut); // the "x" is cut off
    EXPECT_EQ(b.SweepFreqFrom, 12);
    ReadSweepField(b, SweepField::End, "123456789", kSweepKindCut);
    EXPECT_EQ(b.SweepFreqTo, 12345678);
    b.AmpSweep = true;
    ReadSweepField(b, SweepField::Start, "1.2345678999", kSweepKindCut);
    EXPECT_EQ(b.SweepAmpFrom, 1.234567);
    ReadSweepField(b, SweepField::End, std::string(64, '0') + "5", kSweepSaveCut);
    EXPECT_EQ(b.SweepAmpTo, 0.0);
}

TEST(SweepPanel, AFrequencyBoundThatIsNoIntegerFailsAndStoresNothing)
{
    ParameterBlock b;
    b.SweepFreqFrom = 100;
    b.SweepFreqTo = 1000;
    struct Case {
        SweepField field;
        std::string text;
        size_t cut;
        std::string shown; // the text in the message: the cut one
    } cases[] = {
        {SweepField::Start, "100Hz", kSweepStartCut, "100Hz"},
        {SweepField::End, "", kSweepStartCut, ""},
        {SweepField::End, "1000 ", kSweepStartCut, "1000 "},
        {SweepField::Start, "1.5", kSweepKindCut, "1.5"},
        {SweepField::End, "1234567x9", kSweepKindCut, "1234567x"},
    };
    for (const Case& c : cases) {
        const ParameterBlock before = b;
        try {
            ReadSweepField(b, c.field, c.text, c.cut);
            ADD_FAILURE() << "'" << c.text << "' was read";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.shown + "' is not a valid integer value");
        }
        EXPECT_EQ(b.SweepFreqFrom, before.SweepFreqFrom);
        EXPECT_EQ(b.SweepFreqTo, before.SweepFreqTo);
    }
}

TEST(SweepPanel, AmplitudeValuesBeyondDoubleStayFinite)
{
    ParameterBlock b;
    b.AmpSweep = true;
    ReadSweepField(b, SweepField::End, "1e999", kSweepSaveCut);
    EXPECT_EQ(b.SweepAmpTo, DBL_MAX);
    ReadSweepField(b, SweepField::Start, "-1e999", kSweepSaveCut);
    EXPECT_EQ(b.SweepAmpFrom, -DBL_MAX);
}

TEST(SweepPanel, ShowsTheValuesOfTheCurrentKind)
{
    ParameterBlock b;
    b.SweepFreqFrom = 100;
    b.SweepFreqTo = -20;
    b.SweepFreqStep = 0.123;
    b.SweepAmpFrom = 10;
    b.SweepAmpTo = 100;
    b.SweepAmpStep = 123456.789;
    EXPECT_EQ(SweepFieldTexts(b), (std::array<std::string, 3>{"100", "-20", " 0.12"}));
    b.AmpSweep = true;
    // TwoDecimals cut to 8 characters in the edits.
    EXPECT_EQ(SweepFieldTexts(b), (std::array<std::string, 3>{"10.00", "100.00", "123456.7"}));
}

TEST(SweepPanel, SwitchingTheKindTwiceGivesTheValuesBack)
{
    ParameterBlock b;
    b.SweepFreqFrom = 50;
    b.SweepFreqTo = 5000;
    b.SweepFreqStep = 0.123;
    // Show, read back by the same kind, as the kind button does it twice.
    const std::array<std::string, 3> texts = SweepFieldTexts(b);
    ReadSweepField(b, SweepField::Start, texts[0], kSweepKindCut);
    ReadSweepField(b, SweepField::End, texts[1], kSweepKindCut);
    ReadSweepField(b, SweepField::Step, texts[2], kSweepKindCut);
    EXPECT_EQ(b.SweepFreqFrom, 50);
    EXPECT_EQ(b.SweepFreqTo, 5000);
    EXPECT_EQ(b.SweepFreqStep, 0.12); // more than two decimals come back rounded
}

TEST(SweepPanel, StartValueOfEachKind)
{
    ParameterBlock b;
    b.Freq1 = 440;
    b.Amp1 = 1234;
    b.SweepFreqFrom = 100;
    b.SweepAmpFrom = 50.0;
    SetChannel1ToSweepStart(b);
    EXPECT_EQ(b.Freq1, 100);
    EXPECT_EQ(b.Amp1, 1234);
    b.AmpSweep = true;
    SetChannel1ToSweepStart(b);
    EXPECT_EQ(b.Freq1, 100);
    EXPECT_EQ(b.Amp1, 16384); // 16383.5 to the even
    EXPECT_EQ(SweepAmpRaw(10.0), 3277);
    EXPECT_EQ(SweepAmpRaw(100.0), 32767);
}

TEST(SweepPanel, KindTexts)
{
    const SweepKindTexts f = SweepKindTextsFor(false);
    EXPECT_STREQ(f.startUnit, "Гц");
    EXPECT_STREQ(f.endUnit, "Гц");
    EXPECT_STREQ(f.stepUnit, "Окт");
    EXPECT_STREQ(f.kindCaption, "f<");
    const SweepKindTexts a = SweepKindTextsFor(true);
    EXPECT_STREQ(a.startUnit, "%");
    EXPECT_STREQ(a.endUnit, "%");
    EXPECT_STREQ(a.stepUnit, "%");
    EXPECT_STREQ(a.kindCaption, "A<");
}

} // namespace
} // namespace tonolad
