// The real program without its window against real sound servers: started with
// --no-window (and no display to be had: DISPLAY unset, the X11 platform
// forced, so opening one would end it), it plays the settings' tones with the
// command line's changes through ALSA "default" to the server, and ends by
// itself when --seconds are up, or on SIGTERM; neither a server that is
// stopped for a while (SIGSTOP) nor a stray signal or a closed output ends it
// otherwise, nor does a server that is killed and started again (the sound
// comes back). What it plays is judged on the null sink's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/harmonic_analysis.h"
#include "support/monitor_recorder.h"
#include "support/server_checks.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"
#include "support/watchdog.h"

namespace tonolad::servers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tonolad::servers::testing;
using tonolad::testing::Watchdog;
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

    // Where the program's standard output goes: the file out.log, a pipe that
    // nobody reads, closed at once (`tonolad ... | true`), or nowhere: the
    // descriptor closed (`tonolad ... >&-`).
    enum class Output { File, UnreadPipe, Closed };

    // `wrapper` runs the program under another (strace ...).
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments, Output output = Output::File,
                                        const std::vector<std::string>& wrapper = {})
    {
        SpawnOptions options;
        options.argv = wrapper;
        options.argv.push_back(TONOLAD_PROGRAM);
        if (output == Output::Closed) // the shell takes the program's place, its output closed
            options.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-", TONOLAD_PROGRAM};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env = server->ClientEnvironment();
        RemoveVariable(options.env, "DISPLAY");
        RemoveVariable(options.env, "WAYLAND_DISPLAY");
        SetVariable(options.env, "QT_QPA_PLATFORM", "xcb");
        SetVariable(options.env, "LANG", "C.UTF-8");
        options.workDir = work.string();
        options.stdoutPath = (work / "out.log").string();
        options.stderrPath = (work / "err.log").string();
        options.captureStdout = output == Output::UnreadPipe;
        auto program = std::make_unique<ChildProcess>(options);
        if (output == Output::UnreadPipe)
            program->CloseStdout();
        return program;
    }

    // Waits until the monitor has heard channel 1 at 1000 Hz without a break
    // for at least `seconds` up to now, since frame `from` of the whole
    // recording (TotalFrames()), or the program has ended, or the timeout has
    // run out; whether it has, with the program still running.
    bool HeardTone(size_t from, double seconds, std::chrono::milliseconds timeout, ChildProcess& program)
    {
        return WaitUntil(
                   timeout,
                   [&] {
                       if (!program.Running())
                           return true;
                       const Samples s = recorder->Samples();
                       const size_t forgotten = recorder->Forgotten();
                       return ToneAtTheEnd(s, 0, from > forgotten ? from - forgotten : 0, 1000) >= seconds;
                   },
                   50ms) &&
               program.Running();
    }

    // What the program says when its sound device does not answer the stop.
    static constexpr const char* kNoAnswer =
        "tonolad: the sound device \"default\" did not answer; ending without waiting for it\n";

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

// A start connects to the sound server once: the connection that asked
// whether the device opens is the one that plays. strace counts the
// program's connections to the server's socket, all its threads included.
TEST_P(HeadlessOnServer, OneConnectionToTheServerPerStart)
{
    const fs::path trace = work / "connect.trace";
    const auto program = Start({"--no-window", "--seconds", "1"}, Output::File,
                               {"strace", "-f", "-qq", "-e", "trace=connect", "-o", trace.string()});
    const auto status = program->WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << Logs();
    ASSERT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    const std::string socket = server->ClientSocket();
    std::ifstream in(trace);
    std::vector<std::string> connects;
    bool traced = false;
    for (std::string line; std::getline(in, line);) {
        traced = traced || line.find("connect(") != std::string::npos;
        if (line.find("connect(") != std::string::npos && line.find("\"" + socket + "\"") != std::string::npos)
            connects.push_back(line);
    }
    ASSERT_TRUE(traced) << "strace saw no connect at all: " << Read("err.log");
    std::string all;
    for (const std::string& line : connects)
        all += line + "\n";
    EXPECT_EQ(connects.size(), 1u) << all;
    CatchUpAndStop(*recorder);
    EXPECT_TRUE(SoundSpan(recorder->Samples(), 0).has_value()) << "it did not play";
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

// The server stopped (SIGSTOP) under the playing program: Ctrl+C or SIGTERM
// still ends it within a second, with status 0 as ever. The pulse plugin's
// drop and close wait for the server, so there the program says on standard
// error that the device did not answer and ends without it; PipeWire's own
// plugin answers even so, and nothing is said.
TEST_P(HeadlessOnServer, StopSignalsEndPlayWithinASecondWhileTheServerIsStopped)
{
    const std::string expected = GetParam() == ServerPath::PipeWire ? "" : kNoAnswer;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        fs::remove(work / "err.log");
        const size_t from = recorder->TotalFrames();
        const auto program = Start({"--no-window"});
        ASSERT_TRUE(HeardTone(from, 1.0, 20s, *program)) << "no steady 1000 Hz\n" << Logs();

        server->Pause();
        std::this_thread::sleep_for(500ms);
        const auto signalled = Clock::now();
        program->Signal(signal);
        const auto status = program->WaitFor(5s);
        const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
        server->Resume();
        ASSERT_TRUE(status.has_value()) << "still running 5 s after the signal\n" << Logs();
        EXPECT_LT(took, 1.0) << Logs();
        EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
        EXPECT_EQ(Read("err.log"), expected);
        EXPECT_EQ(Read("tonolad.dat"), kSettings);
    }
}

