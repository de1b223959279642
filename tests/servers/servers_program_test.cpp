// The real program against real sound servers: started under an X server of
// its own on the example settings, it plays through ALSA "default" to the
// server; a new frequency typed into channel 1's field and confirmed with Enter
// restarts the sound at that frequency; SIGTERM closes it; the server names
// its stream after the program. What it plays is judged on the null sink's
// monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/monitor_recorder.h"
#include "support/server_checks.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"
#include "support/virtual_display.h"
#include "support/watchdog.h"

namespace tonolad::servers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tonolad::servers::testing;
using tonolad::testing::Watchdog;

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\n";

// Channel 1's ">" button, which opens its frequency field, in window
// coordinates: Panel1 at (268, 5), the button at (4, 12) in it, 16 × 20.
constexpr int kOpenEntryX = 268 + 4 + 8;
constexpr int kOpenEntryY = 5 + 12 + 10;

// The restart button ("Перезапуск генератора"): Panel12 at (3, 5), the button
// at (7, 63) in it, 23 × 22.
constexpr int kRestartX = 3 + 7 + 11;
constexpr int kRestartY = 5 + 63 + 11;

// The sweep's start button: Panel8 at (488, 53), the button at (198, 3) in
// it, 23 × 37.
constexpr int kSweepX = 488 + 198 + 11;
constexpr int kSweepY = 53 + 3 + 18;

// What the program writes to standard error when the device ends a run, when
// it stops under a run that waits for it and when it plays again, and when
// the device does not answer the stop at the end.
constexpr const char* kStoppedLine = "the sound device stopped";
constexpr const char* kLostLine = "tonolad: the sound device \"default\" stopped (";
constexpr const char* kBackLine = "tonolad: the sound device \"default\" plays again";
constexpr const char* kNoAnswerLine = "did not answer";

// The peak of channel 1's tone, 50 % of full scale: two workers playing at
// once would add up to twice as much.
constexpr int kTonePeak = 16384;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Frames of at least `seconds` of channel 1 sounding at hz, from `from` on.
bool ToneHeld(const Samples& s, size_t from, double hz, double seconds)
{
    const auto span = SoundSpan(s, 0, from);
    if (!span || Seconds(span->last - span->first) < seconds)
        return false;
    const size_t end = span->last + 1;
    const size_t begin = end - static_cast<size_t>(seconds * 48000);
    return std::abs(Frequency(s, 0, begin, end, 48000) - hz) < 1.0;
}

// Every value of `key` in a listing of the server's objects, in order: pactl's
// `key = "value"` lines or pw-dump's `"key": "value"` members.
std::vector<std::string> Values(const std::string& listing, const std::string& key)
{
    std::string quoted;
    for (char c : key)
        quoted += c == '.' ? std::string("\\.") : std::string(1, c);
    const std::regex pattern("\"?" + quoted + "\"?:? ?=? ?\"([^\"]*)\"");
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), pattern); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
    return values;
}

// pw-dump's objects of one media class, each as the text of its properties.
std::vector<std::string> PipeWireObjects(const std::string& dump, const std::string& mediaClass)
{
    std::vector<std::string> objects;
    const std::string mark = "\"media.class\": \"" + mediaClass + "\"";
    for (size_t at = dump.find(mark); at != std::string::npos; at = dump.find(mark, at + 1)) {
        const size_t begin = dump.rfind("\"props\": {", at);
        const size_t end = dump.find('}', at);
        if (begin != std::string::npos && end != std::string::npos)
            objects.push_back(dump.substr(begin, end - begin));
    }
    return objects;
}

