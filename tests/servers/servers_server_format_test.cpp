// What the sound server really plays, asked of private servers as a desktop
// has them: PulseAudio's s16le 48 kHz null sink, PipeWire's 48 kHz clock and
// the clock switched to a stream's 96 kHz where the server allows it, through
// PipeWire's own ALSA plugin and through its PulseAudio service; and servers
// that are stopped or gone, which must not hold the caller past the bound.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/format_difference.h"
#include "platform/server_format.h"
#include "support/child_process.h"
#include "support/sound_server.h"
#include "support/test_files.h"
#include "support/watchdog.h"

namespace tonolad::servers {
namespace {

using namespace std::chrono_literals;
using platform::StreamSpec;
using platform::SampleKind;
using platform::ServerAnswer;
using platform::ServerFormat;

// What the query writes to standard error while it runs (the client
// libraries' own messages would land there).
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(file_);
    }
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_))
            text += static_cast<char>(c);
        return text;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

struct Asked {
    ServerFormat played;
    std::chrono::milliseconds took{0};
    std::string printed;
};

// The watchdog ends a hang (its message goes to the capture, its exit status
// fails the test).
Asked Ask(const StreamSpec& asked, std::chrono::milliseconds bound = 1000ms, const std::string& pcm = "default")
{
    const testing::Watchdog watchdog(bound + 5000ms, "asking the server");
    StderrCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    Asked result;
    result.played = platform::AskServerFormat(pcm, asked, bound);
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    result.printed = capture.Text();
    return result;
}

std::string English(const StreamSpec& asked, const ServerFormat& played)
{
    return platform::DifferenceMessage(asked, played, platform::MessageLanguage::English);
}

std::unique_ptr<SoundServer> Started(ServerPath path, const std::vector<unsigned>& allowedRates = {})
{
    auto server = std::make_unique<SoundServer>(path);
    if (!allowedRates.empty()) {
        EXPECT_TRUE(server->AllowClockRates(allowedRates)) << server->Error();
    }
    if (!server->Start()) {
        ADD_FAILURE() << server->Error();
        return nullptr;
    }
    server->ExportToThisProcess();
    return server;
}

// aplay playing silence at `rate` through the server's ALSA "default", for as
// long as the object lives.
std::unique_ptr<ChildProcess> Player(const SoundServer& server, unsigned rate)
{
    SpawnOptions options;
    options.argv = {"aplay", "-q", "-D", "default", "-t", "raw", "-f", "S24_3LE", "-c", "2",
                    "-r", std::to_string(rate), "/dev/zero"};
    options.env = server.ClientEnvironment();
    options.stderrPath = server.Dir() + "/aplay.log";
    return std::make_unique<ChildProcess>(options);
}

const StreamSpec k24At96{SampleKind::S24, 96000};
// Long enough for PipeWire's profiler to send one second's cycles.
constexpr std::chrono::milliseconds kClockBound = 2500ms;

TEST(ServerFormatTest, PulseAudioTruncatesAndResamplesToItsSink)
{
    const auto server = Started(ServerPath::PulseAudio);
    ASSERT_TRUE(server);
    const Asked asked = Ask(k24At96);
    ASSERT_EQ(asked.played.answer, ServerAnswer::Known);
    EXPECT_EQ(asked.played.kind, SampleKind::S16);
    EXPECT_EQ(asked.played.rate, 48000u);
    EXPECT_EQ(English(k24At96, asked.played),
              "the sound server plays s16 48000 Hz: the s24 96000 Hz stream is resampled and truncated to 16 bits");
    EXPECT_EQ(platform::DifferenceMessage(k24At96, asked.played, platform::MessageLanguage::Russian),
              "Звуковой сервер воспроизводит s16 48000 Гц: поток s24 96000 Гц передискретизируется и усекается до 16 бит");
    EXPECT_EQ(asked.printed, "");
    std::printf("PulseAudio (%s): %s\n", asked.played.serverName.c_str(), English(k24At96, asked.played).c_str());
}

// Silence played at 96 kHz through ALSA's "default" by this process itself,
// on a thread, for as long as the object lives: the server sees a stream of
// ours (and PulseAudio leaves a 96 kHz sink at its rate).
class OwnStream {
public:
    OwnStream()
    {
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
            snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 96000, 1, 100000) < 0) {
            ADD_FAILURE() << "the ALSA default PCM did not open";
            return;
        }
        thread_ = std::thread([this] {
            const std::vector<int16_t> silence(2 * 480, 0);
            while (!stop_)
                if (snd_pcm_writei(pcm_, silence.data(), 480) < 0)
                    snd_pcm_prepare(pcm_);
        });
    }
    ~OwnStream()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pcm_ != nullptr)
            snd_pcm_close(pcm_);
    }
    OwnStream(const OwnStream&) = delete;
    OwnStream& operator=(const OwnStream&) = delete;

private:
    snd_pcm_t* pcm_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The sink this process's stream plays to, not the server's default: the
