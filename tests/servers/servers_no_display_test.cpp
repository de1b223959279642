// The window program on a real sound server when its display cannot be had:
// no X server there, a stopped one, one over TCP that takes the connection
// and never answers. It ends with its one line and status 1, and not one
// sample of its sound reaches the sink's monitor, although its device opens
// while the display is asked. With a display that answers, the same run is
// heard: what the monitor holds is the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "support/child_process.h"
#include "support/monitor_recorder.h"
#include "support/server_checks.h"
#include "support/silent_socket.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"
#include "support/virtual_display.h"

namespace tonolad::servers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tonolad::servers::testing;

// Channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 % triangle.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\n";

size_t NonZero(const Samples& s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }));
}

class NoDisplayOnServer : public ::testing::TestWithParam<ServerPath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(TONOLAD_PROGRAM)) << TONOLAD_PROGRAM << " is missing: build the tonolad target";
        server = std::make_unique<SoundServer>(GetParam());
        ASSERT_TRUE(server->Start()) << server->Error();
        work = fs::path(server->Dir()) / "program";
        fs::create_directories(work);
        std::ofstream(work / "tonolad.dat", std::ios::binary) << kSettings;
    }

    // The program on the example settings as a client of the server, with
    // DISPLAY as given and X11 as Qt's default choice.
    SpawnOptions ProgramOptions(const std::string& display) const
    {
        SpawnOptions options;
        options.argv = {TONOLAD_PROGRAM};
        options.env = server->ClientEnvironment();
        SetVariable(options.env, "DISPLAY", display);
        RemoveVariable(options.env, "WAYLAND_DISPLAY");
        RemoveVariable(options.env, "QT_QPA_PLATFORM");
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string());
        options.workDir = work.string();
        options.stdoutPath = (work / "program.log").string();
        options.stderrPath = options.stdoutPath;
        return options;
    }

    std::string ProgramLog() const
    {
        std::ifstream in(work / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<SoundServer> server;
    fs::path work;
};

TEST_P(NoDisplayOnServer, ADisplayThatCannotBeHadEndsTheRunInSilence)
{
    VirtualDisplay stopped;
    ASSERT_TRUE(stopped.Start()) << stopped.Error();
    stopped.Pause();
    SilentSocket silent;
    const std::optional<int> tcp = silent.ListenAsX11OverTcp();
    ASSERT_TRUE(tcp.has_value()) << "no free X display number on the loopback";

    struct Row {
        std::string name;
        std::string display;
        int runs; // the tone's blip came in most runs, not all
    };
    const Row rows[] = {{"no X server there", ":97", 4},
                        {"a stopped X server", stopped.Display(), 1},
                        {"an X server over TCP that never answers", "localhost:" + std::to_string(*tcp), 1}};
    for (const Row& row : rows) {
        for (int run = 0; run < row.runs; ++run) {
            SCOPED_TRACE(row.name + ", run " + std::to_string(run + 1));
            fs::remove(work / "program.log");
            MonitorRecorder recorder(*server);
            ASSERT_TRUE(recorder.Start()) << "the monitor recorder did not connect\n" << server->LogTails();
            const auto began = std::chrono::steady_clock::now();
            ChildProcess program(ProgramOptions(row.display));
            const std::optional<int> status = program.WaitFor(5s);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            ASSERT_TRUE(status.has_value()) << "still running after 5 s\n" << ProgramLog();
            CatchUpAndStop(recorder);
            EXPECT_EQ(DescribeStatus(*status), "exit 1") << ProgramLog();
            EXPECT_NE(ProgramLog().find("no display found: it does not answer (DISPLAY=" + row.display + ")"),
                      std::string::npos)
                << ProgramLog();
            EXPECT_LT(took, 3.0);
            const Samples s = recorder.Samples();
            EXPECT_GT(s.size(), 0u) << "the monitor delivered nothing";
            EXPECT_EQ(NonZero(s), 0u) << "the sound got out before the display failed";
        }
    }

    // The same run with a display that answers is heard on the monitor.
    stopped.Resume();
    MonitorRecorder recorder(*server);
    ASSERT_TRUE(recorder.Start()) << "the monitor recorder did not connect\n" << server->LogTails();
    ChildProcess program(ProgramOptions(stopped.Display()));
    EXPECT_TRUE(WaitUntil(20s, [&] { return !program.Running() || NonZero(recorder.Samples()) > 48000; }, 50ms))
        << "the program was not heard with a display that answers\n" << ProgramLog();
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << ProgramLog();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << ProgramLog();
}

INSTANTIATE_TEST_SUITE_P(Paths, NoDisplayOnServer, ::testing::ValuesIn(AllPaths()), PathParamName);

} // namespace
} // namespace tonolad::servers