class ProgramOnServer : public ::testing::TestWithParam<ServerPath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(TONOLAD_PROGRAM)) << TONOLAD_PROGRAM << " is missing: build the tonolad target";
        server = std::make_unique<SoundServer>(GetParam());
        ASSERT_TRUE(server->Start()) << server->Error();
        ASSERT_TRUE(display.Start()) << display.Error();
        work = fs::path(server->Dir()) / "program";
        fs::create_directories(work);
        std::ofstream(work / "tonolad.dat", std::ios::binary) << kSettings;
    }

    // The program on the example settings, on the display, as a client of the
    // server, its output in program.log. It gets a configuration directory of
    // its own there, so that an output device chosen in the developer's own
    // window does not take the sound off the server.
    SpawnOptions ProgramOptions() const
    {
        SpawnOptions options;
        options.argv = {TONOLAD_PROGRAM};
        options.env = display.With(server->ClientEnvironment());
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string());
        options.workDir = work.string();
        options.stdoutPath = (work / "program.log").string();
        options.stderrPath = options.stdoutPath;
        return options;
    }

    // The program's visible top-level windows: its main window, and a box
    // when one is up.
    std::vector<std::string> VisibleWindows(pid_t pid) const
    {
        const CommandResult r = display.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}, 2000ms);
        std::vector<std::string> windows;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                windows.push_back(line);
        return windows;
    }

    std::string ProgramLog() const
    {
        std::ifstream in(work / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<SoundServer> server;
    VirtualDisplay display;
    fs::path work;
};

TEST_P(ProgramOnServer, PlaysRestartsOnFrequencyEnterAndClosesOnSigterm)
{
    MonitorRecorder recorder(*server);
    ASSERT_TRUE(recorder.Start()) << "the monitor recorder did not connect\n" << server->LogTails();

    ChildProcess program(ProgramOptions());

    // Started on the settings: the example's tones reach the sink.
    const bool playing = WaitUntil(20s, [&] { return !program.Running() || ToneHeld(recorder.Samples(), 0, 1000, 1.0); },
                                   50ms);
    ASSERT_TRUE(program.Running()) << "the program ended: " << DescribeStatus(program.Status().value_or(-1)) << "\n"
                                   << ProgramLog();
    ASSERT_TRUE(playing) << "no steady 1000 Hz on channel 1 within 20 s\n" << ProgramLog();
    {
        const Samples s = recorder.Samples();
        const auto span = SoundSpan(s, 1);
        ASSERT_TRUE(span.has_value()) << "channel 2 is silent";
        EXPECT_NEAR(Frequency(s, 1, span->first, span->last + 1, 48000), 440.0, 1.0) << "channel 2";
    }

    // Channel 1's field: open it, replace the text, Enter.
    const std::string window = display.WindowOf(program.Pid());
    ASSERT_NE(window, "") << "the program's window did not appear";
    const size_t beforeEnter = recorder.Frames();
    const CommandResult typed =
        display.Xdotool({"mousemove", "--window", window, std::to_string(kOpenEntryX), std::to_string(kOpenEntryY),
                         "sleep", "0.1", "click", "1", "sleep", "0.2", "key", "ctrl+a", "type", "1500"});
    ASSERT_EQ(typed.exitCode, 0) << "xdotool could not type into the window";
    const size_t enterAt = recorder.Frames();
    ASSERT_EQ(display.Xdotool({"key", "Return"}).exitCode, 0);

    // The old tone gives way to the new one after the restart's pause.
    std::optional<ToneChange> change;
    const size_t from = beforeEnter > 4800 ? beforeEnter - 4800 : 0;
    WaitUntil(
        10s,
        [&] {
            const Samples s = recorder.Samples();
            change = FindToneChange(s, 0, from, 1000, 1500, 48000);
            return change && ToneHeld(s, change->newStart, 1500, 1.0);
        },
        50ms);
    ASSERT_TRUE(change.has_value()) << "channel 1 never changed from 1000 to 1500 Hz\n" << ProgramLog();
    const Samples s = recorder.Samples();
    EXPECT_TRUE(ToneHeld(s, change->newStart, 1500, 1.0)) << "the new tone did not last a second";
    EXPECT_GE(change->oldEnd + 1, enterAt > 4800 ? enterAt - 4800 : 0) << "the tone changed before Enter";
    // The new tone comes from the restart itself, not from some later
    // recovery; how close it comes to the restart's 100 ms pause is the
    // benchmark's business.
    EXPECT_LT(change->GapMs(48000), 1000.0);
    {
        const auto span = SoundSpan(s, 1, change->newStart);
        ASSERT_TRUE(span.has_value()) << "channel 2 is silent after the restart";
        EXPECT_NEAR(Frequency(s, 1, span->first, span->last + 1, 48000), 440.0, 1.0) << "channel 2 after the restart";
        EXPECT_EQ(DescribeGaps(s, 0, change->newStart, SoundSpan(s, 0, change->newStart)->last + 1), "")
            << "channel 1 fell silent after the restart (" << LoadAverage() << ")";
    }
    EXPECT_TRUE(program.Running());

    // SIGTERM closes the window the ordinary way: the settings are written,
    // with the frequency entered.
    program.Signal(SIGTERM);
    const auto status = program.WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end within 10 s of SIGTERM\n" << ProgramLog();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << ProgramLog();
    std::ifstream saved(work / "tonolad.dat");
    std::string first;
    std::getline(saved, first);
    EXPECT_EQ(first, "1500\r");
}

// The sound servers list the program's stream, and its client, as "Тонолад"
// with the program's icon (named by its application id), not under the ALSA plugin's "ALSA plug-in
// [tonolad]" or "PipeWire ALSA [tonolad]": each path's own tools are asked.
TEST_P(ProgramOnServer, ShowsItsStreamUnderItsOwnName)
{
    SpawnOptions options = ProgramOptions();
    // As a user would start it, with none of these set beforehand.
    for (const char* name : {"PULSE_PROP", "PULSE_PROP_OVERRIDE", "PIPEWIRE_ALSA", "PIPEWIRE_PROPS"})
        RemoveVariable(options.env, name);
    ChildProcess program(options);

    const bool pulse = GetParam() != ServerPath::PipeWire;
    const auto list = [&](const std::vector<std::string>& command) {
        return RunCommand(command, server->ClientEnvironment()).output;
    };
    std::vector<std::string> streams; // each playback stream's listing
    std::string clients;
    WaitUntil(
        20s,
        [&] {
            if (!program.Running())
                return true;
            if (pulse) {
                const std::string inputs = list({"pactl", "list", "sink-inputs"});
                streams.clear();
                if (inputs.find("Sink Input #") != std::string::npos)
                    streams.push_back(inputs);
                clients = list({"pactl", "list", "clients"});
            } else {
                const std::string dump = list({"pw-dump"});
                streams = PipeWireObjects(dump, "Stream/Output/Audio");
                clients = dump;
            }
            return !streams.empty();
        },
        100ms);
    ASSERT_TRUE(program.Running()) << "the program ended: " << DescribeStatus(program.Status().value_or(-1)) << "\n"
                                   << ProgramLog();
    ASSERT_EQ(streams.size(), 1u) << "the program's stream did not appear on the server\n" << ProgramLog();

    EXPECT_EQ(Values(streams[0], "application.name"), std::vector<std::string>{"Тонолад"}) << streams[0];
    EXPECT_EQ(Values(streams[0], "application.icon_name"), std::vector<std::string>{"org.tonolad.tonolad"})
        << streams[0];
    // The client as well: some mixers list clients, not streams.
    const std::vector<std::string> names = Values(clients, "application.name");
    EXPECT_NE(std::find(names.begin(), names.end(), "Тонолад"), names.end()) << clients;
    for (const std::string& name : names)
        EXPECT_EQ(name.find("ALSA"), std::string::npos) << "a client still named by the plugin: " << name;
}

// The server dies under the playing window and is started again two seconds
// later, twice: the first time the window is left alone, the second time its
// restart button is pressed while the server is away. Each time the window
// puts up no box, its title says the sound is away and then that it is back,
// standard error says so once each, and the sound, the same tones, comes back
// by itself within a second of the server's return; SIGTERM then closes it.
TEST_P(ProgramOnServer, AServerKilledAndStartedAgainIsHeardAgainWithNoBox)
{
    auto recorder = std::make_unique<MonitorRecorder>(*server);
    ASSERT_TRUE(recorder->Start()) << "the monitor recorder did not connect\n" << server->LogTails();

    ChildProcess program(ProgramOptions());
    ASSERT_TRUE(WaitUntil(20s, [&] { return !program.Running() || ToneHeld(recorder->Samples(), 0, 1000, 1.0); },
                          50ms))
        << "no steady 1000 Hz on channel 1 within 20 s\n" << ProgramLog();
    const std::string window = display.WindowOf(program.Pid());
    ASSERT_NE(window, "") << "the program's window did not appear";
    const auto title = [&] { return display.Xdotool({"getwindowname", window}, 2000ms).output; };

    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "the restart button pressed while the server is away" : "left alone");
        const size_t linesBefore = Count(ProgramLog(), kLostLine);
        recorder.reset(); // its server goes
        server->Kill();
        ASSERT_TRUE(WaitUntil(3s, [&] { return Count(ProgramLog(), kLostLine) > linesBefore; }, 20ms))
            << "the program did not say the sound stopped\n" << ProgramLog();
        EXPECT_TRUE(WaitUntil(2s, [&] { return title().find("нет звука") != std::string::npos; }, 50ms))
            << "the title says " << title();
        if (restart) {
            ASSERT_EQ(display.Xdotool({"mousemove", "--window", window, std::to_string(kRestartX),
                                       std::to_string(kRestartY), "sleep", "0.1", "click", "1"})
                          .exitCode,
                      0);
        }
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(program.Running()) << ProgramLog();
        EXPECT_EQ(VisibleWindows(program.Pid()), std::vector<std::string>{window}) << "a box is up\n" << ProgramLog();

        // Recorded before the program can find the server again, so that the
        // time to the sound is the program's, not the fresh sink's.
        ASSERT_TRUE(server->Start()) << server->Error();
        ASSERT_TRUE(server->HideSocket()) << server->Error();
        recorder = std::make_unique<MonitorRecorder>(*server);
        ASSERT_TRUE(recorder->Start()) << "the monitor recorder did not connect\n" << server->LogTails();
        ASSERT_TRUE(server->RevealSocket()) << server->Error();
        const auto back = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitUntil(5s, [&] { return ToneAtTheEnd(recorder->Samples(), 0, 0, 1000) >= 1.0; }, 50ms))
            << "the sound did not come back\n" << ProgramLog();
        const std::optional<double> onset = SoundOnsetAfter(*recorder, 0, back);
        ASSERT_TRUE(onset.has_value()) << "nothing was heard after the server's return";
        std::printf("%s, %s: heard again %.0f ms after the server was back\n", PathName(GetParam()),
                    restart ? "restarted while away" : "left alone", *onset * 1000.0);
        EXPECT_LT(*onset, 1.0);
        {
            const Samples s = recorder->Samples();
            const auto span = SoundSpan(s, 1);
            ASSERT_TRUE(span.has_value()) << "channel 2 is silent after the return";
            EXPECT_NEAR(Frequency(s, 1, span->first, span->last + 1, 48000), 440.0, 1.0) << "channel 2";
            // One run plays: not the old one's tone and the new one's together.
            const auto span1 = SoundSpan(s, 0);
            EXPECT_NEAR(MeasureLevel(s, 0, span1->first, span1->last + 1).peak, kTonePeak, 0.03 * kTonePeak);
        }
        EXPECT_TRUE(WaitUntil(2s, [&] { return title().find("звук восстановлен") != std::string::npos; }, 50ms))
            << "the title says " << title();
        EXPECT_EQ(VisibleWindows(program.Pid()), std::vector<std::string>{window}) << "a box is up\n" << ProgramLog();
    }
    const std::string log = ProgramLog();
    EXPECT_EQ(Count(log, kLostLine), 2u) << log;
    EXPECT_EQ(Count(log, kBackLine), 2u) << log;
    EXPECT_EQ(Count(log, kStoppedLine), 0u) << log;

    program.Signal(SIGTERM);
    const auto status = program.WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end within 10 s of SIGTERM\n" << ProgramLog();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << ProgramLog();
}

