// Starting, stopping and restarting the generator against the test device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "support/refused_threads.h"
#include "support/test_sound_device.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using platform::TestSoundBackend;
using Event = TestSoundBackend::Event;
using namespace std::chrono_literals;

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Params().Reset();
        SetSoundBackend(device);
        GeneratorHooks hooks;
        hooks.ApplyControls = [this] {
            ++applied;
            probesSeenByApply = device->Snapshot().probes;
            if (applyThrows)
                throw Error("'x' is not a valid integer value");
            Params().Locked([](ParameterBlock& b) {
                b.SampleRate = 48000;
                b.BufferSize = 65536;
                b.OutWave1 = WaveSine;
                b.Freq1 = 440;
                b.Amp1 = 16384;
                b.Time1 = 0.0;
                b.Time2 = 0.0;
                ++b.TimeEpoch;
            });
        };
        hooks.ShowDeviceError = [this] {
            ++deviceErrors;
            deviceErrorAt = std::chrono::steady_clock::now();
        };
        hooks.ShowProgress = [](int32_t) {};
        hooks.DeviceStopped = [this] { ++stoppedReports; };
        SetGeneratorHooks(hooks);
    }

    void TearDown() override
    {
        StopGenerator();
        EXPECT_FALSE(GeneratorRunning());
        const auto c = device->Snapshot();
        EXPECT_EQ(c.openNow, 0);
        EXPECT_EQ(c.destroyedOpen, 0);
        EXPECT_LE(c.maxOpenAtOnce, allowedOpenAtOnce);
        EXPECT_LE(c.maxOutstanding, 2u);
        SetGeneratorHooks({});
        SetSoundBackend(nullptr);
        Params().Reset();
    }

    std::shared_ptr<TestSoundBackend> device = std::make_shared<TestSoundBackend>();
    int applied = 0;
    int probesSeenByApply = -1;
    int deviceErrors = 0;
    std::chrono::steady_clock::time_point deviceErrorAt{};
    std::atomic<int> stoppedReports{0};
    bool applyThrows = false;
    // A worker left behind keeps its device open while the next one plays.
    int allowedOpenAtOnce = 1;
};

// Waits until no thread is left behind any more; whether that came.
bool LeftBehindEnd()
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (GeneratorLeftThreadsBehind() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    return !GeneratorLeftThreadsBehind();
}

TEST_F(LifecycleTest, StartProbesAppliesAndRunsOneWorker)
{
    StartGenerator();
    EXPECT_TRUE(GeneratorRunning());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(probesSeenByApply, 1); // the probe came first
    EXPECT_EQ(deviceErrors, 0);
    ASSERT_TRUE(device->WaitForQueued(2));

    StopGenerator();
    EXPECT_FALSE(GeneratorRunning());
    const auto c = device->Snapshot();
    EXPECT_EQ(c.opens, 1);
    EXPECT_EQ(c.resets, 1);
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(c.queued, 2u);
}

TEST_F(LifecycleTest, RestartClosesTheOldDeviceBeforeTheNewOneOpensAndPauses)
{
    device->SetFastMode(true);
    StartGenerator();
    ASSERT_TRUE(device->WaitForQueued(3));
    for (int pauseMs : {100, 1000}) {
        SCOPED_TRACE(pauseMs);
        const int opensBefore = device->Snapshot().opens;
        const auto begin = std::chrono::steady_clock::now();
        RestartGenerator(pauseMs);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(pauseMs));
        EXPECT_TRUE(GeneratorRunning());
        ASSERT_TRUE(device->WaitUntil([&](const auto& c) { return c.opens == opensBefore + 1; }));
    }
    StopGenerator();
    const auto c = device->Snapshot();
    EXPECT_EQ(c.opens, 3);
    EXPECT_EQ(c.closes, 3);
    EXPECT_EQ(c.maxOpenAtOnce, 1);
    EXPECT_EQ(applied, 3);
    // Every open after the first follows a close.
    const auto events = device->Events();
    int open = 0;
    for (Event e : events) {
        if (e == Event::Opened) {
            EXPECT_EQ(open++, 0) << "a device opened while another was open";
        }
        if (e == Event::Closed)
            --open;
    }
}