// Signals that are no request to stop, and a standard output that nobody
// reads any more (`tonolad --no-window | true`) or that is closed (`>&-`),
// leave the play alone: it plays for the seconds given and ends with status 0,
// saying nothing.
TEST_P(HeadlessOnServer, StraySignalsAndAnOutputNobodyReadsDoNotEndPlay)
{
    for (const Output output : {Output::UnreadPipe, Output::Closed}) {
        SCOPED_TRACE(output == Output::Closed ? "output closed" : "output a pipe nobody reads");
        fs::remove(work / "err.log");
        const size_t from = recorder->TotalFrames();
        const auto started = Clock::now();
        const auto program = Start({"--no-window", "--seconds", "3"}, output);
        ASSERT_TRUE(HeardTone(from, 0.5, 10s, *program))
            << "no steady 1000 Hz\n" << DescribeStatus(program->Status().value_or(-1)) << " " << Logs();
        for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM}) {
            program->Signal(signal);
            std::this_thread::sleep_for(100ms);
        }
        const auto status = program->WaitFor(10s);
        const double ran = std::chrono::duration<double>(Clock::now() - started).count();
        ASSERT_TRUE(status.has_value()) << "still playing 10 s after a start for 3 s\n" << Logs();
        EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
        EXPECT_GE(ran, 3.0);
        EXPECT_EQ(Read("err.log"), "");

        recorder->WaitForFrames(recorder->TotalFrames() + 24000);
        const Samples s = recorder->Samples();
        const size_t forgotten = recorder->Forgotten();
        const auto span = SoundSpan(s, 0, from > forgotten ? from - forgotten : 0);
        ASSERT_TRUE(span.has_value()) << "channel 1 never sounded";
        EXPECT_NEAR(Seconds(span->Frames()), 3.0, 0.4);
    }
}

// The server killed under the playing program and started again two seconds
// later, as an upgrade, or a crash and the desktop's restart, would do: the
// program waits for it, says so on standard error once, and is heard again,
// the same tones, within a second of the server's return, by itself; the
// play ends at its time with status 0 all the same.
TEST_P(HeadlessOnServer, AServerKilledAndStartedAgainIsHeardAgainWithinASecond)
{
    const auto started = Clock::now();
    const auto program = Start({"--no-window", "--seconds", "10"});
    ASSERT_TRUE(HeardTone(0, 1.0, 10s, *program)) << "no steady 1000 Hz\n" << Logs();

    recorder.reset(); // its server goes
    server->Kill();
    const std::string lost = "tonolad: the sound device \"default\" stopped (";
    ASSERT_TRUE(WaitUntil(3s, [&] { return Read("err.log").find(lost) != std::string::npos; }, 20ms))
        << "the program did not say the sound stopped\n" << Logs();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program->Running()) << "the play ended without its server: "
                                    << DescribeStatus(program->Status().value_or(-1)) << "\n" << Logs();

    // The server up again, its monitor recorded before the program can find
    // it: the time to the sound is the program's, not the fresh sink's.
    ASSERT_TRUE(server->Start()) << server->Error();
    ASSERT_TRUE(server->HideSocket()) << server->Error();
    recorder = std::make_unique<MonitorRecorder>(*server);
    ASSERT_TRUE(recorder->Start()) << "the monitor recorder did not connect\n" << server->LogTails();
    ASSERT_TRUE(server->RevealSocket()) << server->Error();
    const auto back = Clock::now();
    EXPECT_TRUE(HeardTone(0, 1.0, 5s, *program)) << "the sound did not come back\n" << Logs();
    const std::optional<double> onset = SoundOnsetAfter(*recorder, 0, back);
    ASSERT_TRUE(onset.has_value()) << "nothing was heard after the server's return";
    std::printf("%s: heard again %.0f ms after the server was back (its start took %lld ms)\n", PathName(GetParam()),
                *onset * 1000.0, static_cast<long long>(server->StartTime().count()));
    EXPECT_LT(*onset, 1.0);
    {
        const Samples s = recorder->Samples();
        const auto span = SoundSpan(s, 1);
        ASSERT_TRUE(span.has_value()) << "channel 2 is silent after the return";
        EXPECT_NEAR(Frequency(s, 1, span->first, span->last + 1, 48000), 440.0, 1.0) << "channel 2";
    }

    const auto status = program->WaitFor(15s);
    const double ran = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_TRUE(status.has_value()) << "still playing " << ran << " s after a start for 10 s\n" << Logs();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    EXPECT_GE(ran, 10.0);
    EXPECT_LT(ran, 12.0);
    // Told once that it stopped, once that it is back, and nothing else.
    const std::string err = Read("err.log");
    const size_t end = err.find("; waiting for it to come back\n");
    ASSERT_EQ(err.rfind(lost, 0), 0u) << err;
    ASSERT_NE(end, std::string::npos) << err;
    EXPECT_EQ(err.substr(end), "; waiting for it to come back\ntonolad: the sound device \"default\" plays again\n");
}