// No server when the window starts: the box that says so comes before the
// window, with a line on standard error naming the device and ALSA's
// reason. Once the server is there, the sweep button asks the device again
// and plays the sweep on it, rather than show a sweep nobody hears.
TEST_P(ProgramOnServer, WithoutItsServerTheBoxSaysWhyAndTheSweepButtonAsksAgain)
{
    server->Kill();
    ChildProcess program(ProgramOptions());
    std::vector<std::string> shown;
    ASSERT_TRUE(WaitUntil(20s, [&] {
        shown = VisibleWindows(program.Pid());
        return !program.Running() || !shown.empty();
    }, 50ms)) << "nothing appeared\n" << ProgramLog();
    ASSERT_TRUE(program.Running()) << ProgramLog();
    ASSERT_EQ(shown.size(), 1u) << "the box, before the window";
    const std::string box = shown.front();
    const std::string line = "tonolad: cannot play on ALSA device \"default\": snd_pcm_open: ";
    ASSERT_TRUE(WaitUntil(5s, [&] { return Count(ProgramLog(), line) == 1; }, 50ms)) << ProgramLog();

    ASSERT_TRUE(server->Start()) << server->Error();
    MonitorRecorder recorder(*server);
    ASSERT_TRUE(recorder.Start()) << "the monitor recorder did not connect\n" << server->LogTails();
    ASSERT_EQ(display.Xdotool({"windowfocus", "--sync", box, "key", "Return"}).exitCode, 0);
    std::string window;
    ASSERT_TRUE(WaitUntil(5s, [&] {
        shown = VisibleWindows(program.Pid());
        if (shown.size() == 1 && shown.front() != box)
            window = shown.front();
        return !window.empty();
    }, 50ms)) << "the window did not come after the box";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(SoundSpan(recorder.Samples(), 0), std::nullopt) << "it played before it was asked to";

    // The sweep of the example file: from 20 Hz, a step that rounds to nothing.
    ASSERT_EQ(display.Xdotool({"mousemove", "--window", window, std::to_string(kSweepX), std::to_string(kSweepY),
                               "sleep", "0.1", "click", "1"})
                  .exitCode,
              0);
    EXPECT_TRUE(WaitUntil(10s, [&] { return ToneHeld(recorder.Samples(), 0, 20, 1.0); }, 50ms))
        << "the sweep button did not bring the sound\n" << ProgramLog();
    EXPECT_EQ(SoundSpan(recorder.Samples(), 1), std::nullopt) << "channel 2 sounds during the sweep";
    EXPECT_EQ(VisibleWindows(program.Pid()), std::vector<std::string>{window}) << "a box is up\n" << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), line), 1u) << ProgramLog();

    program.Signal(SIGTERM);
    const auto status = program.WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end within 10 s of SIGTERM\n" << ProgramLog();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << ProgramLog();
}

