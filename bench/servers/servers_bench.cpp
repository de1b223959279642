// tonolad_servers_bench: what playing costs against real sound servers, this
// program beside other players of the same signal on the same server in the
// same run, and how the sound holds up.
//
// For each path (pulseaudio, pipewire, pipewire-pulse) a private server with a
// null sink is started (see tests/support/include/support/sound_server.h) and its
// monitor recorded. Each player plays channel 1 a 1000 Hz sine at 50 % and
// channel 2 a 440 Hz triangle at 25 %:
//   engine        this program's engine alone (tonolad_engine_player)
//   program       the real program with its window idle, under Xvfb
//   speaker-test  alsa-utils' speaker-test (a sine on one channel at a time)
//   sox           sox playing the same signal to ALSA "default"
// and, over the measured time, these are printed:
//   CPU %         processor time of the player, all threads, per wall time,
//                 in % of one processor; "server" is the server's processes
//   wake-ups/s    context switches of all the player's threads per second
//   RSS MB        the player's resident memory at the end
//   gaps          silences of 5 ms or more on channel 1 of the monitor, longest
//   ended         the player stopped playing by itself
//   restart gap   from the old tone's last sample to the new tone's first on the
//                 monitor, median and worst: engine and program by a new
//                 frequency and Enter (the window's restart, its 100 ms pause
//                 included); sox by being ended and started with the new one
//   Enter to tone from Enter (the key's delivery to the display, or the engine's
//                 command) to the new tone's first sample, and the restart's
//                 part beyond its pause (the gap less the 100 ms pause). A
//                 server that plays out what it held of the old tone after the
//                 stop makes the gap on the monitor shorter than the pause
//                 (then negative): PipeWire's graph plays the cycle it had,
//                 and PulseAudio's monitor keeps what the sink had rendered
//                 ahead of the stop, up to one sink latency, though the sink
//                 itself rewinds it away.
//                 Each restart comes at a moment drawn at random (fixed seed),
//                 so that its phase against the server's cycle is a user's,
//                 not one the recorder's deliveries would set. Enter to tone
//                 carries the offset the first sounds' "heard" carries (below)
// First, the starts: N starts of each player at moments drawn at random (as
// the restarts' are), the players taking turns, each from an idle server with
// the recorder alone: the program's window (under openbox on Xvfb) and its
// headless play (--no-window) beside paplay (the PulseAudio paths) or pw-play
// (PipeWire's own), speaker-test and sox. Each start is timed from the exec
// (the moment just before the fork) three ways, median, min and max:
//   first write   when the player first hands its sound library samples that
//                 are not all zero, stamped by a preload
//                 (tests/support/first_write_stamp.cpp): snd_pcm_writei and
//                 the like for the ALSA players, pa_stream_write for paplay,
//                 pw_stream_queue_buffer for pw-play. What the player itself
//                 takes, the server's share left out: the figure to compare
//                 players and paths by.
//   heard         the first sample that is not silent on the monitor, on the
//                 sink's clock (MonitorRecorder::FrameZero over the second
//                 before the exec), not when the recorder happened to deliver
//                 it. That clock is when the sink renders a frame, which a
//                 PulseAudio sink does up to its latency ahead of the frame's
//                 place in time: there it may come before the first write.
//   window mapped the window's frame mapped by the window manager (heard on
//                 the X display, window_map_watch.h).
// TONOLAD_BENCH_BEFORE names another build tree (its run/tonolad) whose
// program is timed too, as "window (before)" and "headless (before)", for
// a change's figures before and after in one run on one machine state.
// Then, with the engine: a run with player, server and recorder on processor 0
// only (taskset -c 0), a 10 s SIGSTOP of the server, and many starts of some
// seconds each, counting the runs that ended by themselves; and the server
// killed and started again a few times, timing the sound's return.
//
// Environment (defaults in brackets):
//   TONOLAD_BENCH_PATHS          comma-separated paths [all three]
//   TONOLAD_BENCH_SECONDS        measured playing per player [60]
//   TONOLAD_BENCH_RESTARTS       restarts per player [20]
//   TONOLAD_BENCH_PINNED_SECONDS the processor-0 run [20]
//   TONOLAD_BENCH_PAUSE_SECONDS  the server's pause [10]
//   TONOLAD_BENCH_KILLS          the server killed and started again [5]
//   TONOLAD_BENCH_STARTS         starts [5]; the full count is 100
//   TONOLAD_BENCH_START_SECONDS  seconds per start [10]; the full length is 60
//   TONOLAD_BENCH_PLAYERS        comma-separated players [all four]
//   TONOLAD_BENCH_FIRST_SOUNDS   timed starts per player [10]; 0 leaves them out
//   TONOLAD_BENCH_BEFORE         a build tree to time beside this one [none]
// --quick sets 15 s, 5 restarts, 10 s pinned, 3 starts of 5 s, 3 timed
// starts; --full sets 100 starts of 60 s and 30 timed starts; --first-sounds
// times the starts alone. Built programs are found beside this one's build
// tree.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/monitor_recorder.h"
#include "support/process_stats.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"
#include "window_map_watch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tonolad::servers;
using namespace tonolad::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;

struct Options {
    std::vector<ServerPath> paths = AllPaths();
    std::vector<std::string> players = {"engine", "program", "speaker-test", "sox"};
    int seconds = 60;
    int restarts = 20;
    int pinnedSeconds = 20;
    int pauseSeconds = 10;
    int kills = 5;
    int starts = 5;
    int startSeconds = 10;
    int firstSounds = 10;
    std::string before; // a build tree whose program is timed too
    bool firstSoundsOnly = false;
};

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

int EnvInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

void Progress(const std::string& text)
{
    std::cerr << "  " << text << std::endl;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The programs built beside this one: <build>/bench/servers/this,
// <build>/run/tonolad.
fs::path BuildDir()
{
    return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

// ---------------------------------------------------------------- the sound

// Channel 1 holds `hz` for the last `seconds` of what was heard from `from` on.
bool ToneHeld(const Samples& s, size_t from, double hz, double seconds)
{
    const auto span = SoundSpan(s, 0, from);
    if (!span || static_cast<double>(span->last - span->first) < seconds * kRate)
        return false;
    const size_t end = span->last + 1;
    return std::abs(Frequency(s, 0, end - static_cast<size_t>(seconds * kRate), end, kRate) - hz) < 1.0;
}

bool AnySound(const Samples& s, size_t from)
{
    return SoundSpan(s, 0, from).has_value() || SoundSpan(s, 1, from).has_value();
}

// A local frame index in the recorder's current samples for a whole-recording mark.
size_t Local(const MonitorRecorder& recorder, size_t mark)
{
    const size_t forgotten = recorder.Forgotten();
    return mark > forgotten ? mark - forgotten : 0;
}

struct GapCount {
    size_t count = 0;
    double longestMs = 0.0;
};

GapCount CountGaps(const Samples& s, size_t from, size_t to)
{
    GapCount gaps;
    for (const Run& run : SilentRuns(s, 0, from, to)) {
        ++gaps.count;
        gaps.longestMs = std::max(gaps.longestMs, 1000.0 * static_cast<double>(run.length) / kRate);
    }
    return gaps;
}

// ---------------------------------------------------------------- players

// The example settings, with channel 1's frequency.
void WriteExampleSettings(const fs::path& dir, int hz)
{
    std::ofstream(dir / "tonolad.dat", std::ios::binary)
        << hz << "\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
        << " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
        << " 1.00000000000000E+0000\r\n";
}

class Player {
public:
    Player(std::string kind, const SoundServer& server, const VirtualDisplay* display, fs::path work)
        : kind_(std::move(kind)), server_(server), display_(display), work_(std::move(work))
    {
    }
    ~Player() { Stop(); }

    const std::string& Kind() const { return kind_; }
    bool CanRestart() const { return kind_ != "speaker-test"; }

    bool Start(int hz)
    {
        SpawnOptions options;
        options.env = server_.ClientEnvironment();
        options.workDir = work_.string();
        options.stderrPath = (work_ / (kind_ + ".log")).string();
        options.stdoutPath = options.stderrPath;
        const std::string freq = std::to_string(hz);
        if (kind_ == "engine") {
            options.argv = {(BuildDir() / "bench/servers/tonolad_engine_player").string(), freq};
            options.captureStdout = true;
            options.pipeStdin = true;
        } else if (kind_ == "program") {
            WriteExampleSettings(work_, hz);
            options.argv = {(BuildDir() / "run/tonolad").string()};
            options.env = display_->With(options.env);
            SetVariable(options.env, "LANG", "C.UTF-8");
            // A device chosen in the user's own window would take the sound off the server.
            SetVariable(options.env, "XDG_CONFIG_HOME", (work_ / "config").string());
        } else if (kind_ == "speaker-test") {
            options.argv = {"speaker-test", "-D", "default", "-c", "2", "-r", "48000", "-F", "S16_LE",
                            "-t", "sine", "-f", freq, "-S", "50", "-l", "0"};
        } else {
            options.argv = {"sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", "-t", "alsa", "default",
                            "synth", "36000", "sine", freq, "triangle", "440", "remix", "1v0.5", "2v0.25"};
        }
        try {
            process_ = std::make_unique<ChildProcess>(options);
        } catch (const std::exception& e) {
            Progress(kind_ + ": " + e.what());
            return false;
        }
        window_.clear();
        if (kind_ == "engine")
            return Reply() == "started";
        return true;
    }

    pid_t Pid() const { return process_ ? process_->Pid() : -1; }
    bool Alive() { return process_ && process_->Running(); }

    // Whether the player still plays as far as it knows (the engine is asked;
    // the others play while they run).
    bool Playing()
    {
        if (kind_ == "engine")
            return Ask("status") == "playing";
        return Alive();
    }
    std::string Status() { return kind_ == "engine" ? Ask("status") : (Alive() ? "running" : "ended"); }

    // The new frequency the way its user would give it. Returns false when that
    // could not be done.
    bool Restart(int hz)
    {
        entered_ = Clock::now();
        if (kind_ == "engine")
            return Ask("freq " + std::to_string(hz)) == "ok";
        if (kind_ == "program") {
            if (window_.empty())
                window_ = display_->WindowOf(process_->Pid());
            if (window_.empty())
                return false;
            // Channel 1's ">" button opens its field (Panel1 at 268,5; the button
            // at 4,12, 16 x 20); the text is replaced, then Enter.
            const CommandResult typed = display_->Xdotool({"mousemove", "--window", window_, "280", "27", "sleep",
                                                           "0.1", "click", "1", "sleep", "0.2", "key", "ctrl+a", "type",
                                                           std::to_string(hz)});
            if (typed.exitCode != 0 || display_->Xdotool({"key", "Return"}).exitCode != 0)
                return false;
            // The key has reached the display by the time xdotool has ended.
            entered_ = Clock::now();
            return true;
        }
        Stop();
        return Start(hz);
    }

    // When the last Restart gave the new frequency (Enter, the command).
    Clock::time_point Entered() const { return entered_; }
    // The pause a restart of this player makes before its start.
    int PauseMs() const { return kind_ == "engine" || kind_ == "program" ? 100 : 0; }

    // For the engine: a stop and start (the restart button).
    bool RestartButton() { return kind_ == "engine" && Ask("restart") == "ok"; }

    int DeviceStops() const { return deviceStops_; }

    void Stop()
    {
        if (!process_)
            return;
        if (kind_ == "engine" && process_->Running())
            Ask("quit", 0ms);
        process_->Stop(3000ms);
        process_.reset();
    }

private:
    // One line from the engine player, skipping (and counting) its reports of
    // device failures.
    std::string Reply(std::chrono::milliseconds timeout = 10000ms)
    {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const size_t eol = pending_.find('\n');
            if (eol != std::string::npos) {
                std::string line = pending_.substr(0, eol);
                pending_.erase(0, eol + 1);
                if (line == "device stopped") {
                    ++deviceStops_;
                    continue;
                }
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd pfd{process_->StdoutFd(), POLLIN, 0};
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                return "no answer";
            char buffer[512];
            const ssize_t n = read(pfd.fd, buffer, sizeof buffer);
            if (n <= 0)
                return "no answer";
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string Ask(const std::string& command, std::chrono::milliseconds timeout = 10000ms)
    {
        const std::string line = command + "\n";
        if (write(process_->StdinFd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "no answer";
        return timeout.count() > 0 ? Reply(timeout) : std::string();
    }

    std::string kind_;
    const SoundServer& server_;
    const VirtualDisplay* display_;
    fs::path work_;
    std::unique_ptr<ChildProcess> process_;
    std::string pending_;
    std::string window_;
    int deviceStops_ = 0;
    Clock::time_point entered_;
};

// ---------------------------------------------------------------- measuring

struct Row {
    std::string path, player;
    std::string note; // when the player could not be measured
    double cpu = 0, serverCpu = 0, wakeups = 0, rssMb = 0;
    std::optional<GapCount> gaps;
    bool ended = false;
    std::vector<double> restartMs;
    std::vector<double> enterMs; // Enter to the new tone's first sample
    int restartFailures = 0;
    int pauseMs = 0;
};

// Moments drawn at random against the server's cycle (a waiting time of 0 to
// 99 ms, longer than two of its cycles), as a user's come rather than at the
// phase the recorder's deliveries would set; the same series for every player
// and run (fixed seed), so players are timed at the same moments.
class RandomMoments {
public:
    std::chrono::milliseconds Next() { return std::chrono::milliseconds(ms_(generator_)); }

private:
    std::mt19937 generator_{24};
    std::uniform_int_distribution<int> ms_{0, 99};
};

struct Restarted {
    double gapMs = 0;
    std::optional<double> enterMs;
};

std::vector<ProcessSample> Sample(const std::vector<pid_t>& pids)
{
    std::vector<ProcessSample> samples;
    for (pid_t pid : pids)
        samples.push_back(SampleProcess(pid));
    return samples;
}

// Waits until the player is heard: channel 1 at hz (anything for speaker-test).
bool WaitHeard(MonitorRecorder& recorder, Player& player, size_t fromMark, int hz, std::chrono::milliseconds timeout)
{
    return WaitUntil(
        timeout,
        [&] {
            const Samples s = recorder.Samples();
            const size_t from = Local(recorder, fromMark);
            return !player.Alive() || (player.Kind() == "speaker-test" ? AnySound(s, from) : ToneHeld(s, from, hz, 0.5));
        },
        50ms) &&
           player.Alive();
}

// Gives the new frequency; returns the gap on the monitor and the time from
// Enter to the new tone, or nothing.
std::optional<Restarted> MeasureRestart(MonitorRecorder& recorder, Player& player, int oldHz, int newHz)
{
    const size_t mark = recorder.TotalFrames();
    if (!player.Restart(newHz))
        return std::nullopt;
    std::optional<ToneChange> change;
    WaitUntil(
        5000ms,
        [&] {
            const Samples s = recorder.Samples();
            const size_t from = Local(recorder, mark > kRate / 10 ? mark - kRate / 10 : 0);
            change = FindToneChange(s, 0, from, oldHz, newHz, kRate);
            return change && ToneHeld(s, change->newStart, newHz, 0.2);
        },
        20ms);
    if (!change)
        return std::nullopt;
    Restarted restarted;
    restarted.gapMs = change->GapMs(kRate);
    // The sink's clock from the second before Enter, the old tone playing.
    const auto entered = player.Entered();
    if (const auto zero = recorder.FrameZero(entered - 1s, entered)) {
        const size_t first = change->newStart + recorder.Forgotten();
        const auto heard = *zero + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(first) / kRate));
        restarted.enterMs = std::chrono::duration<double, std::milli>(heard - entered).count();
    }
    return restarted;
}

Row MeasurePlayer(const Options& options, SoundServer& server, MonitorRecorder& recorder,
                  const VirtualDisplay* display, const fs::path& work, const std::string& kind)
{
    Row row;
    row.path = PathName(server.Path());
    row.player = kind;
    Progress(row.path + " / " + kind + ": " + std::to_string(options.seconds) + " s");
    recorder.Clear();
    Player player(kind, server, display, work);
    const size_t startMark = recorder.TotalFrames();
    if (!player.Start(1000) || !WaitHeard(recorder, player, startMark, 1000, 20000ms)) {
        row.note = "did not start playing";
        return row;
    }
    std::this_thread::sleep_for(1s); // past the start

    std::vector<pid_t> pids{player.Pid()};
    const std::vector<pid_t> serverPids = server.ServerPids();
    const auto before = Sample(pids);
    const auto serverBefore = Sample(serverPids);
    const size_t from = recorder.TotalFrames();
    const auto end = Clock::now() + std::chrono::seconds(options.seconds);
    while (Clock::now() < end && player.Alive())
        std::this_thread::sleep_for(100ms);
    const auto after = Sample(pids);
    const auto serverAfter = Sample(serverPids);
    const size_t to = recorder.TotalFrames();

    const ProcessCost cost = CostBetween(before, after);
    row.cpu = cost.cpuPercent;
    row.wakeups = cost.wakeupsPerSecond;
    row.rssMb = static_cast<double>(after.front().rssKb) / 1024.0;
    row.serverCpu = CostBetween(serverBefore, serverAfter).cpuPercent;
    const Samples s = recorder.Samples();
    if (kind != "speaker-test")
        row.gaps = CountGaps(s, Local(recorder, from), Local(recorder, to));
    // Ended: the player says so, or nothing was heard in the last half second.
    const size_t tail = Local(recorder, to > kRate / 2 ? to - kRate / 2 : 0);
    row.ended = !player.Playing() || !AnySound(s, tail);

    row.pauseMs = player.PauseMs();
    if (player.CanRestart() && !row.ended) {
        int hz = 1000;
        RandomMoments moments;
        for (int i = 0; i < options.restarts && player.Alive(); ++i) {
            // A fresh recording (a long series stays small in memory) with half
            // a second of the old tone in it, and a random moment after that.
            recorder.Clear();
            std::this_thread::sleep_for(500ms + moments.Next());
            const int next = hz == 1000 ? 1500 : 1000;
            if (const auto restarted = MeasureRestart(recorder, player, hz, next)) {
                row.restartMs.push_back(restarted->gapMs);
                if (restarted->enterMs)
                    row.enterMs.push_back(*restarted->enterMs);
            } else
                ++row.restartFailures;
            hz = next;
        }
    }
    player.Stop();
    return row;
}

std::string Fixed(double value, int decimals)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

// The engine on processor 0 only, with the server and the recorder.
std::string PinnedRun(const Options& options, SoundServer& server, MonitorRecorder& recorder, const fs::path& work)
{
    Progress(std::string(PathName(server.Path())) + " / engine on processor 0: " +
             std::to_string(options.pinnedSeconds) + " s");
    recorder.Clear();
    Player player("engine", server, nullptr, work);
    const size_t startMark = recorder.TotalFrames();
    if (!player.Start(1000))
        return "did not start";
    bool pinned = PinToFirstProcessor(player.Pid()) && PinToFirstProcessor(recorder.Pid());
    for (pid_t pid : server.ServerPids())
        pinned = PinToFirstProcessor(pid) && pinned;
    if (!pinned)
        return "could not pin to processor 0";
    if (!WaitHeard(recorder, player, startMark, 1000, 20000ms))
        return "not heard within 20 s; the player: " + player.Status();
    const auto before = Sample({player.Pid()});
    const size_t from = recorder.TotalFrames();
    std::this_thread::sleep_for(std::chrono::seconds(options.pinnedSeconds));
    const auto after = Sample({player.Pid()});
    const size_t to = recorder.TotalFrames();
    const GapCount gaps = CountGaps(recorder.Samples(), Local(recorder, from), Local(recorder, to));
    const std::string status = player.Status();
    return "gaps " + std::to_string(gaps.count) + (gaps.count ? " (longest " + Fixed(gaps.longestMs, 1) + " ms)" : "") +
           ", CPU " + Fixed(CostBetween(before, after).cpuPercent, 2) + " %, at the end: " + status;
}

// The server stopped with SIGSTOP for a while under a playing engine.
std::string PausedServer(const Options& options, SoundServer& server, MonitorRecorder& recorder, const fs::path& work)
{
    Progress(std::string(PathName(server.Path())) + " / server paused for " + std::to_string(options.pauseSeconds) +
             " s");
    recorder.Clear();
    Player player("engine", server, nullptr, work);
    const size_t startMark = recorder.TotalFrames();
    if (!player.Start(1000) || !WaitHeard(recorder, player, startMark, 1000, 20000ms))
        return "did not start";
    std::this_thread::sleep_for(2s);
    server.Pause();
    std::this_thread::sleep_for(std::chrono::seconds(options.pauseSeconds));
    server.Resume();
    const size_t resumed = recorder.TotalFrames();
    const auto resumedAt = Clock::now();
    // Resumed means two steady seconds and a player that still plays: what the
    // server had buffered before the pause comes out first either way.
    const bool steady = WaitUntil(
        10000ms, [&] { return ToneHeld(recorder.Samples(), Local(recorder, resumed), 1000, 2.0); }, 50ms);
    const std::string status = player.Status();
    if (steady && status == "playing") {
        const double after = std::chrono::duration<double>(Clock::now() - resumedAt).count();
        return "sound resumed by itself (2 s steady by " + Fixed(after, 1) + " s after SIGCONT)";
    }
    std::string result = "no steady sound within 10 s of SIGCONT; the player: " + status + ", told " +
                         std::to_string(player.DeviceStops()) + " time(s)";
    const size_t restartMark = recorder.TotalFrames();
    if (player.RestartButton() && WaitHeard(recorder, player, restartMark, 1000, 10000ms))
        return result + "; the restart brings it back";
    return result + "; the restart does not bring it back";
}

// Many starts of some seconds each: the runs that ended by themselves.
std::string Starts(const Options& options, SoundServer& server, MonitorRecorder& recorder, const fs::path& work)
{
    Progress(std::string(PathName(server.Path())) + " / " + std::to_string(options.starts) + " starts of " +
             std::to_string(options.startSeconds) + " s");
    Player player("engine", server, nullptr, work);
    int ended = 0, silent = 0;
    size_t gaps = 0;
    double longest = 0.0;
    for (int i = 0; i < options.starts; ++i) {
        recorder.Clear();
        const size_t mark = recorder.TotalFrames();
        const bool started = i == 0 ? player.Start(1000) : player.RestartButton();
        if (!started) {
            ++ended;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(options.startSeconds));
        if (player.Status() != "playing")
            ++ended;
        const Samples s = recorder.Samples();
        auto span = SoundSpan(s, 0, Local(recorder, mark));
        if (!span) {
            ++silent;
            continue;
        }
        // The recording may begin with the tail of the run before and the
        // restart's own silence; the run begins after that silence.
        const std::vector<Run> holes = SilentRuns(s, 0, span->first, span->last + 1);
        if (!holes.empty() && holes.front().start < span->first + 48000 / 2)
            span->first = holes.front().start + holes.front().length;
        const GapCount g = CountGaps(s, span->first, span->last + 1);
        gaps += g.count;
        longest = std::max(longest, g.longestMs);
    }
    return std::to_string(ended) + " of " + std::to_string(options.starts) + " ended by themselves, " +
           std::to_string(silent) + " never heard, gaps " + std::to_string(gaps) +
           (gaps ? " (longest " + Fixed(longest, 1) + " ms)" : "");
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---------------------------------------------------------------- first sound

// The server killed under a playing engine and started again some seconds
// later, a few times: from the server's return to the first sound on the
// monitor. The return is the moment its socket is there again, with its
// monitor recorded already (a fresh PulseAudio's null sink takes over a
// second before its monitor delivers, which would be timed otherwise); the
// time from the kill to the start is drawn at random over half a second, so
// that the return falls anywhere between two of the engine's asks for the
// device.
std::string RestartedServer(const Options& options, SoundServer& server, MonitorRecorder& recorder,
                            const fs::path& work)
{
    Progress(std::string(PathName(server.Path())) + " / server killed and started again " +
             std::to_string(options.kills) + " times");
    recorder.Clear();
    Player player("engine", server, nullptr, work);
    const size_t startMark = recorder.TotalFrames();
    if (!player.Start(1000) || !WaitHeard(recorder, player, startMark, 1000, 20000ms))
        return "did not start";
    std::mt19937 generator{32};
    std::uniform_int_distribution<int> away{2000, 2499};
    std::vector<double> backMs;
    int silent = 0;
    for (int i = 0; i < options.kills; ++i) {
        std::this_thread::sleep_for(1s);
        server.Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(away(generator)));
        if (!server.Start() || !server.HideSocket() || !recorder.Start() || !server.RevealSocket())
            return "the server did not come back: " + server.Error();
        const auto back = Clock::now();
        const size_t mark = recorder.TotalFrames();
        if (!WaitHeard(recorder, player, mark, 1000, 5000ms)) {
            ++silent;
            continue;
        }
        const Samples s = recorder.Samples();
        const auto span = SoundSpan(s, 0, Local(recorder, mark));
        const auto zero = recorder.FrameZero(back, Clock::now());
        if (!span || !zero)
            continue;
        const auto heard = *zero + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                       static_cast<double>(span->first + recorder.Forgotten()) / kRate));
        backMs.push_back(std::chrono::duration<double, std::milli>(heard - back).count());
    }
    const std::string status = player.Status();
    if (backMs.empty())
        return "never heard again (" + std::to_string(silent) + " silent); the player: " + status;
    return "heard again after median " + Fixed(Median(backMs), 0) + " ms, worst " +
           Fixed(*std::max_element(backMs.begin(), backMs.end()), 0) + " ms of " + std::to_string(backMs.size()) +
           ", " + std::to_string(silent) + " never heard; the player at the end: " + status;
}

// A WAV file of the players' signal (channel 1 a 1000 Hz sine at 50 %, channel
// 2 a 440 Hz triangle at 25 %, both from phase 0) for paplay and pw-play.
void WriteSignalWav(const fs::path& file, int seconds)
{
    const uint32_t frames = static_cast<uint32_t>(seconds) * kRate;
    const uint32_t bytes = frames * 4;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::vector<int16_t> frame(2);
    for (uint32_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double phase = std::fmod(440.0 * t, 1.0);
        const double triangle = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
        frame[0] = static_cast<int16_t>(std::lround(16383.0 * std::sin(2 * M_PI * 1000.0 * t)));
        frame[1] = static_cast<int16_t>(std::lround(8191.0 * triangle));
        out.write(reinterpret_cast<const char*>(frame.data()), 4);
    }
}

struct FirstSoundRow {
    std::string path, player;
    std::vector<double> writeMs, heardMs, mappedMs;
    int failures = 0;
};

// How a player is started for a timed start; nothing when it cannot be here.
std::optional<SpawnOptions> FirstSoundCommand(const std::string& kind, const SoundServer& server,
                                              const VirtualDisplay* display, const fs::path& work,
                                              const fs::path& buildDir)
{
    SpawnOptions options;
    options.env = server.ClientEnvironment();
    options.workDir = work.string();
    options.stderrPath = (work / "first-sound.log").string();
    options.stdoutPath = options.stderrPath;
    const bool before = kind.find("(before)") != std::string::npos;
    const fs::path program = (before ? buildDir : BuildDir()) / "run/tonolad";
    if (kind.rfind("window", 0) == 0) {
        if (display == nullptr)
            return std::nullopt;
        WriteExampleSettings(work, 1000);
        options.argv = {program.string()};
        options.env = display->With(options.env);
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string());
    } else if (kind.rfind("headless", 0) == 0) {
        WriteExampleSettings(work, 1000);
        options.argv = {program.string(), "--no-window", "--seconds", "30"};
    } else if (kind == "paplay" || kind == "pw-play") {
        options.argv = {kind, (work / "signal.wav").string()};
    } else if (kind == "speaker-test") {
        options.argv = {"speaker-test", "-D", "default", "-c", "2", "-r", "48000", "-F", "S16_LE",
                        "-t", "sine", "-f", "1000", "-S", "50", "-l", "0"};
    } else if (kind == "sox") {
        options.argv = {"sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", "-t", "alsa", "default",
                        "synth", "30", "sine", "1000", "triangle", "440", "remix", "1v0.5", "2v0.25"};
    } else {
        return std::nullopt;
    }
    SetVariable(options.env, "LD_PRELOAD", TONOLAD_FIRST_WRITE_PRELOAD);
    SetVariable(options.env, "TONOLAD_FIRST_WRITE_FILE", (work / "first-write").string());
    return options;
}

struct FirstSound {
    std::optional<double> writeMs, heardMs, mappedMs;
};

// The preload's stamp (CLOCK_MONOTONIC, which is the steady clock here).
std::optional<Clock::time_point> ReadFirstWrite(const fs::path& file)
{
    std::ifstream in(file);
    long long ns = 0;
    if (!(in >> ns))
        return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One start: from the exec to the first write of sound, to its first sample
// on the monitor and (for a window) to the window's map, in ms; the exec
// comes `moment` later than the sink's second alone needs.
FirstSound TimeFirstSound(MonitorRecorder& recorder, WindowMapWatch* maps, const SpawnOptions& options,
                          const fs::path& stampFile, std::chrono::milliseconds moment)
{
    FirstSound result;
    std::error_code ignored;
    fs::remove(stampFile, ignored);
    recorder.Clear();
    std::this_thread::sleep_for(1200ms + moment); // the recorder alone, the sink steady
    const auto exec = Clock::now();
    const auto zero = recorder.FrameZero(exec - 1s, exec);
    const size_t mark = recorder.TotalFrames();
    std::optional<size_t> first;
    {
        std::unique_ptr<ChildProcess> child;
        try {
            child = std::make_unique<ChildProcess>(options);
        } catch (const std::exception& e) {
            Progress(options.argv.front() + ": " + e.what());
            return result;
        }
        WaitUntil(
            10000ms,
            [&] {
                const Samples s = recorder.Samples();
                const size_t from = Local(recorder, mark);
                std::optional<size_t> found;
                for (int channel : {0, 1})
                    if (const auto span = SoundSpan(s, channel, from))
                        found = found ? std::min(*found, span->first) : span->first;
                if (found)
                    first = *found + recorder.Forgotten();
                return first.has_value() || !child->Running();
            },
            10ms);
        if (maps != nullptr && child->Running())
            if (const auto mapped = maps->FirstMapAfter(exec, 10000ms))
                result.mappedMs = MsBetween(exec, *mapped);
        child->Stop(3000ms);
    }
    std::this_thread::sleep_for(300ms); // its tail played out
    if (const auto written = ReadFirstWrite(stampFile))
        result.writeMs = MsBetween(exec, *written);
    if (zero && first) {
        const auto heard = *zero + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(*first) / kRate));
        result.heardMs = MsBetween(exec, heard);
    }
    return result;
}

