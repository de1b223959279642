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
        hooks_ = hooks;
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

    // The fixture's hooks, for a test to add to.
    GeneratorHooks Hooks() const { return hooks_; }

    std::shared_ptr<TestSoundBackend> device = std::make_shared<TestSoundBackend>();
    GeneratorHooks hooks_;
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

// Asks `pred` until it holds or the timeout runs out; whether it held.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

// The sound server goes away under the playing run: the device fails and
// refuses to open, for the reason a server that is gone gives.
void ServerGoes(TestSoundBackend& device)
{
    device.SetOpenFault(platform::DeviceFault::NoServer);
    device.SetFailOpen(true);
    device.SetFailWait(true);
}

void ServerComesBack(TestSoundBackend& device)
{
    device.SetFailWait(false);
    device.SetFailOpen(false);
}

// A device that fails while it plays is waited for: the user is told once
// that it stopped, the device is asked for again no more often than every
// half second and without a break, and once it opens the run plays on with
// the block as it was (nothing applied again, the sweep going on from where
// it was) and the user is told once that it is back, within a second.
TEST_F(LifecycleTest, ADeviceLostWhilePlayingIsAskedForEveryHalfSecondAndToldOnceEachWay)
{
    std::atomic<int> news{0};
    GeneratorHooks hooks = Hooks();
    hooks.DeviceNews = [&news] { ++news; };
    SetGeneratorHooks(hooks);
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 2 && k.waiting == 1; }));
    Params().Locked([](ParameterBlock& b) {
        b.SweepOn = true;
        b.SweepFreqFrom = 100;
        b.SweepFreqTo = 1000000;
        b.SweepFreqStep = 0.1;
    });
    device->Complete(1);
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 3 && k.waiting == 1; }));
    EXPECT_TRUE(WaitFor([&] { return news.load() == 1; }));
    EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None) << "nothing to tell of a first start";

    ServerGoes(*device);
    ASSERT_TRUE(WaitFor([&] { return news.load() == 2; })) << "the loss was not told";
    const DeviceNews lost = TakeGeneratorDeviceNews();
    EXPECT_EQ(lost.kind, DeviceNews::Kind::Lost);
    EXPECT_EQ(lost.reason, "wait failed on command");
    const int32_t sweptTo = Params().Copy().Freq1;
    std::this_thread::sleep_for(1700ms);
    EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None) << "the loss was told again";
    EXPECT_TRUE(GeneratorRunGoesOn());
    const std::vector<std::chrono::steady_clock::time_point> asked = device->OpenAttemptTimes();
    ASSERT_GE(asked.size(), 4u) << "the device was not asked for again";
    EXPECT_LE(asked.size(), 6u) << "asked too often";
    for (size_t i = 2; i < asked.size(); ++i)
        EXPECT_GE(asked[i] - asked[i - 1], 495ms) << "ask " << i;
    EXPECT_LT(asked.back() - asked[asked.size() - 2], 700ms) << "a pause between two asks";

    const auto back = std::chrono::steady_clock::now();
    ServerComesBack(*device);
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.opens == 2 && k.waiting == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 600ms) << "the return was asked for late";
    device->Complete(1);
    ASSERT_TRUE(WaitFor([&] { return news.load() == 3; })) << "the return was not told";
    EXPECT_LT(std::chrono::steady_clock::now() - back, 1000ms);
    EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::Back);
    EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None);
    device->Complete(1);
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.opens == 2 && k.queued >= 7 && k.waiting == 1; }));

    EXPECT_EQ(applied, 1) << "the controls were applied again";
    EXPECT_GT(Params().Copy().Freq1, sweptTo) << "the sweep did not go on from where it was";
    EXPECT_EQ(deviceErrors, 0);
    EXPECT_EQ(stoppedReports.load(), 0);
    EXPECT_EQ(TakeGeneratorFailure(), "");
}

