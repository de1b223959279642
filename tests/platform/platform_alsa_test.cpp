// The ALSA device through the real library. Every test writes a configuration of
// its own and points ALSA_CONFIG_PATH at it before ALSA reads any: "default" is
// then a file plugin over the null PCM, which takes data as fast as it comes, or
// the paced test PCM of this folder, which plays in time like a card; both keep
// the bytes the library received, so they can be read back, with no sound card.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "engine/service_thread.h"
#include "engine/stream_format.h"
#include "platform/sound_device.h"
#include "support/reference_stream.h"
#include "support/sound_server.h"
#include "synth/fill_channel.h"
#include "synth/wave_codes.h"

namespace tonolad::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tonolad::testing::StreamSynth;
using tonolad::testing::Voice;

class AlsaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tonolad-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        capture = dir / "capture.raw";
        xruns = dir / "xruns.log";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The configuration replaces the system's whole alsa.conf, so it defines all
    // it uses. Each one gets a file of its own: the library reloads its
    // configuration when the file list or a file's time changes, and a file
    // rewritten within the same second would keep its old contents in force.
    void UseConfig(const std::string& text)
    {
        const fs::path conf = dir / ("asound" + std::to_string(++configs) + ".conf");
        std::ofstream(conf) << text;
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    void UseCaptureConfig()
    {
        UseConfig("pcm.!default {\n"
                  "  type file\n"
                  "  slave.pcm { type null }\n"
                  "  file \"" + capture.string() + "\"\n"
                  "  format \"raw\"\n"
                  "}\n");
    }
    // speed: how much faster than real time the PCM plays (0: not at all).
    // readyWhileRoom: its descriptor says ready as long as a period is free, as
    // the sound servers' plugins do, instead of once per period like a card.
    // goneAfterFrames: the PCM fails for good once that many frames went in.
    // append: every open adds to the capture, so it holds the opens one after another.
    void UsePacedConfig(double speed, long maxBufferBytes = 0, bool readyWhileRoom = false, long goneAfterFrames = 0,
                        bool append = false)
    {
        std::string text = "pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
                           "pcm.!default {\n"
                           "  type tonoladpaced\n"
                           "  speed " + std::to_string(speed) + "\n"
                           "  file \"" + capture.string() + "\"\n"
                           "  xrun_log \"" + xruns.string() + "\"\n";
        if (maxBufferBytes > 0)
            text += "  max_buffer_bytes " + std::to_string(maxBufferBytes) + "\n";
        if (readyWhileRoom)
            text += "  ready_while_room true\n";
        if (goneAfterFrames > 0)
            text += "  gone_after_frames " + std::to_string(goneAfterFrames) + "\n";
        if (append)
            text += "  append true\n";
        UseConfig(text + "}\n");
    }
    // The paced PCM as a card of one format at one rate (ALSA's name, "S24_LE").
    void UseCardConfig(const std::string& format, int rate, double speed)
    {
        UseConfig("pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
                  "pcm.!default {\n"
                  "  type tonoladpaced\n"
                  "  speed " + std::to_string(speed) + "\n"
                  "  format \"" + format + "\"\n"
                  "  rate " + std::to_string(rate) + "\n"
                  "  file \"" + capture.string() + "\"\n"
                  "}\n");
    }
    void UseBrokenConfig()
    {
        UseConfig("pcm.!default { type hw card 97 device 0 }\n");
    }

    std::vector<uint8_t> Captured() const
    {
        std::ifstream in(capture, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Xruns() const
    {
        std::ifstream in(xruns);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    fs::path capture;
    fs::path xruns; // the paced PCM's underruns, a line each
    int configs = 0;
};

AudioFormat Stereo48k()
{
    return AudioFormat{};
}

TEST_F(AlsaTest, ProbeOpensAndClosesTheDefaultPcm)
{
    UseCaptureConfig();
    auto backend = MakeAlsaBackend();
    EXPECT_TRUE(backend->Probe(Stereo48k())) << backend->LastError();
    EXPECT_EQ(backend->LastError(), "");
    // Closed again: a second probe and an open both succeed.
    EXPECT_TRUE(backend->Probe(Stereo48k())) << backend->LastError();
    auto device = backend->CreateDevice();
    EXPECT_TRUE(device->Open(Stereo48k())) << device->LastError();
    device->Close();
}

TEST_F(AlsaTest, FormatsTheDeviceCannotTakeAreRefused)
{
    UseCaptureConfig();
    auto backend = MakeAlsaBackend();
    AudioFormat eightBit;
    eightBit.bitsPerSample = 8;
    EXPECT_FALSE(backend->Probe(eightBit));
    EXPECT_NE(backend->LastError(), "");
}

TEST_F(AlsaTest, ProbeFailsCleanlyWhenDefaultCannotOpen)
{
    UseBrokenConfig();
    auto backend = MakeAlsaBackend();
    EXPECT_FALSE(backend->Probe(Stereo48k()));
    EXPECT_EQ(backend->LastError().rfind("snd_pcm_open: ", 0), 0u) << backend->LastError();

    // A worker on such a device ends silently, and its release returns.
    Params().Reset();
    Params().Locked([](ParameterBlock& b) {
        b.SampleRate = 48000;
        b.BufferSize = 65536;
    });
    auto worker = WorkerThread::Create<TServiceThread>(backend, nullptr);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!worker->Finished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(worker->Finished());
    worker.reset();
    Params().Reset();
}

// The generator on the library's "default": without a device the start shows
// the device error once and starts nothing; with one it plays until stopped.
TEST_F(AlsaTest, GeneratorStartsOnlyWhenDefaultOpens)
{
    int deviceErrors = 0;
    int applied = 0;
    GeneratorHooks hooks;
    hooks.ShowDeviceError = [&] { ++deviceErrors; };
    hooks.ApplyControls = [&] {
        ++applied;
        Params().Locked([](ParameterBlock& b) {
            b.SampleRate = 48000;
            b.BufferSize = 65536;
            b.OutWave1 = WaveSine;
            b.Freq1 = 1000;
            b.Amp1 = 1000;
        });
    };
    SetGeneratorHooks(hooks);
    SetSoundBackend(MakeAlsaBackend());

    UseBrokenConfig();
    StartGenerator();
    EXPECT_EQ(deviceErrors, 1);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(GeneratorRunning());

    UseCaptureConfig();
    StartGenerator();
    EXPECT_EQ(deviceErrors, 1);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(GeneratorRunning());
    std::error_code ec;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && (!fs::exists(capture, ec) || fs::file_size(capture, ec) < 65536))
        std::this_thread::sleep_for(5ms);
    StopGenerator();
    EXPECT_FALSE(GeneratorRunning());
    EXPECT_GE(fs::file_size(capture, ec), 65536u);

    SetGeneratorHooks({});
    SetSoundBackend(nullptr);
    Params().Reset();
}

// Each start connects to the device once: the probe's open is the one the
// worker plays on, whether the start waited for it (a restart's pause
// included) or gave up waiting on a device that did not answer. The opens happen on threads at the normal class, so the
// threads a server's plugin starts there are normal ones too.
class AlsaStartTest : public AlsaTest {
protected:
    void SetUp() override
    {
        AlsaTest::SetUp();
        openLog = dir / "opens.log";
        stalled = dir / "server.stopped";
        UseConfig("pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
                  "pcm.!default {\n"
                  "  type tonoladpaced\n"
                  "  speed 8\n"
                  "  append true\n"
                  "  file \"" + capture.string() + "\"\n"
                  "  open_log \"" + openLog.string() + "\"\n"
                  "  stall_while \"" + stalled.string() + "\"\n"
                  "}\n");
        GeneratorHooks hooks;
        hooks.ShowDeviceError = [this] { ++deviceErrors; };
        hooks.ApplyControls = [] {
            Params().Locked([](ParameterBlock& b) {
                b.SampleRate = 48000;
                b.BufferSize = 65536;
                b.OutWave1 = WaveSine;
                b.Freq1 = 1000;
                b.Amp1 = 1000;
            });
        };
        SetGeneratorHooks(hooks);
        SetSoundBackend(MakeAlsaBackend());
    }
    void TearDown() override
    {
        StopGenerator();
        SetGeneratorHooks({});
        SetSoundBackend(nullptr);
        Params().Reset();
        AlsaTest::TearDown();
    }

    std::vector<std::string> Opens() const
    {
        std::ifstream in(openLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    size_t CapturedBytes() const
    {
        std::error_code ec;
        const auto size = fs::file_size(capture, ec);
        return ec ? 0 : static_cast<size_t>(size);
    }
    // Waits until more than `bytes` have been played.
    bool PlaysBeyond(size_t bytes) const
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end && CapturedBytes() <= bytes)
            std::this_thread::sleep_for(2ms);
        return CapturedBytes() > bytes;
    }
    static bool Eventually(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end && !condition())
            std::this_thread::sleep_for(5ms);
        return condition();
    }

    fs::path openLog;
    fs::path stalled;
    int deviceErrors = 0;
};

TEST_F(AlsaStartTest, EveryStartAndRestartOpensOnceOnANormalThread)
{
    const std::vector<std::string> once = {"open other"};
    struct Case {
        const char* how;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"a start", [] { StartGenerator(); }},
        {"a start over a running worker", [] { StartGenerator(); }},
        {"a restart with its pause", [] { RestartGenerator(100); }},
        {"a restart without a pause", [] { RestartGenerator(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const size_t before = Opens().size();
        const size_t played = CapturedBytes();
        c.start();
        ASSERT_TRUE(GeneratorRunning());
        ASSERT_TRUE(PlaysBeyond(played + 65536)) << "the start does not play";
        ASSERT_TRUE(Eventually([] { return !GeneratorLeftThreadsBehind(); }));
        const std::vector<std::string> opens = Opens();
        const std::vector<std::string> added(opens.begin() + static_cast<std::ptrdiff_t>(before), opens.end());
        EXPECT_EQ(added, once);
    }
    EXPECT_EQ(deviceErrors, 0);
}

// A restart's pause reaches the new device as silence right ahead of its
// first buffer, so the sound comes back as the pause ends; nothing of the
// first buffer is lost or moved.
TEST_F(AlsaStartTest, ARestartsPauseIsSilenceOnTheNewDeviceAheadOfItsFirstBuffer)
{
    const Voice voice{WaveSquare, 1000, 1000, 0, 0, 0};
    GeneratorHooks hooks;
    hooks.ShowDeviceError = [this] { ++deviceErrors; };
    hooks.ApplyControls = [&voice] {
        Params().Locked([&voice](ParameterBlock& b) {
            b.SampleRate = 48000;
            b.BufferSize = 65536;
            b.OutWave1 = voice.wave1;
            b.Freq1 = voice.freq1;
            b.Amp1 = voice.amp1;
            b.Time1 = 0.0;
            b.Time2 = 0.0;
            ++b.TimeEpoch;
        });
    };
    SetGeneratorHooks(hooks);
    const std::vector<uint8_t> first = StreamSynth(65536, 48000, 0.0, 0.0).Next(voice);
    ASSERT_NE(first[0] | first[1], 0) << "the first frame must be told from silence";
    StartGenerator();
    for (int pauseMs : {100, 1000}) {
        SCOPED_TRACE(pauseMs);
        ASSERT_TRUE(PlaysBeyond(CapturedBytes() + 65536));
        StopGenerator();
        const size_t before = CapturedBytes();
        RestartGenerator(pauseMs);
        const size_t most = static_cast<size_t>(pauseMs) * 48;
        ASSERT_TRUE(PlaysBeyond(before + most * 4 + first.size()));
        const std::vector<uint8_t> captured = Captured();
        size_t silence = 0;
        while (before + silence * 4 + 4 <= captured.size() &&
               std::all_of(captured.begin() + static_cast<std::ptrdiff_t>(before + silence * 4),
                           captured.begin() + static_cast<std::ptrdiff_t>(before + silence * 4 + 4),
                           [](uint8_t b) { return b == 0; }))
            ++silence;
        EXPECT_LE(silence, most);
        EXPECT_GE(silence, static_cast<size_t>(pauseMs - 80) * 48);
        const auto from = captured.begin() + static_cast<std::ptrdiff_t>(before + silence * 4);
        ASSERT_GE(captured.end() - from, static_cast<std::ptrdiff_t>(first.size()));
        EXPECT_TRUE(std::equal(first.begin(), first.end(), from)) << "the first buffer after the silence differs";
    }
    EXPECT_EQ(deviceErrors, 0);
}

// A device whose open does not answer (a stopped server) holds the start for
// a fraction of a second; the worker then plays on that very open once it
// answers. A stop meanwhile leaves the open behind, which closes what it
// opened by itself, and nothing plays.
TEST_F(AlsaStartTest, AnOpenThatDoesNotAnswerIsTheOneThatPlaysOrIsClosedAlone)
{
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped before the open answered" : "left to answer");
        std::ofstream(stalled) << "";
        const size_t before = Opens().size();
        const size_t played = CapturedBytes();
        const auto begin = std::chrono::steady_clock::now();
        StartGenerator();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 1500ms);
        EXPECT_TRUE(GeneratorRunning());
        EXPECT_EQ(deviceErrors, 0);
        EXPECT_TRUE(GeneratorLeftThreadsBehind()) << "the open that does not answer";
        if (stopFirst) {
            const auto stopping = std::chrono::steady_clock::now();
            StopGenerator();
            EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1000ms);
        }
        fs::remove(stalled);
        ASSERT_TRUE(Eventually([] { return !GeneratorLeftThreadsBehind(); }));
        if (stopFirst) {
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(CapturedBytes(), played) << "a stopped start played";
        } else {
            ASSERT_TRUE(PlaysBeyond(played + 65536));
        }
        EXPECT_EQ(Opens().size(), before + 1);
        StopGenerator();
    }
}