std::vector<FirstSoundRow> FirstSounds(const Options& options, SoundServer& server, MonitorRecorder& recorder,
                                       const VirtualDisplay* display, WindowMapWatch* maps, const fs::path& work)
{
    std::vector<std::string> kinds = {"window", "headless"};
    if (!options.before.empty()) {
        kinds.push_back("window (before)");
        kinds.push_back("headless (before)");
    }
    kinds.push_back(server.Path() == ServerPath::PipeWire ? "pw-play" : "paplay");
    kinds.push_back("speaker-test");
    kinds.push_back("sox");
    WriteSignalWav(work / "signal.wav", 30);
    struct Kind {
        FirstSoundRow row;
        SpawnOptions command;
        RandomMoments moments; // each its own, all alike: the same moments for every player
        std::string each;
    };
    std::vector<Kind> timed;
    for (const std::string& kind : kinds)
        if (auto command = FirstSoundCommand(kind, server, display, work, options.before)) {
            Kind k;
            k.row.path = PathName(server.Path());
            k.row.player = kind;
            k.command = std::move(*command);
            timed.push_back(std::move(k));
        }
    // The players take turns start by start, so that what else the machine
    // does meanwhile falls on all of them alike.
    for (int i = 0; i < options.firstSounds; ++i) {
        Progress(std::string(PathName(server.Path())) + " / first sounds, start " + std::to_string(i + 1) + " of " +
                 std::to_string(options.firstSounds));
        for (Kind& k : timed) {
            const bool window = k.row.player.rfind("window", 0) == 0;
            const FirstSound sound =
                TimeFirstSound(recorder, window ? maps : nullptr, k.command, work / "first-write", k.moments.Next());
            if (sound.writeMs)
                k.row.writeMs.push_back(*sound.writeMs);
            if (sound.heardMs)
                k.row.heardMs.push_back(*sound.heardMs);
            if (sound.mappedMs)
                k.row.mappedMs.push_back(*sound.mappedMs);
            if (!sound.writeMs || !sound.heardMs)
                ++k.row.failures;
            k.each += " " + (sound.writeMs ? std::to_string(static_cast<int>(std::lround(*sound.writeMs))) : "-") +
                      "/" + (sound.heardMs ? std::to_string(static_cast<int>(std::lround(*sound.heardMs))) : "-");
        }
    }
    std::vector<FirstSoundRow> rows;
    for (Kind& k : timed) {
        // Each start in its order: the sink's cycles make the times fall in
        // steps, which a median hides.
        Progress(k.row.path + " / first sound of " + k.row.player + ", written/heard ms:" + k.each);
        rows.push_back(std::move(k.row));
    }
    return rows;
}