// The pause is played on the new device, right ahead of its first buffer,
// so the sound comes back when the pause ends; the time the start takes is
// inside it. A start without a pause plays at once.
TEST_F(LifecycleTest, ARestartsPauseIsSilenceAheadOfTheNewRunsFirstBuffer)
{
    device->SetFastMode(true);
    StartGenerator();
    ASSERT_TRUE(device->WaitForQueued(2));
    EXPECT_EQ(device->Snapshot().silentFrames, 0u);
    for (int pauseMs : {100, 1000}) {
        SCOPED_TRACE(pauseMs);
        const size_t queuedBefore = device->Snapshot().queued;
        const size_t eventsBefore = device->Events().size();
        RestartGenerator(pauseMs);
        ASSERT_TRUE(device->WaitForQueued(queuedBefore + 1));
        // Whole frames up to the end of the pause, less what the start took:
        // milliseconds here, a generous bound for a loaded sanitizer run.
        const size_t silence = device->Snapshot().lastSilence;
        EXPECT_LE(silence, static_cast<size_t>(pauseMs) * 48);
        EXPECT_GE(silence, static_cast<size_t>(pauseMs - 80) * 48);
        const auto events = device->Events();
        std::vector<Event> run;
        for (size_t i = eventsBefore; i < events.size(); ++i)
            if (events[i] == Event::Opened || events[i] == Event::Silence || events[i] == Event::Queued)
                run.push_back(events[i]);
        ASSERT_GE(run.size(), 3u);
        EXPECT_EQ((std::vector<Event>(run.begin(), run.begin() + 3)),
                  (std::vector<Event>{Event::Opened, Event::Silence, Event::Queued}));
    }
    const size_t silentBefore = device->Snapshot().silentFrames;
    const int opensBefore = device->Snapshot().opens;
    RestartGenerator(0);
    ASSERT_TRUE(device->WaitUntil([&](const auto& c) { return c.opens == opensBefore + 1 && c.queued > 0; }));
    EXPECT_EQ(device->Snapshot().silentFrames, silentBefore);
}

// A device that refuses as the pause begins (a card another program or a run
// left behind still holds) is asked again when the pause is over, as a start
// after a slept pause asked it; free by then, it plays, with nothing to tell.
TEST_F(LifecycleTest, ADeviceRefusedInsideThePauseIsAskedAgainAtItsEnd)
{
    constexpr auto pause = 300ms;
    StartGenerator();
    ASSERT_TRUE(device->WaitForQueued(1));
    const auto before = device->Snapshot();
    device->FailOpens(1);
    const auto begin = std::chrono::steady_clock::now();
    RestartGenerator(static_cast<int32_t>(pause.count()));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, pause);
    EXPECT_EQ(deviceErrors, 0);
    EXPECT_TRUE(GeneratorRunning());
    ASSERT_TRUE(device->WaitUntil([&](const auto& c) { return c.opens == before.opens + 1 && c.queued > before.queued; }));
    const auto after = device->Snapshot();
    EXPECT_EQ(after.openAttempts, before.openAttempts + 2);
    EXPECT_GE(*after.firstQueueSinceOpen - begin, pause) << "played before the pause was over";
}

// A restart's start runs inside its pause, but what it tells the user comes
// after the pause, where it came when the pause was slept first.
TEST_F(LifecycleTest, WhatARestartTellsComesAfterItsPause)
{
    constexpr auto pause = 300ms;
    StartGenerator();
    ASSERT_TRUE(device->WaitForQueued(1));

    device->SetFailProbe(true);
    auto begin = std::chrono::steady_clock::now();
    RestartGenerator(static_cast<int32_t>(pause.count()));
    EXPECT_EQ(deviceErrors, 1);
    EXPECT_GE(deviceErrorAt - begin, pause) << "the device error came inside the pause";
    EXPECT_FALSE(GeneratorRunning());
    device->SetFailProbe(false);

    applyThrows = true;
    begin = std::chrono::steady_clock::now();
    try {
        RestartGenerator(static_cast<int32_t>(pause.count()));
        ADD_FAILURE() << "the error of ApplyControls was swallowed";
    } catch (const Error&) {
        EXPECT_GE(std::chrono::steady_clock::now() - begin, pause) << "the error came inside the pause";
    }
    EXPECT_FALSE(GeneratorRunning());
}