TEST_F(AlsaTest, DeviceWaitsReturnWithoutPacingAndAfterWake)
{
    UseCaptureConfig();
    auto device = MakeAlsaBackend()->CreateDevice();
    ASSERT_TRUE(device->Open(Stereo48k())) << device->LastError();
    std::vector<uint8_t> silence(65536);
    // The open counts as a completion; the null PCM plays at once, so every
    // wait after a queue is over at once as well.
    EXPECT_EQ(device->Wait(1000ms), WaitResult::Completed);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(device->Queue(silence.data(), silence.size())) << device->LastError();
        EXPECT_EQ(device->Wait(1000ms), WaitResult::Completed) << device->LastError();
    }
    device->Wake();
    EXPECT_EQ(device->Wait(1000ms), WaitResult::Woken);
    EXPECT_EQ(device->Wait(1000ms), WaitResult::Completed); // the wake was used up
    device->Reset();
    device->Close();
    EXPECT_EQ(device->Wait(10ms), WaitResult::Failed);
    EXPECT_FALSE(device->Queue(silence.data(), silence.size()));
}

// Silence goes in behind what is queued, as long as asked and as whole
// frames, also where it is longer than the PCM's ring; it is no buffer, and a
// closed device refuses it like a buffer.
TEST_F(AlsaTest, SilenceIsQueuedAheadOfTheNextBuffer)
{
    UseCaptureConfig();
    auto device = MakeAlsaBackend()->CreateDevice();
    ASSERT_TRUE(device->Open(Stereo48k())) << device->LastError();
    const std::vector<uint8_t> ones(65536, 1);
    constexpr size_t kSilence = 48000 + 7; // over a second: more than the ring holds
    ASSERT_TRUE(device->QueueSilence(kSilence)) << device->LastError();
    ASSERT_TRUE(device->Queue(ones.data(), ones.size())) << device->LastError();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(device->Wait(1000ms), WaitResult::Completed) << device->LastError();
    device->Reset();
    device->Close();
    EXPECT_FALSE(device->QueueSilence(10));

    const std::vector<uint8_t> captured = Captured();
    ASSERT_EQ(captured.size(), kSilence * 4 + ones.size());
    const auto silenceEnd = captured.begin() + static_cast<std::ptrdiff_t>(kSilence * 4);
    EXPECT_TRUE(std::all_of(captured.begin(), silenceEnd, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(ones.begin(), ones.end(), silenceEnd));
}

// Runs a worker on "default" until `buffers` buffers reached the capture file,
// stops it, and checks every captured byte against the synthesis done aside.
void ExpectWorkerStreamCaptured(const fs::path& capture, size_t buffers)
{
    const Voice voice{WaveSine, 997, 30000, WaveRisingRamp, 440, 12000};
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        b.SampleRate = 48000;
        b.BufferSize = 65536;
        b.OutWave1 = voice.wave1;
        b.Freq1 = voice.freq1;
        b.Amp1 = voice.amp1;
        b.OutWave2 = voice.wave2;
        b.Freq2 = voice.freq2;
        b.Amp2 = voice.amp2;
        b.Time2 = 0.00075;
    });
    auto worker = WorkerThread::Create<TServiceThread>(MakeAlsaBackend(), nullptr);
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < end &&
           (!fs::exists(capture, ec) || fs::file_size(capture, ec) < buffers * 65536))
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(worker->Finished()) << "the run ended by itself";
    const auto begin = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    Params().Reset();

    std::ifstream in(capture, std::ios::binary);
    const std::vector<uint8_t> captured{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(captured.size(), buffers * 65536) << "too little reached the PCM";
    StreamSynth expected(65536, 48000, 0.0, 0.00075);
    size_t offset = 0;
    size_t buffer = 0;
    while (offset < captured.size()) {
        const auto next = expected.Next(voice);
        const size_t n = std::min(next.size(), captured.size() - offset);
        ASSERT_TRUE(std::equal(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n),
                               captured.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "buffer " << buffer << " differs";
        offset += n;
        ++buffer;
    }
}

TEST_F(AlsaTest, WorkerStreamReachesTheLibraryBitForBit)
{
    UseCaptureConfig();
    ExpectWorkerStreamCaptured(capture, 4);
}

AudioFormat Samples(int bits, bool floatingPoint, int rate)
{
    AudioFormat f;
    f.bitsPerSample = bits;
    f.floatingPoint = floatingPoint;
    f.sampleRate = rate;
    return f;
}

// A card that takes one format at one rate, as a hw: device does: asked for
// what it takes it opens in it, 24 bits in the container it has, and says
// so; asked for anything else it refuses, naming itself, what was asked and
// the step that refused, and is not given a conversion.
TEST_F(AlsaTest, ACardOfOneFormatOpensInItExactlyOrRefusesSayingWhat)
{
    struct Case {
        const char* card;
        int cardRate;
        AudioFormat asked;
        int container;        // what Opened() says; 0: refused
        const char* refusal;  // the start of LastError()
    };
    const Case cases[] = {
        {"S24_LE", 96000, Samples(24, false, 96000), 4, ""},
        {"S24_3LE", 44100, Samples(24, false, 44100), 3, ""},
        {"S32_LE", 192000, Samples(32, false, 192000), 4, ""},
        {"FLOAT_LE", 88200, Samples(32, true, 88200), 4, ""},
        {"S16_LE", 48000, Samples(16, false, 48000), 2, ""},
        {"S16_LE", 48000, Samples(24, false, 96000), 0,
         "snd_pcm_hw_params_set_format: \"default\" asked for S24_3LE or S24_LE at 96000 Hz: Invalid argument"},
        {"S32_LE", 96000, Samples(32, true, 96000), 0,
         "snd_pcm_hw_params_set_format: \"default\" asked for FLOAT_LE at 96000 Hz: Invalid argument"},
        {"S24_3LE", 48000, Samples(24, false, 96000), 0,
         "snd_pcm_hw_params_set_rate_near: \"default\" asked for S24_3LE or S24_LE at 96000 Hz: the device offers 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " " + std::to_string(c.cardRate) + ", asked " +
                     std::to_string(c.asked.bitsPerSample) + (c.asked.floatingPoint ? " float " : " bits ") +
                     std::to_string(c.asked.sampleRate));
        UseCardConfig(c.card, c.cardRate, 1);
        auto backend = MakeAlsaBackend();
        std::unique_ptr<SoundDevice> device = backend->OpenForPlayback(c.asked);
        if (c.container == 0) {
            EXPECT_EQ(device, nullptr);
            EXPECT_EQ(backend->LastError(), c.refusal);
            EXPECT_EQ(backend->LastFault(), DeviceFault::FormatRefused);
            continue;
        }
        ASSERT_NE(device, nullptr) << backend->LastError();
        const AudioFormat opened = device->Opened();
        EXPECT_EQ(opened.containerBytes, c.container);
        EXPECT_EQ(opened.sampleRate, c.cardRate);
        EXPECT_EQ(opened.bitsPerSample, c.asked.bitsPerSample);
        EXPECT_EQ(opened.floatingPoint, c.asked.floatingPoint);
        device->Close();
    }
}

// The worker on a card that keeps 24 bits in 4 bytes makes its buffers in
// that layout: each sample the 24-bit value sign-extended, buffers of 32768
// frames at 96 kHz (the same 341.33 ms), the time carried between them.
TEST_F(AlsaTest, WorkerPlays24BitsInTheContainerTheCardTook)
{
    UseCardConfig("S24_LE", 96000, 40);
    const int32_t frames = 32768;
    const double peak = 6000000.0;
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        SetStreamFormat(b, 96000, SampleFormat::S24);
        b.OutWave1 = WaveSine;
        b.Freq1 = 30000;
        b.Fine1 = true;
        b.Peak1 = peak;
        b.OutWave2 = WaveTriangle;
        b.Freq2 = 440;
        b.Fine2 = true;
        b.Peak2 = -peak / 2;
    });
    const size_t bytes = 3 * static_cast<size_t>(frames) * 8;
    auto worker = WorkerThread::Create<TServiceThread>(MakeAlsaBackend(), nullptr);
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < end && (!fs::exists(capture, ec) || fs::file_size(capture, ec) < bytes))
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(worker->Failure(), "");
    worker.reset();
    Params().Reset();

    const std::vector<uint8_t> captured = Captured();
    ASSERT_GE(captured.size(), bytes);
    std::vector<uint8_t> expected;
    std::vector<int32_t> one(static_cast<size_t>(frames)), two(static_cast<size_t>(frames));
    std::vector<uint8_t> buffer(static_cast<size_t>(frames) * 8);
    double time1 = 0.0;
    double time2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        ReferenceFillFormatChannel(SampleFormat::S24, one.data(), WaveSine, 30000, ChannelFinish{.amplitude = peak},
                                   frames, time1, 96000);
        ReferenceFillFormatChannel(SampleFormat::S24, two.data(), WaveTriangle, 440,
                                   ChannelFinish{.amplitude = -peak / 2}, frames, time2, 96000);
        for (int32_t i = 0; i < frames; ++i) {
            for (const int32_t v : {one[static_cast<size_t>(i)], two[static_cast<size_t>(i)]})
                for (int j = 0; j < 4; ++j)
                    expected.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * j)));
        }
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin())) << "the card got other bytes";
}

