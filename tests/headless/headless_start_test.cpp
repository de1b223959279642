// What a start without the window says it plays: the line headless play
// prints names each waveform as the command line does, by what it sounds
// like, so a file saved from the window (whose ramp buttons store 4 and 5)
// is told as it is heard; and linked mode from the command line.
#include <gtest/gtest.h>

#include "headless/start.h"
#include "headless/wave_names.h"
#include "support/headless_export.h"
#include "support/reference_stream.h"
#include "support/test_files.h"

namespace tonolad::headless::testing {
namespace {

using namespace tonolad::testing;

TEST(WaveNames, AreTheCommandLinesAndComeBack)
{
    EXPECT_EQ(WaveCodeNamed("ramp-up"), WaveRisingRamp);
    EXPECT_EQ(WaveCodeNamed("ramp-down"), WaveFallingRamp);
    for (int32_t code = WaveSine; code <= WaveFallingRamp; ++code)
        EXPECT_EQ(WaveCodeNamed(WaveName(code)), code) << WaveName(code);
    EXPECT_EQ(WaveCodeNamed("saw"), std::nullopt);
}

TEST(DescribeStart, NamesWhatPlays)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> lines; // changed from the example
        std::optional<int32_t> linked;
        std::string said;
    } cases[] = {
        {"the window's ramp buttons", {{3, "4"}, {8, "5"}}, {},
         "channel 1 ramp-up 1000 Hz 50 %, channel 2 ramp-down 440 Hz 25 %"},
        {"square and sine", {{3, "2"}, {8, "1"}}, {}, "channel 1 square 1000 Hz 50 %, channel 2 sine 440 Hz 25 %"},
        {"linked, behind", {}, 90, "channel 1 sine 1000 Hz 50 %, channel 2 linked to channel 1, 90 degrees behind"},
        {"linked, ahead, channel 2 off in the file", {{5, "0"}}, -30,
         "channel 1 sine 1000 Hz 50 %, channel 2 linked to channel 1, 30 degrees ahead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> lines = ExampleLines();
        for (const auto& [number, text] : c.lines)
            lines[static_cast<size_t>(number - 1)] = text;
        WriteSettings(dir.File("tonolad.dat"), lines);
        StartRequest request;
        request.settingsPath = dir.File("tonolad.dat");
        request.linkedDegrees = c.linked;
        PreparedStart start = PrepareStart(request);
        ASSERT_EQ(SettingsWarning(start), std::nullopt);
        ApplyStart(start);
        EXPECT_EQ(DescribeStart(start), c.said);
    }
}

} // namespace
} // namespace tonolad::headless::testing