// Median, min and max in three columns, or dashes for none.
void PrintSpread(const std::vector<double>& ms)
{
    if (ms.empty()) {
        std::cout << std::setw(8) << "-" << std::setw(7) << "-" << std::setw(7) << "-";
        return;
    }
    std::cout << std::setw(8) << Fixed(Median(ms), 1) << std::setw(7)
              << Fixed(*std::min_element(ms.begin(), ms.end()), 1) << std::setw(7)
              << Fixed(*std::max_element(ms.begin(), ms.end()), 1);
}

void PrintFirstSounds(const std::vector<FirstSoundRow>& rows)
{
    std::cout << std::left << std::setw(34) << "from the exec, ms" << std::right << std::setw(22) << "first write"
              << std::setw(22) << "heard on the monitor" << std::setw(22) << "window mapped" << "\n"
              << std::left << std::setw(15) << "path" << std::setw(19) << "player" << std::right;
    for (int i = 0; i < 3; ++i)
        std::cout << std::setw(8) << "median" << std::setw(7) << "min" << std::setw(7) << "max";
    std::cout << "  starts\n";
    for (const FirstSoundRow& r : rows) {
        std::cout << std::left << std::setw(15) << r.path << std::setw(19) << r.player << std::right;
        PrintSpread(r.writeMs);
        PrintSpread(r.heardMs);
        PrintSpread(r.mappedMs);
        std::cout << "  " << std::max(r.writeMs.size(), r.heardMs.size())
                  << (r.failures ? " (" + std::to_string(r.failures) + " not stamped or not heard)" : std::string())
                  << "\n";
    }
}