// The paced PCM with both kinds of descriptor: a card's, ready once per period,
// and a sound server plugin's, ready for as long as a period of room is free.
class AlsaPacedTest : public AlsaTest, public ::testing::WithParamInterface<bool> {
protected:
    void UsePaced(double speed, long maxBufferBytes = 0, long goneAfterFrames = 0, bool append = false)
    {
        UsePacedConfig(speed, maxBufferBytes, GetParam(), goneAfterFrames, append);
    }
};

INSTANTIATE_TEST_SUITE_P(Descriptors, AlsaPacedTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ReadyWhileRoom" : "ReadyPerPeriod";
                         });

// In real time, as the worker's waits are timed by the stream's own rate.
TEST_P(AlsaPacedTest, WorkerStreamPlaysInTimeWithoutGaps)
{
    UsePaced(1);
    ExpectWorkerStreamCaptured(capture, 5);
    EXPECT_EQ(Xruns(), "");
}

TEST_P(AlsaPacedTest, WorkerStreamFitsARingSmallerThanOneBuffer)
{
    // 8192 frames of ring for buffers of 16384: every buffer goes in in parts.
    UsePaced(1, 32768);
    ExpectWorkerStreamCaptured(capture, 4);
    EXPECT_EQ(Xruns(), "");
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<uint8_t> Filled(uint8_t value)
{
    return std::vector<uint8_t>(65536, value);
}

TEST_P(AlsaPacedTest, WaitEndsWhenOneBufferIsLeftWithoutSpinning)
{
    UsePaced(2); // a buffer plays for 171 ms
    auto device = MakeAlsaBackend()->CreateDevice();
    ASSERT_TRUE(device->Open(Stereo48k())) << device->LastError();
    const auto b0 = Filled(1), b1 = Filled(2), b2 = Filled(3);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(device->Queue(b0.data(), b0.size())) << device->LastError();
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed); // the open's completion
    ASSERT_TRUE(device->Queue(b1.data(), b1.size())) << device->LastError();
    const double cpuBefore = ThreadCpuMs();
    const auto waitBegin = std::chrono::steady_clock::now();
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed) << device->LastError();
    using Ms = std::chrono::duration<double, std::milli>;
    const double waitedMs = Ms(std::chrono::steady_clock::now() - waitBegin).count();
    const double cpuMs = ThreadCpuMs() - cpuBefore;
    // Buffer 0 had to play out first: 16384 frames at 2 × 48000 per second.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 170ms);
    EXPECT_LT(cpuMs, 0.2 * waitedMs + 5.0)
        << "the wait kept the processor busy";
    ASSERT_TRUE(device->Queue(b2.data(), b2.size())) << device->LastError();
    device->Reset();
    device->Close();
    std::ifstream in(capture, std::ios::binary);
    const std::vector<uint8_t> captured{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> queued = b0;
    queued.insert(queued.end(), b1.begin(), b1.end());
    queued.insert(queued.end(), b2.begin(), b2.end());
    EXPECT_TRUE(captured == queued) << captured.size() << " bytes captured";
}