// stream goes to a second sink (PULSE_SINK, as a user's choice in the mixer
// would send it) while the default stays idle at 48000 Hz. PulseAudio's
// second sink is s24le at 96000 Hz; through pipewire-pulse the second sink's
// node runs at the clock our 96 kHz stream switches it to, and the answer is
// its running clock (the idle default's would not be running).
TEST(ServerFormatTest, AnswerForTheSinkOurStreamPlaysTo)
{
    const struct {
        ServerPath path;
        SampleKind kind;
    } cases[] = {{ServerPath::PulseAudio, SampleKind::S24}, {ServerPath::PipeWirePulse, SampleKind::F32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(PathName(c.path));
        const auto server = c.path == ServerPath::PulseAudio ? Started(c.path) : Started(c.path, {96000});
        ASSERT_TRUE(server);
        const CommandResult loaded = RunCommand({"pactl", "load-module", "module-null-sink",
                                                 "sink_name=tonolad_other", "format=s24le", "rate=96000", "channels=2"},
                                                server->ClientEnvironment(), 5000ms);
        ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
        ::setenv("PULSE_SINK", "tonolad_other", 1);
        const OwnStream stream;
        ServerFormat played;
        EXPECT_TRUE(WaitUntil(8000ms, [&] {
            played = Ask(k24At96, kClockBound).played;
            return played.running;
        })) << "still " << English(k24At96, played);
        ::unsetenv("PULSE_SINK");
        EXPECT_EQ(played.kind, c.kind);
        EXPECT_EQ(played.rate, 96000u);
        EXPECT_EQ(English(k24At96, played), "");
    }
}

// At the default 48 kHz clock a 96 kHz stream is resampled, through either of
// PipeWire's plugins: idle, the clock that a stream starting now gets (the
// node's format is not there while it sleeps); playing, the clock that runs
// and the sink's format. The running clock comes from the profiler, which
// sends about once a second: those asks get a longer bound.
TEST(ServerFormatTest, PipeWireAtItsDefaultClockResamples)
{
    const struct {
        ServerPath path;
        std::string idle; // pipewire-pulse's sink spec names the format while the sink sleeps
    } cases[] = {
        {ServerPath::PipeWire, "the sound server plays 48000 Hz: the s24 96000 Hz stream is resampled"},
        {ServerPath::PipeWirePulse, "the sound server plays f32 48000 Hz: the s24 96000 Hz stream is resampled"},
    };
    for (const auto& c : cases) {
        const ServerPath path = c.path;
        SCOPED_TRACE(PathName(path));
        const auto server = Started(path);
        ASSERT_TRUE(server);
        const Asked idle = Ask(k24At96);
        ASSERT_EQ(idle.played.answer, ServerAnswer::Known);
        EXPECT_FALSE(idle.played.running);
        EXPECT_EQ(English(k24At96, idle.played), c.idle);
        EXPECT_EQ(idle.printed, "");

        const auto player = Player(*server, 96000);
        ServerFormat played;
        EXPECT_TRUE(WaitUntil(5000ms, [&] {
            played = Ask(k24At96, kClockBound).played;
            return played.running;
        }));
        EXPECT_EQ(played.kind, SampleKind::F32);
        EXPECT_EQ(English(k24At96, played),
                  "the sound server plays f32 48000 Hz: the s24 96000 Hz stream is resampled");
        std::printf("%s (%s): %s\n", PathName(path), played.serverName.c_str(), English(k24At96, played).c_str());
    }
}

// With 96000 among the allowed rates a stream at 96000 switches the clock.
// While it plays the running clock is the answer, not the rate a stream
// would get on its own: a second stream at 48000 is resampled to it. Through
// pipewire-pulse the sink's PulseAudio spec still says 48000 Hz meanwhile.
TEST(ServerFormatTest, PipeWireClockSwitchedByAPlayingStream)
{
    for (const ServerPath path : {ServerPath::PipeWire, ServerPath::PipeWirePulse}) {
        SCOPED_TRACE(PathName(path));
        const auto server = Started(path, {96000});
        ASSERT_TRUE(server);
        const auto player = Player(*server, 96000);
        ServerFormat played;
        EXPECT_TRUE(WaitUntil(5000ms, [&] {
            played = Ask(k24At96, kClockBound).played;
            return played.running;
        }));
        EXPECT_EQ(played.rate, 96000u);
        EXPECT_EQ(English(k24At96, played), "");
        const StreamSpec at48{SampleKind::S24, 48000};
        const Asked second = Ask(at48, kClockBound);
        EXPECT_TRUE(second.played.running);
        EXPECT_EQ(second.played.rate, 96000u);
        EXPECT_EQ(English(at48, second.played),
                  "the sound server plays f32 96000 Hz: the s24 48000 Hz stream is resampled");
    }
}

TEST(ServerFormatTest, StoppedServerIsUnknownWithinTheBound)
{
    for (const ServerPath path : AllPaths()) {
        SCOPED_TRACE(PathName(path));
        const auto server = Started(path);
        ASSERT_TRUE(server);
        server->Pause();
        const Asked asked = Ask(k24At96, 1000ms);
        server->Resume();
        EXPECT_EQ(asked.played.answer, ServerAnswer::Unknown);
        EXPECT_LT(asked.took, 1500ms);
        EXPECT_EQ(asked.printed, "");
    }
}

TEST(ServerFormatTest, GoneServerIsUnknownAndNoServerIsNone)
{
    for (const ServerPath path : AllPaths()) {
        SCOPED_TRACE(PathName(path));
        const auto server = Started(path);
        ASSERT_TRUE(server);
        server->Kill();
        const Asked asked = Ask(k24At96, 1000ms);
        EXPECT_EQ(asked.played.answer, ServerAnswer::Unknown);
        EXPECT_LT(asked.took, 1500ms);
        EXPECT_EQ(asked.printed, "");
        EXPECT_EQ(English(k24At96, asked.played), "");
        EXPECT_EQ(Ask(k24At96, 1000ms, "null").played.answer, ServerAnswer::NoServer);
    }
}

} // namespace
} // namespace tonolad::servers