// Whatever the wait is doing, asking or pausing between two asks, a stop is
// as prompt as ever; an ask that a stopped server holds is left behind. A
// restart during the wait waits on with the new values when the device still
// refuses for a reason waiting may mend, without a word, and is back once it
// opens; one that refuses for good is the start's device error.
TEST_F(LifecycleTest, AStopOrARestartDuringTheWaitIsAsPromptAsEver)
{
    enum class Then { Stop, StopWhileAsking, Restart, RestartOnAWrongName };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {{"stop between two asks", Then::Stop},
                          {"stop while an ask is held", Then::StopWhileAsking},
                          {"restart", Then::Restart},
                          {"restart, and the name is wrong now", Then::RestartOnAWrongName}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<TestSoundBackend>();
        SetSoundBackend(device);
        std::atomic<int> news{0};
        GeneratorHooks hooks = Hooks();
        hooks.DeviceNews = [&news] { ++news; };
        SetGeneratorHooks(hooks);
        applied = 0;
        deviceErrors = 0;
        StartGenerator();
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 2 && k.waiting == 1; }));
        ServerGoes(*device);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.openAttempts >= 2 && k.openNow == 0; }));
        ASSERT_TRUE(WaitFor([&] { return TakeGeneratorDeviceNews().kind == DeviceNews::Kind::Lost; }));
        std::this_thread::sleep_for(100ms); // between two asks

        const auto begin = std::chrono::steady_clock::now();
        switch (c.then) {
        case Then::Stop:
            StopGenerator();
            EXPECT_LT(std::chrono::steady_clock::now() - begin, 100ms);
            EXPECT_FALSE(GeneratorLeftThreadsBehind());
            break;
        case Then::StopWhileAsking: {
            device->SetHoldOpen(true);
            ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.held == 1; }));
            const auto asking = std::chrono::steady_clock::now();
            StopGenerator();
            EXPECT_LT(std::chrono::steady_clock::now() - asking, 100ms);
            EXPECT_TRUE(GeneratorLeftThreadsBehind()) << "the held ask";
            device->SetHoldOpen(false);
            EXPECT_TRUE(LeftBehindEnd());
            break;
        }
        case Then::Restart:
            RestartGenerator(100);
            EXPECT_LT(std::chrono::steady_clock::now() - begin, 600ms);
            EXPECT_EQ(deviceErrors, 0) << "the restart told the device error";
            EXPECT_TRUE(GeneratorRunGoesOn());
            EXPECT_EQ(applied, 2) << "the restart's new values";
            std::this_thread::sleep_for(600ms);
            EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None) << "the loss was told again";
            ServerComesBack(*device);
            ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.opens == 2 && k.waiting == 1; }));
            device->Complete(1);
            EXPECT_TRUE(WaitFor([&] { return TakeGeneratorDeviceNews().kind == DeviceNews::Kind::Back; }));
            break;
        case Then::RestartOnAWrongName:
            device->SetOpenFault(platform::DeviceFault::UnknownName);
            RestartGenerator(100);
            EXPECT_EQ(deviceErrors, 1);
            EXPECT_FALSE(GeneratorRunning());
            EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None);
            break;
        }
        StopGenerator();
        const size_t asks = device->OpenAttemptTimes().size();
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(device->OpenAttemptTimes().size(), asks) << "asked again after the stop";
        EXPECT_EQ(stoppedReports.load(), 0);
        EXPECT_EQ(device->Snapshot().openNow, 0);
    }
}

// A device that comes back refusing for a reason waiting cannot mend (its
// name unknown now, the format refused) ends the run, told once as a device
// that stopped, and is not asked for again; one that another program holds
// now is asked for on.
TEST_F(LifecycleTest, AReturnThatRefusesForGoodEndsTheRunAndIsToldOnce)
{
    using platform::DeviceFault;
    struct Case {
        DeviceFault fault;
        bool ends;
    };
    const Case cases[] = {{DeviceFault::UnknownName, true}, {DeviceFault::FormatRefused, true}, {DeviceFault::Busy, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        device = std::make_shared<TestSoundBackend>();
        SetSoundBackend(device);
        stoppedReports = 0;
        StartGenerator();
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 2 && k.waiting == 1; }));
        device->SetOpenFault(c.fault);
        device->SetFailOpen(true);
        device->SetFailWait(true);
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(stoppedReports.load(), c.ends ? 1 : 0);
        EXPECT_EQ(GeneratorRunGoesOn(), !c.ends);
        EXPECT_EQ(device->OpenAttemptTimes().size(), c.ends ? 2u : 3u);
        if (c.ends) {
            EXPECT_EQ(TakeGeneratorFailure(), "open refused on command");
            EXPECT_EQ(TakeGeneratorFailure(), ""); // told once
            EXPECT_EQ(TakeGeneratorDeviceNews().kind, DeviceNews::Kind::None);
        } else {
            EXPECT_EQ(TakeGeneratorFailure(), "");
        }
        StopGenerator();
        EXPECT_EQ(device->Snapshot().openNow, 0);
        EXPECT_EQ(device->Snapshot().devices, 0);
    }
}

// A device that never hands a buffer back: a stop still ends the run at once.
TEST_F(LifecycleTest, AStopEndsARunWhoseDeviceNeverHandsABufferBack)
{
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