TEST_P(AlsaPacedTest, WaitEndsOnWakeOrAtItsBound)
{
    UsePaced(0); // a PCM that never plays
    auto device = MakeAlsaBackend()->CreateDevice();
    ASSERT_TRUE(device->Open(Stereo48k())) << device->LastError();
    const auto b0 = Filled(1), b1 = Filled(2);
    ASSERT_TRUE(device->Queue(b0.data(), b0.size()));
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed);
    ASSERT_TRUE(device->Queue(b1.data(), b1.size()));

    std::thread waker([&] {
        std::this_thread::sleep_for(30ms);
        device->Wake();
    });
    EXPECT_EQ(device->Wait(60000ms), WaitResult::Woken);
    waker.join();

    // A PCM that does not move is no failure (a sound server stopped for a
    // while): the wait runs out and says so, and waiting again is allowed.
    for (int round = 0; round < 2; ++round) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(device->Wait(150ms), WaitResult::TimedOut);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, 150ms);
    }
    EXPECT_EQ(device->LastError(), "");
    device->Reset();
    device->Close();
}

TEST_P(AlsaPacedTest, UnderrunIsRecoveredLikeALateWorker)
{
    UsePaced(8);
    auto device = MakeAlsaBackend()->CreateDevice();
    ASSERT_TRUE(device->Open(Stereo48k())) << device->LastError();
    const auto b0 = Filled(1), b1 = Filled(2), b2 = Filled(3), b3 = Filled(4);
    ASSERT_TRUE(device->Queue(b0.data(), b0.size()));
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed);
    ASSERT_TRUE(device->Queue(b1.data(), b1.size()));
    std::this_thread::sleep_for(200ms); // both buffers ran out after 85 ms
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed) << device->LastError();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s); // at once, not a buffer later
    ASSERT_TRUE(device->Queue(b2.data(), b2.size())) << device->LastError();
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed) << device->LastError();
    ASSERT_TRUE(device->Queue(b3.data(), b3.size())) << device->LastError();
    EXPECT_EQ(device->Wait(4000ms), WaitResult::Completed) << device->LastError();
    device->Reset();
    device->Close();
    std::ifstream in(capture, std::ios::binary);
    const std::vector<uint8_t> captured{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> queued;
    for (const auto* b : {&b0, &b1, &b2, &b3})
        queued.insert(queued.end(), b->begin(), b->end());
    EXPECT_TRUE(captured == queued) << captured.size() << " bytes captured";
    EXPECT_NE(Xruns(), "");
}