// A server killed that never comes back is waited for, saying nothing more,
// for as long as it takes; Ctrl+C ends the wait as promptly as it ends a play.
TEST_P(HeadlessOnServer, AServerThatNeverComesBackIsWaitedForUntilCtrlC)
{
    const auto program = Start({"--no-window"});
    ASSERT_TRUE(HeardTone(0, 1.0, 10s, *program)) << "no steady 1000 Hz\n" << Logs();
    recorder.reset();
    server->Kill();
    const std::string lost = "tonolad: the sound device \"default\" stopped (";
    ASSERT_TRUE(WaitUntil(3s, [&] { return Read("err.log").find(lost) != std::string::npos; }, 20ms)) << Logs();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(program->Running()) << DescribeStatus(program->Status().value_or(-1)) << "\n" << Logs();
    const auto signalled = Clock::now();
    program->Signal(SIGINT);
    const auto status = program->WaitFor(5s);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGINT\n" << Logs();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 1.0);
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    const std::string err = Read("err.log");
    EXPECT_EQ(err.rfind(lost, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "more than the one line\n" << err;
}

// Asked for 24 bits at 96 kHz, a server whose clock stays at 48 kHz plays
// something else, and play says so once, on standard error, naming both:
// PulseAudio's sink keeps 16 bits, PipeWire's floats keep the 24. The sound
// still plays as ever.
TEST_P(HeadlessOnServer, AStreamTheServerResamplesOrTruncatesIsToldOnce)
{
    const size_t from = recorder->TotalFrames();
    const auto program = Start({"--no-window", "--seconds", "3", "--format", "s24", "--rate", "96000"});
    EXPECT_TRUE(HeardTone(from, 1.0, 10s, *program)) << "no steady 1000 Hz\n" << Logs();
    const auto status = program->WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << "still playing 10 s after a start for 3 s\n" << Logs();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    EXPECT_EQ(Read("out.log").rfind("Playing on ALSA device \"default\" as s24 96000 Hz for 3 s: ", 0), 0u) << Logs();

    const std::string err = Read("err.log");
    const std::string told = GetParam() == ServerPath::PulseAudio
                                 ? "s16 48000 Hz: the s24 96000 Hz stream is resampled and truncated to 16 bits\n"
                                 : "48000 Hz: the s24 96000 Hz stream is resampled\n";
    EXPECT_EQ(err.rfind("tonolad: the sound server plays ", 0), 0u) << Logs();
    EXPECT_NE(err.find(told), std::string::npos) << Logs();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << Logs();
}

INSTANTIATE_TEST_SUITE_P(Paths, HeadlessOnServer, ::testing::ValuesIn(AllPaths()), PathParamName);

// A server stopped for longer than any wait of the program's: the two paths
// with plugins of their own.
class HeadlessOnStalledServer : public HeadlessOnServer {};

// Twenty seconds of a stopped server (SIGSTOP) in a play of thirty: once the
// server goes on (SIGCONT), the sound comes back by itself within a few
// seconds, and the play ends at thirty seconds with status 0, saying nothing.
TEST_P(HeadlessOnStalledServer, SoundComesBackAfterATwentySecondStallAndPlayEndsOnTime)
{
    const auto started = Clock::now();
    const auto program = Start({"--no-window", "--seconds", "30"});
    ASSERT_TRUE(HeardTone(0, 1.0, 10s, *program)) << "no steady 1000 Hz\n" << Logs();

    server->Pause();
    std::this_thread::sleep_for(20s);
    ASSERT_TRUE(program->Running()) << "the play ended while the server was stopped: "
                                    << DescribeStatus(program->Status().value_or(-1)) << "\n"
                                    << Logs();
    const size_t resumedAt = recorder->TotalFrames();
    const auto resumed = Clock::now();
    server->Resume();
    // Two seconds of tone without a break: more than the server and the
    // plugin held from before the stop.
    EXPECT_TRUE(HeardTone(resumedAt, 2.0, 5s, *program))
        << "the sound did not come back within 3 s of the server's return\n"
        << DescribeStatus(program->Status().value_or(-1)) << " " << Logs();
    std::printf("two seconds of unbroken tone %.2f s after SIGCONT\n",
                std::chrono::duration<double>(Clock::now() - resumed).count());

    const auto status = program->WaitFor(15s);
    const double ran = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_TRUE(status.has_value()) << "still playing " << ran << " s after a start for 30 s\n" << Logs();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Logs();
    EXPECT_GE(ran, 30.0);
    EXPECT_LT(ran, 33.0);
    EXPECT_EQ(Read("err.log"), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, HeadlessOnStalledServer,
                         ::testing::Values(ServerPath::PulseAudio, ServerPath::PipeWire), PathParamName);

// PipeWire's own plugin on a server whose clock runs at 96 kHz: a 30 kHz
// tone in 24 bits reaches the sink's monitor, recorded at that rate in 32
// bits, at its level, and nothing near 18 kHz (where 30 kHz folds at 48).
TEST(HeadlessAtHigherRates, ThirtyKilohertzAt96kReachesAPipeWireSinkAt96k)
{
    ASSERT_TRUE(fs::exists(TONOLAD_PROGRAM)) << TONOLAD_PROGRAM << " is missing: build the tonolad target";
    SoundServer server(ServerPath::PipeWire, 96000);
    ASSERT_TRUE(server.Start()) << server.Error();
    const fs::path work = fs::path(server.Dir()) / "program";
    fs::create_directories(work);
    std::ofstream(work / "tonolad.dat", std::ios::binary) << kSettings;

    SpawnOptions record;
    record.argv = {"pw-record", "--target", SoundServer::kSinkName, "-P", "{ stream.capture.sink = true }", "--rate",
                   "96000", "--channels", "2", "--format", "s32", "--latency", "20ms",
                   (work / "monitor.raw").string()};
    record.env = server.HarnessEnvironment();
    record.stderrPath = (work / "record.log").string();
    ChildProcess recorder(record);

    SpawnOptions play;
    play.argv = {TONOLAD_PROGRAM, "--no-window", "--seconds", "3", "--rate", "96000", "--format", "s24",
                 "--freq1", "30000", "--amp1", "50", "--off2"};
    play.env = server.ClientEnvironment();
    SetVariable(play.env, "LANG", "C.UTF-8");
    play.workDir = work.string();
    play.stdoutPath = (work / "out.log").string();
    play.stderrPath = (work / "err.log").string();
    ChildProcess program(play);
    const auto status = program.WaitFor(15s);
    ASSERT_TRUE(status.has_value()) << "still playing 15 s after a start for 3 s";
    EXPECT_EQ(DescribeStatus(*status), "exit 0");
    {
        std::ifstream err(work / "err.log");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()), "")
            << "the server plays the stream as it is made: nothing to tell";
    }
    recorder.Signal(SIGINT);
    recorder.WaitFor(5s);

    std::ifstream out(work / "out.log");
    const std::string line{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
    EXPECT_EQ(line.rfind("Playing on ALSA device \"default\" as s24 96000 Hz for 3 s: channel 1 sine 30000 Hz 50 %", 0),
              0u)
        << line;

    std::ifstream raw(work / "monitor.raw", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>()};
    std::vector<int32_t> frames(bytes.size() / 4);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    // The loudest second on channel 1: the tone's, whenever it began.
    const size_t second = 96000;
    ASSERT_GE(frames.size() / 2, 2 * second) << "the monitor recorded " << frames.size() / 2 << " frames";
    double best = -400;
    double folded = -400;
    for (size_t start = 0; start + second <= frames.size() / 2; start += second / 4) {
        std::vector<double> x(second);
        for (size_t i = 0; i < second; ++i)
            x[i] = frames[2 * (start + i)];
        const double level = tonolad::testing::Dbfs(tonolad::testing::ComponentAt(x, 30000, 96000).amplitude, 2147483647.0);
        if (level > best) {
            best = level;
            folded = tonolad::testing::Dbfs(tonolad::testing::ComponentAt(x, 18000, 96000).amplitude, 2147483647.0);
        }
    }
    std::printf("30 kHz on the monitor at 96 kHz: %.2f dBFS; at 18 kHz: %.1f dBFS\n", best, folded);
    EXPECT_NEAR(best, -6.02, 0.5) << "50 % of full scale";
    EXPECT_LT(folded, -100.0);
}

} // namespace
} // namespace tonolad::servers