// The server stopped (SIGSTOP) under the window. Closing it (SIGTERM) saves
// the settings and ends the program within a second, also after the restart
// button was pressed while the server stood still; where the device did not
// answer the stop (the pulse plugin waits for the server), one line says so.
// A restart made while the server stood still plays once the server goes on:
// one tone, not the old worker's and the new one's together.
TEST_P(ProgramOnServer, AStoppedServerHoldsNeitherTheWindowNorItsEnd)
{
    struct Row {
        const char* name;
        bool restart;      // the restart button while the server stands still
        bool resumeFirst;  // the server goes on before the close
    };
    const Row rows[] = {{"closed while stopped", false, false},
                        {"restart, closed while stopped", true, false},
                        {"restart, server back, closed", true, true}};
    const bool pulsePlugin = GetParam() != ServerPath::PipeWire;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(work / "program.log");
        // A line after the eighteen, which a file the program wrote has not.
        std::ofstream(work / "tonolad.dat", std::ios::binary) << kSettings << "not a settings line\r\n";
        auto recorder = std::make_unique<MonitorRecorder>(*server);
        ASSERT_TRUE(recorder->Start()) << "the monitor recorder did not connect\n" << server->LogTails();
        ChildProcess program(ProgramOptions());
        ASSERT_TRUE(WaitUntil(20s, [&] { return !program.Running() || ToneHeld(recorder->Samples(), 0, 1000, 1.0); },
                              50ms))
            << "no steady 1000 Hz on channel 1 within 20 s\n" << ProgramLog();
        ASSERT_TRUE(program.Running()) << ProgramLog();
        const std::string window = display.WindowOf(program.Pid());
        ASSERT_NE(window, "") << "the program's window did not appear";

        server->Pause();
        std::this_thread::sleep_for(500ms);
        if (row.restart) {
            ASSERT_EQ(display.Xdotool({"mousemove", "--window", window, std::to_string(kRestartX),
                                       std::to_string(kRestartY), "sleep", "0.1", "click", "1"})
                          .exitCode,
                      0);
            // The old worker's stop, the button's second of pause, the start.
            std::this_thread::sleep_for(2500ms);
        }
        if (row.resumeFirst) {
            const size_t resumedAt = recorder->TotalFrames();
            server->Resume();
            EXPECT_TRUE(WaitUntil(5s, [&] {
                const size_t forgotten = recorder->Forgotten();
                return ToneAtTheEnd(recorder->Samples(), 0, resumedAt - forgotten, 1000) >= 2.0;
            }, 50ms)) << "the restarted sound did not come once the server went on\n" << ProgramLog();
            const Samples s = recorder->Samples();
            if (const auto span = SoundSpan(s, 0); span && span->Frames() > 48000) {
                EXPECT_NEAR(MeasureLevel(s, 0, span->last + 1 - 48000, span->last + 1).peak, kTonePeak,
                            0.03 * kTonePeak)
                    << "not the one tone";
            }
        }

        const auto signalled = std::chrono::steady_clock::now();
        program.Signal(SIGTERM);
        const auto status = program.WaitFor(5s);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        server->Resume();
        ASSERT_TRUE(status.has_value()) << "the program did not end within 5 s of SIGTERM\n" << ProgramLog();
        EXPECT_LT(took, 1.0) << ProgramLog();
        EXPECT_EQ(DescribeStatus(*status), "exit 0") << ProgramLog();
        std::ifstream in(work / "tonolad.dat", std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, kSettings) << "the settings were not written on closing";
        EXPECT_EQ(Count(ProgramLog(), kNoAnswerLine), pulsePlugin && !row.resumeFirst ? 1u : 0u) << ProgramLog();
        EXPECT_EQ(Count(ProgramLog(), kStoppedLine), 0u) << ProgramLog();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramOnServer, ::testing::ValuesIn(AllPaths()), PathParamName);