// What ALSA answers when a device does not open, sorted into the user's
// kinds: a name it does not know, a card that is not there (also behind
// "default"), a sound server's plugin without its server, a card another
// program holds, a format the device refuses.
TEST_F(AlsaTest, AnOpenThatFailsSaysWhyByKind)
{
    const fs::path lock = dir / "card.lock";
    std::string text = "pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
                       "pcm.card { type tonoladpaced speed 1 file \"" + capture.string() + "\" lock \"" +
                       lock.string() + "\" }\n"
                       "pcm.nocard { type hw card 9 device 0 }\n"
                       "pcm.!default { type hw card 9 device 0 }\n"
                       "pcm.pulseserver { type pulse server \"unix:" + (dir / "no-server").string() + "\" }\n";
    const std::string pipewire = servers::SoundServer::PipeWireAlsaPlugin();
    if (!pipewire.empty())
        text += "pcm_type.pipewire { lib \"" + pipewire + "\" }\npcm.pipewireserver { type pipewire }\n";
    UseConfig(text);
    setenv("PIPEWIRE_RUNTIME_DIR", dir.c_str(), 1); // where no PipeWire listens
    unsetenv("PIPEWIRE_REMOTE");

    AudioFormat mono;
    mono.channels = 1;
    AudioFormat otherRate;
    otherRate.sampleRate = 44100;
    struct Row {
        const char* name;
        AudioFormat format;
        bool held; // another program has the card open
        DeviceFault fault;
    };
    std::vector<Row> rows = {
        {"tonolad_no_such_pcm", Stereo48k(), false, DeviceFault::UnknownName},
        {"nocard", Stereo48k(), false, DeviceFault::NoCard},
        {"default", Stereo48k(), false, DeviceFault::NoCard},
        {"card", Stereo48k(), true, DeviceFault::Busy},
        {"card", mono, false, DeviceFault::FormatRefused},
        {"card", otherRate, false, DeviceFault::FormatRefused},
        {"card", Stereo48k(), false, DeviceFault::None},
    };
    // The sound servers' client libraries are not built for the thread
    // sanitizer, which takes their own locking for races.
#if !defined(__SANITIZE_THREAD__)
    rows.push_back({"pulseserver", Stereo48k(), false, DeviceFault::NoServer});
    if (!pipewire.empty())
        rows.push_back({"pipewireserver", Stereo48k(), false, DeviceFault::NoServer});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.held ? ", held" : ""));
        snd_pcm_t* other = nullptr;
        if (row.held) {
            ASSERT_EQ(snd_pcm_open(&other, "card", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
        }
        auto backend = MakeAlsaBackend(row.name);
        const auto device = backend->OpenForPlayback(row.format);
        EXPECT_EQ(device != nullptr, row.fault == DeviceFault::None) << backend->LastError();
        EXPECT_EQ(backend->LastFault(), row.fault) << "[" << backend->LastError() << "]";
        if (device)
            device->Close();
        if (other)
            snd_pcm_close(other);
    }
    unsetenv("PIPEWIRE_RUNTIME_DIR");
}