TEST_F(LifecycleTest, StartOverARunningWorkerKeepsOnlyOne)
{
    StartGenerator();
    ASSERT_TRUE(device->WaitForQueued(2));
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.opens == 2 && c.queued >= 4; }));
    EXPECT_EQ(device->Snapshot().maxOpenAtOnce, 1);
    EXPECT_EQ(device->Snapshot().closes, 1);
}

TEST_F(LifecycleTest, StopAndRestartWithoutAWorkerAreHarmless)
{
    StopGenerator();
    StopGenerator();
    EXPECT_FALSE(GeneratorRunning());
    RestartGenerator(0);
    EXPECT_TRUE(GeneratorRunning());
    ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.opens == 1; }));
    StopGenerator();
    StopGenerator();
    EXPECT_EQ(device->Snapshot().closes, 1);
}

TEST_F(LifecycleTest, FailedProbeShowsTheErrorOnceAndStartsNothing)
{
    device->SetFailProbe(true);
    StartGenerator();
    EXPECT_EQ(deviceErrors, 1);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(GeneratorRunning());
    RestartGenerator(0);
    EXPECT_EQ(deviceErrors, 2);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(GeneratorRunning());
    EXPECT_EQ(device->Snapshot().openAttempts, 0);
}

TEST_F(LifecycleTest, ApplyControlsErrorReachesTheCallerAndStartsNothing)
{
    applyThrows = true;
    try {
        StartGenerator();
        FAIL() << "the error of ApplyControls was swallowed";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
    EXPECT_FALSE(GeneratorRunning());
    EXPECT_EQ(deviceErrors, 0);
    // What the probe opened for the worker is closed again, unplayed.
    const auto k = device->Snapshot();
    EXPECT_EQ(k.openNow, 0);
    EXPECT_EQ(k.queued, 0u);
}

// The platform refuses the thread in its own terms; the caller gets the
// program's message, and no worker is left behind.
TEST_F(LifecycleTest, RefusedThreadIsTheProgramsCreationError)
{
    std::string message;
    {
        testing::RefusedThreads refused;
        ASSERT_TRUE(refused.Applied());
        try {
            StartGenerator();
            ADD_FAILURE() << "a worker started under a stack no address space can hold";
        } catch (const Error& e) {
            message = e.what();
        }
    }
    const std::string prefix = "Thread creation error: ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size()) << "no reason given";
    EXPECT_FALSE(GeneratorRunning());
    EXPECT_EQ(device->Snapshot().openNow, 0) << "what the probe opened is closed again";
    EXPECT_EQ(device->Snapshot().queued, 0u);

    StartGenerator(); // threads work again
    EXPECT_TRUE(GeneratorRunning());
    ASSERT_TRUE(device->WaitForQueued(2));
}

TEST_F(LifecycleTest, StopWhileTheWorkerWaitsReturnsPromptly)
{
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.queued == 2 && c.waiting == 1; }));
    const auto begin = std::chrono::steady_clock::now();
    StopGenerator();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(device->Snapshot().queued, 2u);
}

TEST_F(LifecycleTest, StopDuringASweepReturns)
{
    // The progress hook only queues to the window, so the worker never waits on
    // the stopping thread.
    std::atomic<int> steps{0};
    GeneratorHooks hooks;
    hooks.ApplyControls = [] {
        Params().Locked([](ParameterBlock& b) {
            b.SampleRate = 48000;
            b.BufferSize = 65536;
            b.OutWave1 = WaveSine;
            b.Freq1 = 100;
            b.Amp1 = 16384;
            b.SweepOn = true;
            b.SweepFreqFrom = 100;
            b.SweepFreqTo = 1000;
            b.SweepFreqStep = 0.5;
        });
    };
    hooks.ShowProgress = [&steps](int32_t) { ++steps; };
    SetGeneratorHooks(hooks);
    device->SetFastMode(true);
    StartGenerator();
    ASSERT_TRUE(device->WaitForQueued(10));
    StopGenerator();
    EXPECT_GE(steps.load(), 9);
}

