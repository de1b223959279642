// The first-write stamp the servers benchmark times starts by
// (tests/support/first_write_stamp.cpp), under real players on real servers:
// each player still plays its sound to the end with it preloaded, the stamp
// names the call its sound went through, and a stream that begins with
// silence is stamped when its sound comes, not at its first write.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/monitor_recorder.h"
#include "support/server_checks.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"

namespace tonolad::servers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tonolad::servers::testing;
using Clock = std::chrono::steady_clock;

constexpr double kSilentSeconds = 1.5;

// kSilentSeconds of zeros, then a second of a 1000 Hz sine at half scale on
// both channels, 16-bit 48 kHz stereo.
void WriteSilenceThenTone(const fs::path& file)
{
    const uint32_t silent = static_cast<uint32_t>(kSilentSeconds * 48000), frames = silent + 48000;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (uint32_t n = 0; n < frames; ++n) {
        const int16_t v =
            n < silent ? 0 : static_cast<int16_t>(std::lround(16383.0 * std::sin(2 * M_PI * 1000.0 * n / 48000)));
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v));
    }
}

struct Player {
    const char* name;
    std::vector<std::string> argv; // "WAV" stands for the file
    const char* call;              // what the stamp must name
    // The stamp comes this long after the exec at least: a player that plays
    // in time writes the silence for most of its length before the sound.
    double atLeastSeconds;
};

std::vector<Player> Players(ServerPath path)
{
    std::vector<Player> players = {
        {"the program", {TONOLAD_PROGRAM, "--no-window", "--seconds", "2"}, "snd_pcm_writei", 0.0},
        {"aplay", {"aplay", "-q", "WAV"}, "snd_pcm_writei", kSilentSeconds - 0.6},
    };
    if (path == ServerPath::PipeWire) {
        // Through ALSA's mmap transfer: the same call as a plugin's own.
        players.push_back(
            {"aplay --mmap", {"aplay", "-q", "--mmap", "WAV"}, "snd_pcm_mmap_writei", kSilentSeconds - 0.6});
        players.push_back({"pw-play", {"pw-play", "WAV"}, "pw_stream_queue_buffer", kSilentSeconds - 0.6});
    } else {
        // paplay hands libpulse seconds ahead: no bound on when.
        players.push_back({"paplay", {"paplay", "WAV"}, "pa_stream_write", 0.0});
    }
    return players;
}

class FirstWriteStamp : public ::testing::TestWithParam<ServerPath> {};

TEST_P(FirstWriteStamp, NamesTheSoundsFirstWriteAndLeavesThePlayerPlaying)
{
    ASSERT_TRUE(fs::exists(TONOLAD_PROGRAM)) << TONOLAD_PROGRAM << " is missing: build the tonolad target";
    SoundServer server(GetParam());
    ASSERT_TRUE(server.Start()) << server.Error();
    MonitorRecorder recorder(server);
    ASSERT_TRUE(recorder.Start()) << server.LogTails();
    const fs::path work = fs::path(server.Dir()) / "players";
    fs::create_directories(work);
    const fs::path wav = work / "silence-then-tone.wav";
    WriteSilenceThenTone(wav);
    const fs::path stamp = work / "first-write";
    // The program's settings: channel 1 a 1000 Hz sine at 50 %.
    std::ofstream(work / "tonolad.dat", std::ios::binary)
        << "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
        << " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
        << " 1.00000000000000E+0000\r\n";

    for (Player& player : Players(GetParam())) {
        SCOPED_TRACE(player.name);
        fs::remove(stamp);
        for (std::string& arg : player.argv)
            if (arg == "WAV")
                arg = wav.string();
        SpawnOptions options;
        options.argv = player.argv;
        options.env = server.ClientEnvironment();
        SetVariable(options.env, "LD_PRELOAD", TONOLAD_FIRST_WRITE_PRELOAD);
        SetVariable(options.env, "TONOLAD_FIRST_WRITE_FILE", stamp.string());
        options.workDir = work.string();
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string()); // no device remembered
        options.stderrPath = (work / "player.log").string();
        options.stdoutPath = options.stderrPath;
        const size_t mark = recorder.TotalFrames();
        const auto exec = Clock::now();
        ChildProcess child(options);
        const std::optional<int> status = child.WaitFor(20000ms);
        ASSERT_TRUE(status.has_value()) << "still playing after 20 s";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

        // All it played, heard: its tone whole (a second or more, one frequency).
        recorder.WaitForFrames(recorder.TotalFrames() + 24000);
        const Samples s = recorder.Samples();
        const auto span = SoundSpan(s, 0, mark > recorder.Forgotten() ? mark - recorder.Forgotten() : 0);
        ASSERT_TRUE(span.has_value()) << "nothing heard";
        EXPECT_GE(Seconds(span->last + 1 - span->first), 0.95);
        EXPECT_NEAR(Frequency(s, 0, span->first, span->last + 1, 48000), 1000.0, 1.0);

        std::ifstream in(stamp);
        long long ns = 0;
        std::string call;
        ASSERT_TRUE(in >> ns >> call) << "no stamp";
        EXPECT_EQ(call, player.call);
        const auto stamped =
            Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
        const double after = std::chrono::duration<double>(stamped - exec).count();
        EXPECT_GE(after, player.atLeastSeconds);
        EXPECT_LT(after, kSilentSeconds + 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FirstWriteStamp, ::testing::ValuesIn(AllPaths()), PathParamName);

} // namespace
} // namespace tonolad::servers
