// The engine with the real ALSA backend against real sound servers: a private
// server with a null sink per test, reached as ALSA "default" through the
// plugin a desktop uses, and the sink's monitor recorded and analysed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/generator_lifecycle.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "platform/sound_device.h"
#include "support/monitor_recorder.h"
#include "support/reference_stream.h"
#include "support/server_checks.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"
#include "support/watchdog.h"
#include "synth/wave_codes.h"

namespace tonolad::servers {
namespace {

using namespace std::chrono_literals;
using namespace tonolad::servers::testing;
using tonolad::testing::Watchdog;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The known setting: channel 1 a 1000 Hz sine at 50 %, channel 2 a 440 Hz
// triangle at 25 %.
const tonolad::testing::Voice kVoice{WaveSine, 1000, PercentToRaw(50), WaveTriangle, 440, PercentToRaw(25)};

// The peaks the generator itself produces for the setting.
Level ExpectedLevel(int channel)
{
    tonolad::testing::StreamSynth synth(65536, 48000, 0.0, 0.0);
    const std::vector<uint8_t> bytes = synth.Next(kVoice);
    Samples s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), bytes.size());
    return MeasureLevel(s, channel, 0, FrameCount(s));
}

class EngineOnServer : public ::testing::TestWithParam<ServerPath> {
protected:
    void SetUp() override
    {
        server = std::make_unique<SoundServer>(GetParam());
        ASSERT_TRUE(server->Start()) << server->Error();
        // Before this process's first ALSA call: the configuration is read then.
        server->ExportToThisProcess();

        Params().Reset();
        GeneratorHooks hooks;
        hooks.ApplyControls = [] {
            Params().Locked([](ParameterBlock& b) {
                b.SampleRate = 48000;
                b.BufferSize = 65536;
                b.OutWave1 = kVoice.wave1;
                b.Freq1 = kVoice.freq1;
                b.Amp1 = kVoice.amp1;
                b.OutWave2 = kVoice.wave2;
                b.Freq2 = kVoice.freq2;
                b.Amp2 = kVoice.amp2;
                b.Time1 = 0.0;
                b.Time2 = 0.0;
            });
        };
        hooks.ShowDeviceError = [this] { ++deviceErrors; };
        hooks.DeviceStopped = [this] { ++deviceStops; };
        hooks.DeviceNews = [this] { ++deviceNews; };
        SetGeneratorHooks(hooks);
        SetSoundBackend(platform::MakeAlsaBackend());
    }

    void TearDown() override
    {
        {
            Watchdog dog(10s, "StopGenerator at the end of the test");
            StopGenerator();
        }
        SetGeneratorHooks({});
        SetSoundBackend(nullptr);
        Params().Reset();
        recorder.reset();
        server.reset();
    }

    void Record()
    {
        recorder = std::make_unique<MonitorRecorder>(*server);
        ASSERT_TRUE(recorder->Start()) << "the monitor recorder did not connect\n" << server->LogTails();
    }

    // Whether the run plays on: a worker is there and no run has ended by
    // itself since `stopsBefore` DeviceStopped calls (a run ends by itself on a
    // device failure alone, and then tells it).
    bool Playing(int stopsBefore = 0) const { return GeneratorRunning() && deviceStops.load() == stopsBefore; }

    // Lets the generator play for `span`, returning early when its run ends.
    // Returns how long it played.
    Ms PlayFor(Clock::duration span, int stopsBefore = 0) const
    {
        const auto begin = Clock::now();
        while (Clock::now() - begin < span && Playing(stopsBefore))
            std::this_thread::sleep_for(20ms);
        return Ms(Clock::now() - begin);
    }

    // Checks the recorded stream: the setting's tones on both channels from the
    // first sound to the last, no gap of 5 ms or more, at least `minimum` long.
    void ExpectSettingHeard(const Samples& s, double minimumSeconds)
    {
        const auto span1 = SoundSpan(s, 0);
        const auto span2 = SoundSpan(s, 1);
        ASSERT_TRUE(span1.has_value()) << "channel 1 never reached the sink's monitor";
        ASSERT_TRUE(span2.has_value()) << "channel 2 never reached the sink's monitor";
        EXPECT_GE(Seconds(span1->Frames()), minimumSeconds) << "channel 1 was heard for too short a time";
        EXPECT_GE(Seconds(span2->Frames()), minimumSeconds) << "channel 2 was heard for too short a time";

        const std::string gaps1 = DescribeGaps(s, 0, span1->first, span1->last + 1);
        const std::string gaps2 = DescribeGaps(s, 1, span2->first, span2->last + 1);
        EXPECT_EQ(gaps1, "") << "channel 1 fell silent (" << LoadAverage() << ")";
        EXPECT_EQ(gaps2, "") << "channel 2 fell silent (" << LoadAverage() << ")";

        EXPECT_EQ(CheckTonePerSecond(s, 0, span1->first, span1->last + 1, kVoice.freq1), "")
            << "channel 1 is not a steady 1000 Hz";
        EXPECT_EQ(CheckTonePerSecond(s, 1, span2->first, span2->last + 1, kVoice.freq2), "")
            << "channel 2 is not a steady 440 Hz";

        // At unity volume the servers pass the samples on nearly unchanged.
        for (int channel : {0, 1}) {
            const auto& span = channel == 0 ? *span1 : *span2;
            const Level heard = MeasureLevel(s, channel, span.first, span.last + 1);
            const Level expected = ExpectedLevel(channel);
            EXPECT_NEAR(heard.peak, expected.peak, 0.03 * expected.peak) << "channel " << channel + 1 << " peak";
            EXPECT_NEAR(heard.rms, expected.rms, 0.03 * expected.rms) << "channel " << channel + 1 << " level";
        }
    }