// A worker whose device breaks ends by itself and says so once; the stop that
// follows still returns and finds everything released.
// An open refused at a start is the probe's answer: the device error, no
// worker (FailedProbeShowsTheErrorOnceAndStartsNothing). One that the start
// stopped waiting for and that failed later (a server that gave up on a slow
// open) leaves the worker to open by itself; refused again, the run ends and
// says so once, like any run its device ended.
TEST_F(LifecycleTest, ALateFailedOpenIsTriedOnceMoreByTheWorkerAndToldOnce)
{
    device->SetHoldOpen(true);
    device->FailOpens(2);
    StartGenerator();
    EXPECT_TRUE(GeneratorRunning());
    EXPECT_EQ(deviceErrors, 0);
    device->SetHoldOpen(false);
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.openAttempts == 2 && k.devices == 0; }));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (stoppedReports.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(stoppedReports.load(), 1);
    EXPECT_EQ(TakeGeneratorFailure(), "open refused on command");
    EXPECT_EQ(TakeGeneratorFailure(), ""); // told once
    EXPECT_EQ(device->Snapshot().opens, 0);
    EXPECT_TRUE(LeftBehindEnd());
}

TEST_F(LifecycleTest, BrokenDeviceEndsTheRunAndStopStillReturns)
{
    struct Case {
        const char* name;
        void (TestSoundBackend::*fail)(bool);
        int closes;
    };
    const Case cases[] = {
        {"queue refused", &TestSoundBackend::SetFailQueue, 1},
        {"wait fails", &TestSoundBackend::SetFailWait, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<TestSoundBackend>();
        SetSoundBackend(device);
        (device.get()->*c.fail)(true);
        stoppedReports = 0;
        StartGenerator();
        EXPECT_TRUE(GeneratorRunning()); // the object stays until the stop
        ASSERT_TRUE(device->WaitUntil([&](const auto& k) { return k.openAttempts == 1 && k.closes == c.closes; }));
        // Telling the failure is the run's last act; its device is gone by then.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (stoppedReports.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        EXPECT_EQ(stoppedReports.load(), 1);
        EXPECT_EQ(device->Snapshot().devices, 0) << "the run did not end";
        EXPECT_NE(TakeGeneratorFailure(), "");
        EXPECT_EQ(TakeGeneratorFailure(), ""); // told once
        StopGenerator();
        EXPECT_FALSE(GeneratorRunning());
        const auto k = device->Snapshot();
        EXPECT_EQ(k.openNow, 0);
        EXPECT_EQ(k.resets, c.closes);
        EXPECT_EQ(k.closes, c.closes);
    }
    // A device that never hands a buffer back: the stop still ends the run at once.
    device = std::make_shared<TestSoundBackend>();
    SetSoundBackend(device);
    device->SetNeverComplete(true);
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.waiting == 1; }));
    const auto begin = std::chrono::steady_clock::now();
    StopGenerator();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s); // well below the wait's own bound
    EXPECT_EQ(device->Snapshot().closes, 1);
}

