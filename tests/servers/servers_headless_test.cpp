// The real program without its window against real sound servers: started with
// --no-window (and no display to be had: DISPLAY unset, the X11 platform
// forced, so opening one would end it), it plays the settings' tones with the
// command line's changes through ALSA "default" to the server, and ends by
// itself when --seconds are up, or on SIGTERM. What it plays is judged on the
// null sink's monitor.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "child_process.h"
#include "monitor_recorder.h"
#include "servers_common.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace tonolad::servers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tonolad::servers::testing;
using Clock = std::chrono::steady_clock;

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\n";

class HeadlessOnServer : public ::testing::TestWithParam<ServerPath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(TONOLAD_PROGRAM)) << TONOLAD_PROGRAM << " is missing: build the tonolad target";
        server = std::make_unique<SoundServer>(GetParam());
        ASSERT_TRUE(server->Start()) << server->Error();
        work = fs::path(server->Dir()) / "program";
        fs::create_directories(work);
        std::ofstream(work / "tonolad.dat", std::ios::binary) << kSettings;
        recorder = std::make_unique<MonitorRecorder>(*server);
        ASSERT_TRUE(recorder->Start()) << "the monitor recorder did not connect\n" << server->LogTails();
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments)
    {
        SpawnOptions options;
        options.argv = {TONOLAD_PROGRAM};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env = server->ClientEnvironment();
        RemoveVariable(options.env, "DISPLAY");
        RemoveVariable(options.env, "WAYLAND_DISPLAY");
        SetVariable(options.env, "QT_QPA_PLATFORM", "xcb");
        SetVariable(options.env, "LANG", "C.UTF-8");
        options.workDir = work.string();
        options.stdoutPath = (work / "out.log").string();
        options.stderrPath = (work / "err.log").string();
        return std::make_unique<ChildProcess>(options);
    }

    std::string Read(const char* name) const
    {
        std::ifstream in(work / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Logs() const { return "stdout [" + Read("out.log") + "] stderr [" + Read("err.log") + "]"; }

    std::unique_ptr<SoundServer> server;
    std::unique_ptr<MonitorRecorder> recorder;
    fs::path work;
};

// Played for --seconds with changes on the command line: channel 1 at the new
// frequency, channel 2 as the file has it, for about that long, and the
// program ends by itself; the file is left as it was.
TEST_P(HeadlessOnServer, PlaysTheChangedToneForTheSecondsGiven)
{
    const auto started = Clock::now();
    const auto program = Start({"--no-window", "--seconds", "2", "--freq1", "1200", "--amp1", "60"});
    const auto status = program->WaitFor(10s);
    const double ran = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_TRUE(status.has_value()) << "still playing 10 s after a start for 2 s\n" << Logs();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    EXPECT_GE(ran, 2.0);
    EXPECT_EQ(Read("out.log"),
              "Playing on ALSA device \"default\" for 2 s: channel 1 sine 1200 Hz 60 %, channel 2 triangle 440 Hz "
              "25 %\n");
    EXPECT_EQ(Read("err.log"), "");
    EXPECT_EQ(Read("tonolad.dat"), kSettings);

    CatchUpAndStop(*recorder);
    const Samples s = recorder->Samples();
    const auto span = SoundSpan(s, 0);
    ASSERT_TRUE(span.has_value()) << "channel 1 never sounded";
    // The server's latency and the stop's cut blur both ends a little.
    EXPECT_NEAR(Seconds(span->Frames()), 2.0, 0.4);
    EXPECT_EQ(CheckTonePerSecond(s, 0, span->first, span->last + 1, 1200), "") << "channel 1";
    EXPECT_EQ(DescribeGaps(s, 0, span->first, span->last + 1), "") << "channel 1 (" << LoadAverage() << ")";
    const auto span2 = SoundSpan(s, 1);
    ASSERT_TRUE(span2.has_value()) << "channel 2 never sounded";
    EXPECT_NEAR(Frequency(s, 1, span2->first, span2->last + 1, 48000), 440.0, 1.0) << "channel 2";
}

// Without --seconds it plays until SIGTERM, then stops at once, cleanly.
TEST_P(HeadlessOnServer, PlaysUntilSigterm)
{
    const auto program = Start({"--no-window"});
    const bool playing = WaitUntil(
        10s,
        [&] {
            const Samples s = recorder->Samples();
            const auto span = SoundSpan(s, 0);
            return !program->Running() || (span && Seconds(span->Frames()) >= 1.0);
        },
        50ms);
    ASSERT_TRUE(program->Running()) << "it ended by itself\n" << Logs();
    ASSERT_TRUE(playing) << "no sound within 10 s\n" << Logs();
    {
        const Samples s = recorder->Samples();
        const auto span = SoundSpan(s, 0);
        EXPECT_NEAR(Frequency(s, 0, span->first, span->last + 1, 48000), 1000.0, 1.0) << "channel 1";
    }
    EXPECT_EQ(Read("out.log"), "Playing on ALSA device \"default\" until interrupted: channel 1 sine 1000 Hz 50 %, "
                               "channel 2 triangle 440 Hz 25 %\n");

    const auto signalled = Clock::now();
    program->Signal(SIGTERM);
    const auto status = program->WaitFor(5s);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM\n" << Logs();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 1.0);
    EXPECT_EQ(Read("err.log"), "");
    EXPECT_EQ(Read("tonolad.dat"), kSettings);
}

INSTANTIATE_TEST_SUITE_P(Paths, HeadlessOnServer, ::testing::ValuesIn(AllPaths()), PathParamName);

} // namespace
} // namespace tonolad::servers