    std::unique_ptr<SoundServer> server;
    std::unique_ptr<MonitorRecorder> recorder;
    std::atomic<int> deviceErrors{0};
    std::atomic<int> deviceStops{0};
    std::atomic<int> deviceNews{0};
};

// Twenty seconds of the known setting through the server: the monitor hears the
// expected tones without a gap, the worker still plays at the end, and a stop
// returns within 50 ms.
TEST_P(EngineOnServer, PlaysTwentySecondsWithoutGapsAndStopsPromptly)
{
    Record();
    StartGenerator();
    ASSERT_TRUE(GeneratorRunning()) << "the start failed; device errors: " << deviceErrors.load();

    const Ms played = PlayFor(20s);
    const bool playing = Playing();
    EXPECT_TRUE(playing) << "the run ended by itself after " << played.count() / 1000.0
                         << " s; failure: " << TakeGeneratorFailure();

    double stopMs = 0.0;
    {
        Watchdog dog(10s, "StopGenerator while playing");
        const auto stopBegin = Clock::now();
        StopGenerator();
        stopMs = Ms(Clock::now() - stopBegin).count();
    }
    EXPECT_LT(stopMs, 50.0) << "the stop took " << stopMs << " ms";
    EXPECT_FALSE(GeneratorRunning());
    EXPECT_EQ(deviceStops.load(), 0) << "a device failure was reported";
    EXPECT_EQ(deviceErrors.load(), 0);

    CatchUpAndStop(*recorder);
    ExpectSettingHeard(recorder->Samples(), 19.0);
}

// The server dies under a worker playing a sweep and comes back two seconds
// later: the run says once that it lost the device, stands still meanwhile
// (no sweep step), and, heard again within a second of the server's return,
// plays the sweep on from where it was, and says once that it is back.
TEST_P(EngineOnServer, AServerKilledAndStartedAgainPlaysTheSweepOnFromWhereItWas)
{
    StartGenerator();
    ASSERT_TRUE(GeneratorRunning()) << "the start failed; device errors: " << deviceErrors.load();
    Params().Locked([](ParameterBlock& b) {
        b.SweepOn = true;
        b.AmpSweep = false;
        b.SweepFreqFrom = 300;
        b.SweepFreqTo = 20000;
        b.SweepFreqStep = 0.05;
        b.Freq1 = 300;
        b.OutWave2 = 0;
    });
    PlayFor(1500ms);
    ASSERT_TRUE(Playing()) << "the run ended before the server was killed: " << TakeGeneratorFailure();
    ASSERT_TRUE(WaitUntil(2000ms, [&] { return TakeGeneratorDeviceNews().kind == DeviceNews::Kind::None; }));

    server->Kill();
    DeviceNews lost;
    ASSERT_TRUE(WaitUntil(3000ms, [&] {
        lost = TakeGeneratorDeviceNews();
        return lost.kind != DeviceNews::Kind::None;
    })) << "the loss was not told";
    EXPECT_EQ(lost.kind, DeviceNews::Kind::Lost);
    EXPECT_NE(lost.reason, "");
    const int32_t frozen = Params().Copy().Freq1;
    EXPECT_GT(frozen, 300) << "the sweep had not moved";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Params().Copy().Freq1, frozen) << "the sweep stepped while nothing played";
    EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None) << "the loss was told again";

    ASSERT_TRUE(server->Start()) << server->Error();
    ASSERT_TRUE(server->HideSocket()) << server->Error();
    Record();
    ASSERT_TRUE(server->RevealSocket()) << server->Error();
    const auto back = Clock::now();
    DeviceNews news;
    EXPECT_TRUE(WaitUntil(3000ms, [&] {
        news = TakeGeneratorDeviceNews();
        return news.kind != DeviceNews::Kind::None;
    })) << "the return was not told";
    EXPECT_EQ(news.kind, DeviceNews::Kind::Back);
    PlayFor(1500ms);
    EXPECT_TRUE(Playing());
    const std::optional<double> onset = SoundOnsetAfter(*recorder, 0, back);
    ASSERT_TRUE(onset.has_value()) << "nothing was heard after the server's return";
    std::printf("%s: heard again %.0f ms after the server was back\n", PathName(GetParam()), *onset * 1000.0);
    EXPECT_LT(*onset, 1.0);
    StopGenerator();
    CatchUpAndStop(*recorder);

    // The first buffer heard is the one that had not played, at the frequency
    // the sweep stood at; the next ones go on up from there.
    const Samples s = recorder->Samples();
    const auto span = SoundSpan(s, 0);
    ASSERT_TRUE(span.has_value());
    const double first = Frequency(s, 0, span->first + 1200, span->first + 13200, 48000);
    const double later = Frequency(s, 0, span->first + 3 * 16384, span->first + 3 * 16384 + 12000, 48000);
    EXPECT_NEAR(first, frozen, 0.01 * frozen) << "the sound did not go on where it was";
    EXPECT_GT(later, 1.04 * frozen) << "the sweep did not go on";
    EXPECT_EQ(DescribeGaps(s, 0, span->first, span->last + 1), "") << "channel 1 fell silent (" << LoadAverage() << ")";
    EXPECT_EQ(deviceStops.load(), 0);
    EXPECT_EQ(deviceErrors.load(), 0);
    EXPECT_EQ(TakeGeneratorFailure(), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineOnServer, ::testing::ValuesIn(AllPaths()), PathParamName);

} // namespace
} // namespace tonolad::servers