// A device that does not answer (a stopped sound server holds the pulse
// plugin's drop and close) holds neither a stop nor the restart after it: the
// stuck worker is left behind, queues nothing more, tells nothing, and closes
// its device once the device lets it, while the new worker plays.
TEST_F(LifecycleTest, StopAndRestartDoNotWaitForADeviceThatDoesNotAnswer)
{
    allowedOpenAtOnce = 2;
    struct Case {
        const char* name;
        TestSoundBackend::Call held;
        bool restartWhileHeld; // a held wait would hold the new worker's as well
    };
    const Case cases[] = {{"reset", TestSoundBackend::Call::Reset, true},
                          {"close", TestSoundBackend::Call::Close, true},
                          {"wait that began before the stop", TestSoundBackend::Call::Wait, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<TestSoundBackend>();
        SetSoundBackend(device);
        StartGenerator();
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 2 && k.waiting == 1; }));
        device->SetHoldCall(c.held, true);
        if (c.held == TestSoundBackend::Call::Wait) { // the wait under way is past the hold
            device->Complete(1);
            ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.held == 1; }));
        }

        const auto begin = std::chrono::steady_clock::now();
        StopGenerator();
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_LT(took, 1000ms);
        EXPECT_FALSE(GeneratorRunning());
        EXPECT_TRUE(GeneratorLeftThreadsBehind());
        const size_t queuedByTheOld = device->Snapshot().queued;

        const size_t queuedByTheNew = c.restartWhileHeld ? 2 : 0;
        if (c.restartWhileHeld) {
            RestartGenerator(0);
            ASSERT_TRUE(device->WaitUntil([&](const auto& k) { return k.opens == 2 && k.queued == queuedByTheOld + 2; }));
            EXPECT_EQ(device->Snapshot().openNow, 2) << "the new run's device beside the old one's";
        }

        device->SetHoldCall(c.held, false);
        ASSERT_TRUE(LeftBehindEnd()) << "the worker left behind did not end once its device let it";
        const auto k = device->Snapshot();
        EXPECT_EQ(k.queued, queuedByTheOld + queuedByTheNew) << "the worker left behind queued again";
        EXPECT_EQ(k.closes, 1);
        EXPECT_EQ(k.openNow, c.restartWhileHeld ? 1 : 0);
        EXPECT_EQ(stoppedReports.load(), 0);
        EXPECT_EQ(TakeGeneratorFailure(), "");
        StopGenerator();
        EXPECT_FALSE(GeneratorLeftThreadsBehind());
    }
}

// A probe that does not answer (the pulse plugin's open waits for a stopped
// server) holds the start for a fraction of a second only: the start goes on,
// and the worker waits for that open, then plays on it: one open in all.
TEST_F(LifecycleTest, StartDoesNotWaitForAProbeThatDoesNotAnswer)
{
    device->SetHoldOpen(true);
    const auto begin = std::chrono::steady_clock::now();
    StartGenerator();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1000ms);
    EXPECT_TRUE(GeneratorRunning());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(deviceErrors, 0);
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.held == 1; })) << "the probe's open";
    EXPECT_TRUE(GeneratorLeftThreadsBehind()) << "the probe";

    device->SetHoldOpen(false);
    ASSERT_TRUE(device->WaitForQueued(2));
    EXPECT_TRUE(LeftBehindEnd());
    const auto k = device->Snapshot();
    EXPECT_EQ(k.probes, 1);
    EXPECT_EQ(k.openAttempts, 1) << "the worker opened again";
    EXPECT_EQ(k.maxOpenAtOnce, 1);
}

// The failure of a run that a restart has replaced is never told, and the
// restart plays again once the device works.
TEST_F(LifecycleTest, RestartAfterAFailureForgetsItAndPlays)
{
    device->SetFailWait(true);
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.closes == 1; }));
    device->SetFailWait(false);
    RestartGenerator(0);
    EXPECT_EQ(TakeGeneratorFailure(), "");
    ASSERT_TRUE(device->WaitForQueued(3));
    EXPECT_EQ(device->Snapshot().openNow, 1) << "the restarted run does not play on";
    EXPECT_EQ(TakeGeneratorFailure(), "");
    StopGenerator();
    EXPECT_EQ(TakeGeneratorFailure(), ""); // a stop is no failure
    EXPECT_EQ(device->Snapshot().devices, 0);
}

TEST(LifecycleDefaults, BackendIsAlsaUntilATestSetsAnother)
{
    SetSoundBackend(nullptr);
    const auto first = CurrentSoundBackend();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dynamic_cast<TestSoundBackend*>(first.get()), nullptr);
    EXPECT_EQ(CurrentSoundBackend(), first);
}

} // namespace
} // namespace tonolad