// A server stopped for longer than any wait of the program's: the two paths
// with plugins of their own.
class ProgramOnStalledServer : public ProgramOnServer {};

// Twenty seconds of a stopped server (SIGSTOP) under the window: once the
// server goes on (SIGCONT), the sound comes back by itself within a few
// seconds, with no box and nothing said; SIGTERM then closes the program.
TEST_P(ProgramOnStalledServer, SoundComesBackAfterATwentySecondStallWithNoBox)
{
    MonitorRecorder recorder(*server);
    ASSERT_TRUE(recorder.Start()) << "the monitor recorder did not connect\n" << server->LogTails();
    ChildProcess program(ProgramOptions());
    ASSERT_TRUE(WaitUntil(20s, [&] { return !program.Running() || ToneHeld(recorder.Samples(), 0, 1000, 1.0); },
                          50ms))
        << "no steady 1000 Hz on channel 1 within 20 s\n" << ProgramLog();
    const std::string window = display.WindowOf(program.Pid());
    ASSERT_NE(window, "") << "the program's window did not appear";

    server->Pause();
    std::this_thread::sleep_for(20s);
    const size_t resumedAt = recorder.TotalFrames();
    server->Resume();
    ASSERT_TRUE(program.Running()) << ProgramLog();
    // Two seconds of tone without a break: more than the server and the
    // plugin held from before the stop.
    EXPECT_TRUE(WaitUntil(5s, [&] {
        const size_t forgotten = recorder.Forgotten();
        return ToneAtTheEnd(recorder.Samples(), 0, resumedAt - forgotten, 1000) >= 2.0;
    }, 50ms)) << "the sound did not come back within 3 s of the server's return\n" << ProgramLog();
    EXPECT_EQ(VisibleWindows(program.Pid()), std::vector<std::string>{window}) << "a box is up\n" << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), kStoppedLine), 0u) << ProgramLog();

    program.Signal(SIGTERM);
    const auto status = program.WaitFor(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end within 10 s of SIGTERM\n" << ProgramLog();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << ProgramLog();
    EXPECT_EQ(Count(ProgramLog(), kNoAnswerLine), 0u) << ProgramLog();
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramOnStalledServer,
                         ::testing::Values(ServerPath::PulseAudio, ServerPath::PipeWire), PathParamName);

} // namespace
} // namespace tonolad::servers
