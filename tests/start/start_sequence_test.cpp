// The one start sequence: the settings file, the controls' values with the
// command line's changes put in as a user would put them, the stream format
// and the derivation into the block; every step runs even when the
// derivation fails, and the failure is kept for whoever shows it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "start/start_sequence.h"
#include "support/scoped_process_state.h"
#include "support/settings_checks.h"
#include "support/test_files.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using testing::ExampleLines;
using testing::JoinLines;
using testing::TempDir;
using testing::WriteBytes;

class StartSequence : public ::testing::Test {
protected:
    void SetUp() override { Params().Reset(); }
    void TearDown() override { Params().Reset(); }

    // The example file with some lines changed (numbered from 1).
    std::string File(const std::vector<std::pair<int, std::string>>& changed = {}) const
    {
        std::vector<std::string> lines = ExampleLines();
        for (const auto& [number, text] : changed)
            lines[static_cast<size_t>(number - 1)] = text;
        const std::string path = dir_.File("tonolad.dat");
        WriteBytes(path, JoinLines(lines));
        return path;
    }

    TempDir dir_;
};

// What the command line changes shows in the controls' values as the window
// would show it, and plays: each change on its own, against the example file.
TEST_F(StartSequence, ChangesGoWhereTheControlsWouldTakeThem)
{
    struct Case {
        const char* name;
        void (*change)(StartRequest&);
        void (*check)(const PreparedStart&, const ParameterBlock&);
    };
    const Case cases[] = {
        {"channel 1's frequency, as confirmed in its field",
         [](StartRequest& r) { r.channel1.frequency = 1234; },
         [](const PreparedStart& s, const ParameterBlock& b) {
             EXPECT_EQ(s.settings.channel1.frequencyText, "1234");
             EXPECT_EQ(b.Freq1, 1234);
             EXPECT_EQ(b.BaseFreq1, 1234);
         }},
        {"channel 2's amplitude: the spinner and its label",
         [](StartRequest& r) { r.channel2.amplitude = 70; },
         [](const PreparedStart& s, const ParameterBlock& b) {
             EXPECT_EQ(s.settings.channel2.amplitudePercent, 70);
             EXPECT_EQ(s.settings.channel2.amplitudeText, "70");
             EXPECT_EQ(b.Amp2, PercentToRaw(70));
         }},
        {"channel 1's waveform button",
         [](StartRequest& r) { r.channel1.wave = WaveSquare; },
         [](const PreparedStart&, const ParameterBlock& b) {
             EXPECT_EQ(b.Wave1, WaveSquare);
             EXPECT_EQ(b.OutWave1, WaveSquare);
         }},
        {"channel 2 switched off",
         [](StartRequest& r) { r.channel2.off = true; },
         [](const PreparedStart& s, const ParameterBlock& b) {
             EXPECT_FALSE(s.settings.channel2.on);
             EXPECT_EQ(b.Wave2, WaveTriangle); // chosen still, silent
             EXPECT_EQ(b.OutWave2, 0);
         }},
        {"linked mode: the mode button and the phase confirmed",
         [](StartRequest& r) { r.linkedDegrees = 270; },
         [](const PreparedStart& s, const ParameterBlock& b) {
             EXPECT_TRUE(b.Linked);
             EXPECT_EQ(s.settings.phaseText, "270");
             EXPECT_EQ(b.OutWave2, WaveSine); // channel 2 repeats channel 1
             EXPECT_EQ(b.Freq2, 1000);
             EXPECT_EQ(b.Time2, 90.0 / 360.0 / 1000.0);
         }},
        {"the sweep button: channel 1 on the start value, channel 2 silent",
         [](StartRequest& r) { r.sweep = true; },
         [](const PreparedStart&, const ParameterBlock& b) {
             EXPECT_TRUE(b.SweepOn);
             EXPECT_EQ(b.Freq1, 20);
             EXPECT_EQ(b.BaseFreq1, 1000); // as derived from the field
             EXPECT_EQ(b.OutWave2, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params().Reset();
        StartRequest request;
        request.settingsPath = File();
        c.change(request);
        const PreparedStart start = RunStartSequence(request);
        EXPECT_EQ(start.failure, std::nullopt);
        EXPECT_EQ(start.loaded.error, std::nullopt);
        const ParameterBlock b = Params().Copy();
        EXPECT_EQ(b.SampleRate, 48000);
        EXPECT_EQ(b.BufferSize, 65536);
        c.check(start, b);
    }
}

// Linked mode asked for where the file has channel 2 off and channel 1 off:
// channel 2 is switched on to be heard, and the derivation switches channel 1
// on, which the controls' values show as the window's box would.
TEST_F(StartSequence, LinkedModeSwitchesBothChannelsOnAndShowsIt)
{
    StartRequest request;
    request.settingsPath = File({{5, "0"}, {9, "0"}});
    request.linkedDegrees = 90;
    const PreparedStart start = RunStartSequence(request);
    EXPECT_TRUE(start.settings.channel1.on);
    EXPECT_TRUE(start.settings.channel2.on);
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.OutWave1, WaveSine);
    EXPECT_EQ(b.OutWave2, WaveSine);
}

// A derivation that fails (linked mode with channel 1 at 0 Hz divides by zero)
// ends no step: the file's values, the stream format and what the derivation
// set before the failure are all there, and the failure is kept; a start
// that applies it again raises it.
TEST_F(StartSequence, AFailingDerivationIsKeptAndTheOtherStepsRun)
{
    StartRequest request;
    request.settingsPath = File({{1, "0"}, {2, "30"}});
    request.linkedDegrees = 90;
    PreparedStart start = RunStartSequence(request);
    EXPECT_EQ(start.failure, std::optional<std::string>("Floating point division by zero"));
    EXPECT_EQ(start.settings.channel1.amplitudeText, "30");
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.SampleRate, 48000);
    EXPECT_EQ(b.Freq1, 0);
    EXPECT_EQ(b.Amp1, PercentToRaw(30));
    EXPECT_THROW(ApplyStart(start), Error);
}

// What went wrong with the file is kept for the caller to tell, and the
// sequence goes on with what it could read; the block's values the file does
// not hold are the caller's (the window's linked mode before its start-up,
// for one).
TEST_F(StartSequence, KeepsTheFilesProblemAndLeavesTheRestOfTheBlock)
{
    Params().Locked([](ParameterBlock& b) { b.Ready = true; });
    StartRequest request;
    request.settingsPath = File({{6, "4x0"}});
    const PreparedStart start = RunStartSequence(request);
    ASSERT_TRUE(start.loaded.error);
    EXPECT_EQ(start.loaded.errorLine, 6);
    EXPECT_TRUE(start.loaded.fileRead);
    EXPECT_EQ(start.settings.channel2.frequencyText, "440"); // the default
    EXPECT_EQ(start.failure, std::nullopt);
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.Freq2, 440);
    EXPECT_TRUE(b.Ready);
}

} // namespace
} // namespace tonolad