void PrintTable(const std::vector<Row>& rows)
{
    std::cout << std::left << std::setw(15) << "path" << std::setw(13) << "player" << std::right << std::setw(8)
              << "CPU %" << std::setw(10) << "server %" << std::setw(12) << "wake-ups/s" << std::setw(8) << "RSS MB"
              << std::setw(16) << "gaps (longest)" << std::setw(7) << "ended" << std::setw(26)
              << "restart gap ms med/max" << std::setw(14) << "Enter->tone" << std::setw(14) << "beyond pause"
              << "\n";
    for (const Row& r : rows) {
        std::cout << std::left << std::setw(15) << r.path << std::setw(13) << r.player << std::right;
        if (!r.note.empty()) {
            std::cout << "  " << r.note << "\n";
            continue;
        }
        std::string gaps = "n/a";
        if (r.gaps)
            gaps = std::to_string(r.gaps->count) + (r.gaps->count ? " (" + Fixed(r.gaps->longestMs, 0) + " ms)" : "");
        std::string restart = "n/a";
        if (!r.restartMs.empty())
            restart = Fixed(Median(r.restartMs), 1) + " / " +
                      Fixed(*std::max_element(r.restartMs.begin(), r.restartMs.end()), 1) + " (" +
                      std::to_string(r.restartMs.size()) + ")";
        if (r.restartFailures > 0)
            restart += " " + std::to_string(r.restartFailures) + " failed";
        std::cout << std::setw(8) << Fixed(r.cpu, 2) << std::setw(10) << Fixed(r.serverCpu, 2) << std::setw(12)
                  << Fixed(r.wakeups, 1) << std::setw(8) << Fixed(r.rssMb, 1) << std::setw(16) << gaps << std::setw(7)
                  << (r.ended ? "yes" : "no") << std::setw(26) << restart << std::setw(14)
                  << (r.enterMs.empty() ? std::string("n/a") : Fixed(Median(r.enterMs), 1)) << std::setw(14)
                  << (r.restartMs.empty() || r.pauseMs == 0 ? std::string("n/a")
                                                            : Fixed(Median(r.restartMs) - r.pauseMs, 1))
                  << "\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.seconds = 15;
            options.restarts = 5;
            options.pinnedSeconds = 10;
            options.starts = 3;
            options.startSeconds = 5;
            options.firstSounds = 3;
        } else if (arg == "--first-sounds") {
            options.firstSoundsOnly = true;
        } else if (arg == "--full") {
            options.starts = 100;
            options.startSeconds = 60;
            options.firstSounds = 30;
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--quick|--full] [--first-sounds]  (see the source for the environment)\n";
            return 2;
        }
    }
    options.seconds = EnvInt("TONOLAD_BENCH_SECONDS", options.seconds);
    options.restarts = EnvInt("TONOLAD_BENCH_RESTARTS", options.restarts);
    options.pinnedSeconds = EnvInt("TONOLAD_BENCH_PINNED_SECONDS", options.pinnedSeconds);
    options.pauseSeconds = EnvInt("TONOLAD_BENCH_PAUSE_SECONDS", options.pauseSeconds);
    options.kills = EnvInt("TONOLAD_BENCH_KILLS", options.kills);
    options.starts = EnvInt("TONOLAD_BENCH_STARTS", options.starts);
    options.startSeconds = EnvInt("TONOLAD_BENCH_START_SECONDS", options.startSeconds);
    options.firstSounds = EnvInt("TONOLAD_BENCH_FIRST_SOUNDS", options.firstSounds);
    if (const char* before = std::getenv("TONOLAD_BENCH_BEFORE"); before != nullptr && *before != '\0')
        options.before = before;
    if (const char* paths = std::getenv("TONOLAD_BENCH_PATHS"); paths != nullptr && *paths != '\0') {
        options.paths.clear();
        for (const std::string& name : Split(paths)) {
            const auto path = ParsePath(name);
            if (!path) {
                std::cerr << "unknown path " << name << "\n";
                return 2;
            }
            options.paths.push_back(*path);
        }
    }
    if (const char* players = std::getenv("TONOLAD_BENCH_PLAYERS"); players != nullptr && *players != '\0')
        options.players = Split(players);
    std::signal(SIGPIPE, SIG_IGN);

    std::cout << "Against real sound servers: " << options.seconds << " s per player, " << options.restarts
              << " restarts, " << std::thread::hardware_concurrency() << " processors, load average "
              << LoadAverage() << "\n";
    VirtualDisplay display;
    WindowManager windowManager;
    WindowMapWatch maps;
    const bool wantProgram = options.firstSounds > 0 ||
                             std::find(options.players.begin(), options.players.end(), "program") != options.players.end();
    if (wantProgram && !display.Start()) {
        std::cerr << "no X server for the program: " << display.Error() << "\n";
        return 1;
    }
    // The window under a window manager, as a desktop maps it, and heard when it does.
    if (wantProgram && !windowManager.Start(display)) {
        std::cerr << "no window manager for the program: " << windowManager.Error() << "\n";
        return 1;
    }
    if (wantProgram && !maps.Start(display.Display())) {
        std::cerr << "cannot watch the display " << display.Display() << "\n";
        return 1;
    }

    std::vector<Row> rows;
    std::vector<FirstSoundRow> firstSounds;
    std::vector<std::string> extras;
    for (ServerPath path : options.paths) {
        SoundServer server(path);
        if (!server.Start()) {
            std::cerr << server.Error() << "\n";
            return 1;
        }
        const std::string name = PathName(path);
        Progress(name + " ready in " + std::to_string(server.StartTime().count()) + " ms");
        MonitorRecorder recorder(server);
        if (!recorder.Start()) {
            std::cerr << name << ": the monitor recorder did not start\n" << server.LogTails();
            return 1;
        }
        const fs::path work = fs::path(server.Dir()) / "players";
        fs::create_directories(work);
        if (options.firstSounds > 0)
            for (FirstSoundRow& row :
                 FirstSounds(options, server, recorder, wantProgram ? &display : nullptr, &maps, work))
                firstSounds.push_back(std::move(row));
        if (options.firstSoundsOnly)
            continue;
        for (const std::string& kind : options.players)
            rows.push_back(MeasurePlayer(options, server, recorder, wantProgram ? &display : nullptr, work, kind));
        extras.push_back(name + ", engine on processor 0 for " + std::to_string(options.pinnedSeconds) +
                         " s: " + PinnedRun(options, server, recorder, work));
        extras.push_back(name + ", server stopped for " + std::to_string(options.pauseSeconds) +
                         " s: " + PausedServer(options, server, recorder, work));
        extras.push_back(name + ", " + Starts(options, server, recorder, work));
        if (options.kills > 0)
            extras.push_back(name + ", server killed and started again: " +
                             RestartedServer(options, server, recorder, work));
        extras.push_back(name + ", server start: " + std::to_string(server.StartTime().count()) + " ms");
    }

    std::cout << "\n";
    if (!firstSounds.empty()) {
        PrintFirstSounds(firstSounds);
        std::cout << "\n";
    }
    if (!options.firstSoundsOnly) {
        PrintTable(rows);
        std::cout << "\n";
    }
    for (const std::string& line : extras)
        std::cout << line << "\n";
    std::cout << "\nload average at the end " << LoadAverage() << "\n";
    return 0;
}