// A PCM that fails for good while it plays (the way PipeWire's plugin does
// when its server is killed) is closed and opened again, no more often than
// every half second, and played on: the run says why it lost it, and what
// reaches the PCM over the opens is the stream, each buffer once, as if one
// open had played it all.
TEST_P(AlsaPacedTest, APcmThatIsGoneIsOpenedAgainAndPlayedOn)
{
    UsePaced(4, 0, 3 * 16384, true); // each open fails for good after three buffers
    const Voice voice{WaveSine, 997, 30000, WaveRisingRamp, 440, 12000};
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        b.SampleRate = 48000;
        b.BufferSize = 65536;
        b.OutWave1 = voice.wave1;
        b.Freq1 = voice.freq1;
        b.Amp1 = voice.amp1;
        b.OutWave2 = voice.wave2;
        b.Freq2 = voice.freq2;
        b.Amp2 = voice.amp2;
    });
    std::atomic<int> told{0};
    auto worker = WorkerThread::Create<TServiceThread>(MakeAlsaBackend(), nullptr, TServiceThread::kDefaultWaitSlice,
                                                       [&] { ++told; });
    std::string reason;
    const auto started = std::chrono::steady_clock::now();
    const auto end = started + 20s;
    const auto size = [this] {
        std::error_code ec;
        const auto bytes = fs::file_size(capture, ec);
        return ec ? 0 : bytes;
    };
    while (std::chrono::steady_clock::now() < end && size() < 7 * 65536) {
        if (const auto lost = worker->LostDevice())
            reason = *lost;
        std::this_thread::sleep_for(1ms);
    }
    const auto begin = std::chrono::steady_clock::now();
    // Three buffers take a quarter of a second at this speed: the two opens
    // after the first came half a second after the one before.
    EXPECT_GE(begin - started, 950ms) << "opened again sooner than half a second after the open before";
    EXPECT_FALSE(worker->Finished()) << "the run ended: " << worker->Failure();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 50ms);
    Params().Reset();
    EXPECT_EQ(told.load(), 0);
    EXPECT_NE(reason.find("Broken pipe"), std::string::npos) << reason;

    const std::vector<uint8_t> captured = Captured();
    ASSERT_GE(captured.size(), 7u * 65536) << "the PCM was not played on after it was gone";
    StreamSynth expected(65536, 48000, 0.0, 0.0);
    for (size_t buffer = 0; buffer < 7; ++buffer) {
        const std::vector<uint8_t> next = expected.Next(voice);
        EXPECT_TRUE(std::equal(next.begin(), next.end(), captured.begin() + static_cast<std::ptrdiff_t>(buffer * 65536)))
            << "buffer " << buffer << " differs";
    }
}

} // namespace
} // namespace tonolad::platform
