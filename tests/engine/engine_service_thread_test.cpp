// The worker against the test device: what it queues, in which order, and how
// every run ends with the device reset, the memory freed and the device closed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sched.h>

#include "engine/parameter_block.h"
#include "engine/service_thread.h"
#include "support/reference_stream.h"
#include "support/test_sound_device.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using platform::TestSoundBackend;
using Event = TestSoundBackend::Event;
using testing::StreamSynth;
using testing::Voice;
using namespace std::chrono_literals;

constexpr int32_t kRate = 48000;
constexpr int32_t kBuffer = 65536;

const Voice kTone{WaveSine, 440, 10000, WaveTriangle, 1000, 20000};
const Voice kOther{WaveSquare, 700, 30000, WaveFallingRamp, 1234, 5000};

void SetBlock(const Voice& v, double time1, double time2, int32_t bufferSize = kBuffer)
{
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        b.SampleRate = kRate;
        b.BufferSize = bufferSize;
        b.OutWave1 = v.wave1;
        b.Freq1 = v.freq1;
        b.Amp1 = v.amp1;
        b.OutWave2 = v.wave2;
        b.Freq2 = v.freq2;
        b.Amp2 = v.amp2;
        b.Time1 = time1;
        b.Time2 = time2;
    });
}

// What the window does when it derives: new values and new start times in one
// locked step, with the epoch moved on.
void Derive(const Voice& v, double time1, double time2)
{
    Params().Locked([&](ParameterBlock& b) {
        b.OutWave1 = v.wave1;
        b.Freq1 = v.freq1;
        b.Amp1 = v.amp1;
        b.OutWave2 = v.wave2;
        b.Freq2 = v.freq2;
        b.Amp2 = v.amp2;
        b.Time1 = time1;
        b.Time2 = time2;
        ++b.TimeEpoch;
    });
}

class ServiceThreadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        worker.reset();
        // Whatever the test did, nothing may stay open or be left to the destructor.
        const auto c = device->Snapshot();
        EXPECT_EQ(c.openNow, 0);
        EXPECT_EQ(c.destroyedOpen, 0);
        EXPECT_LE(c.maxOutstanding, 2u);
        EXPECT_LE(c.maxOpenAtOnce, 1);
        Params().Reset();
    }

    void Start(std::function<void(int32_t)> progress = {}, std::chrono::milliseconds bound = 4000ms)
    {
        worker = platform::WorkerThread::Create<TServiceThread>(device, std::move(progress), bound,
                                                                [this] { ++stoppedReports; });
    }

    bool WaitFinished(std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!worker->Finished() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        return worker->Finished();
    }

    std::shared_ptr<TestSoundBackend> device = std::make_shared<TestSoundBackend>();
    std::unique_ptr<TServiceThread> worker;
    std::atomic<int> stoppedReports{0};
};

TEST_F(ServiceThreadTest, QueuesPrefillAndSecondBufferBackToBackThenOnePerCompletion)
{
    SetBlock(kTone, 0.0, 0.00075);
    Start();

    // Buffer 0 and buffer 1 go out on the open notification alone.
    ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.queued == 2 && c.waiting == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(device->Snapshot().queued, 2u) << "a third buffer went out without a completion";
    EXPECT_EQ(device->Events(), (std::vector<Event>{Event::Opened, Event::Queued, Event::Completed, Event::Queued}));

    for (size_t n = 3; n <= 4; ++n) {
        EXPECT_EQ(device->Complete(1), 1);
        ASSERT_TRUE(device->WaitUntil([n](const auto& c) { return c.queued == n && c.waiting == 1; }));
    }

    const auto begin = std::chrono::steady_clock::now();
    worker->Release();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s); // a stop in a wait does not wait for the device

    StreamSynth expected(kBuffer, kRate, 0.0, 0.00075);
    const auto queued = device->Queued();
    ASSERT_EQ(queued.size(), 4u);
    for (size_t i = 0; i < queued.size(); ++i)
        EXPECT_TRUE(queued[i] == expected.Next(kTone)) << "buffer " << i;

    // The stop found the worker waiting: it refilled once more, but never queued that buffer.
    expected.Next(kTone);
    const ParameterBlock after = Params().Copy();
    EXPECT_EQ(after.Time1, expected.Time1());
    EXPECT_EQ(after.Time2, expected.Time2());

    const auto events = device->Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ((std::vector<Event>(events.end() - 3, events.end())),
              (std::vector<Event>{Event::Woken, Event::Reset, Event::Closed}));
    EXPECT_EQ(device->Snapshot().closes, 1);
}

TEST_F(ServiceThreadTest, SilentChannelsStillQueueZeros)
{
    SetBlock(Voice{}, 0.0, 0.0);
    device->SetFastMode(true);
    Start();
    ASSERT_TRUE(device->WaitForQueued(4));
    worker->Release();
    const auto queued = device->Queued();
    ASSERT_GE(queued.size(), 4u);
    for (const auto& buffer : queued) {
        ASSERT_EQ(buffer.size(), static_cast<size_t>(kBuffer));
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), uint8_t{0}), kBuffer);
    }
}

TEST_F(ServiceThreadTest, StopRequestedBeforeTheFirstQueueOpensAndClosesOnly)
{
    // A slow pre-fill (a large buffer) gives the stop time to land before the
    // first queue; whether it does or not, nothing refilled after it goes out.
    SetBlock(kTone, 0.0, 0.0, kBuffer * 64);
    Start();
    ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.opens == 1; }));
    worker->Release();
    const auto c = device->Snapshot();
    EXPECT_EQ(c.closes, 1);
    EXPECT_LE(c.queued, 2u);
    if (c.queued == 0) {
        EXPECT_EQ(device->Events(), (std::vector<Event>{Event::Opened, Event::Reset, Event::Closed}));
    }
}

// A derivation made while a buffer is being synthesised must reach the next
// buffer whole, starting at the times it set, not at the end of the block that
// was in synthesis. The sweep's progress call (a sweep that does not move)
// marks the moment right before a refill takes its values; the buffer is made
// large so that its synthesis lasts long enough to write into.
TEST_F(ServiceThreadTest, DerivationDuringSynthesisLandsWholeAtTheNextBuffer)
{
    constexpr int32_t kLarge = kBuffer * 64;
    int hits = 0;
    int attempts = 0;
    for (; attempts < 10 && hits == 0; ++attempts) {
        device = std::make_shared<TestSoundBackend>();
        SetBlock(kTone, 0.0, 0.0, kLarge);
        Params().Locked([](ParameterBlock& b) {
            b.SweepOn = true;
            b.SweepFreqFrom = 100;
            b.SweepFreqTo = 1000;
            b.SweepFreqStep = 0.0;
        });
        std::mutex m;
        std::condition_variable cv;
        int progressCalls = 0;
        Start([&](int32_t) {
            std::lock_guard lock(m);
            ++progressCalls;
            cv.notify_all();
        });
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return progressCalls == 1; }));
        }
        std::this_thread::sleep_for(2ms); // the refill of buffer 1 has taken its values by now
        Derive(kOther, 0.0, 0.00075);
        ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.queued == 2 && c.waiting == 1; }, 60s));
        device->Complete(1);
        ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.queued == 3 && c.waiting == 1; }, 60s));
        worker->Release();
        worker.reset();

        const auto queued = device->Queued();
        ASSERT_EQ(queued.size(), 3u);
        StreamSynth old(kLarge, kRate, 0.0, 0.0);
        ASSERT_TRUE(queued[0] == old.Next(kTone));
        StreamSynth fresh(kLarge, kRate, 0.0, 0.00075);
        const auto oldNext = old.Next(kTone);
        if (queued[1] == oldNext) {
            // Buffer 1 was in synthesis when the values changed: buffer 2 is all
            // new and starts at the derived times.
            ++hits;
            EXPECT_TRUE(queued[2] == fresh.Next(kOther)) << "buffer 2 is not the derivation from its start times";
        } else {
            // The derivation came before buffer 1 took its values.
            EXPECT_TRUE(queued[1] == fresh.Next(kOther));
            EXPECT_TRUE(queued[2] == fresh.Next(kOther));
        }
        Params().Locked([](ParameterBlock& b) { b.SweepOn = false; });
    }
    EXPECT_GE(hits, 1) << "no derivation landed inside a synthesis";
    std::printf("derivation inside a synthesis after %d attempt(s)\n", attempts);
}

TEST_F(ServiceThreadTest, SweepStepsOncePerCompletedBufferAndReportsTheBar)
{
    SetBlock(Voice{WaveSine, 100, 10000, WaveOff, 0, 0}, 0.0, 0.0);
    Params().Locked([](ParameterBlock& b) {
        b.SweepOn = true;
        b.SweepFreqFrom = 100;
        b.SweepFreqTo = 1000;
        b.SweepFreqStep = 0.5;
    });
    std::mutex m;
    std::vector<int32_t> positions;
    Start([&](int32_t p) {
        std::lock_guard lock(m);
        positions.push_back(p);
    });
    ASSERT_TRUE(device->WaitUntil([](const auto& c) { return c.queued == 2 && c.waiting == 1; }));
    for (size_t n = 3; n <= 4; ++n) {
        device->Complete(1);
        ASSERT_TRUE(device->WaitUntil([n](const auto& c) { return c.queued == n && c.waiting == 1; }));
    }
    worker->Release();
    // One step per wake-up, the stop's included: buffers 1..3 played 150, 225,
    // 337 Hz, and the refill made for the stop took the step to 505 Hz.
    std::lock_guard lock(m);
    EXPECT_EQ(positions, (std::vector<int32_t>{6, 14, 26, 45}));
    EXPECT_EQ(Params().Copy().Freq1, 505);
    const auto queued = device->Queued();
    ASSERT_EQ(queued.size(), 4u);
    StreamSynth expected(kBuffer, kRate, 0.0, 0.0);
    const int32_t played[] = {100, 150, 225, 337};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(queued[i] == expected.Next(Voice{WaveSine, played[i], 10000, WaveOff, 0, 0})) << "buffer " << i;
}

// A run whose device does not open ends by itself, with nothing left open,
// and says why, once, after the clean-up: a start's device that refuses is
// not waited for (the start tells it).
TEST_F(ServiceThreadTest, ARunWhoseDeviceDoesNotOpenEndsAndSaysWhy)
{
    device->SetFailOpen(true);
    device->SetOpenFault(platform::DeviceFault::NoServer);
    SetBlock(kTone, 0.0, 0.0);
    int closesWhenTold = -1;
    worker = platform::WorkerThread::Create<TServiceThread>(device, nullptr, 300ms, [&] {
        ++stoppedReports;
        closesWhenTold = device->Snapshot().closes;
    });
    ASSERT_TRUE(WaitFinished(30s)) << "the run did not end by itself";
    const auto counts = device->Snapshot();
    EXPECT_EQ(counts.openAttempts, 1);
    EXPECT_EQ(counts.queued, 0u);
    EXPECT_EQ(counts.closes, 0);
    EXPECT_EQ(counts.devices, 0);
    EXPECT_EQ(stoppedReports.load(), 1);
    EXPECT_EQ(closesWhenTold, 0);
    EXPECT_EQ(worker->Failure(), "open refused on command");
    EXPECT_FALSE(worker->LostDevice().has_value());
    worker->Release(); // an ended worker is released without waiting
}

// A device that fails while it plays (its sound server killed) does not end
// the run: the device is reset and closed, the run says it lost it, asks for
// it again, and once it opens plays on where it was: the buffer that had not
// played first, the sweep's next step after it, the times carried on, as if
// nothing had happened but the gap; and it says when the sound is out again.
TEST_F(ServiceThreadTest, ADeviceLostWhilePlayingIsClosedAskedForAgainAndPlaysOnWhereItWas)
{
    struct Case {
        const char* name;
        void (TestSoundBackend::*fail)(bool);
        bool completeToFail;      // the failure shows at the next queue, after a completion
        const char* reason;
        std::vector<int> buffers; // which of the sweep's buffers were queued, in order
    };
    const Case cases[] = {
        {"wait fails", &TestSoundBackend::SetFailWait, false, "wait failed on command", {0, 1, 2, 2, 3, 4}},
        {"queue refused", &TestSoundBackend::SetFailQueue, true, "queue refused on command", {0, 1, 2, 3, 4, 5}},
    };
    // 100 Hz growing by half itself per buffer, up to 1000 Hz.
    const int32_t swept[] = {100, 150, 225, 337, 505, 757};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<TestSoundBackend>();
        SetBlock(Voice{WaveSine, 100, 10000, WaveOff, 0, 0}, 0.0, 0.0);
        Params().Locked([](ParameterBlock& b) {
            b.SweepOn = true;
            b.SweepFreqFrom = 100;
            b.SweepFreqTo = 1000;
            b.SweepFreqStep = 0.5;
        });
        stoppedReports = 0;
        std::atomic<int> news{0};
        worker = platform::WorkerThread::Create<TServiceThread>(
            device, nullptr, 4000ms, [&] { ++stoppedReports; }, TServiceThread::kDefaultSlowOpen, nullptr,
            std::nullopt, [&] { ++news; });
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 2 && k.waiting == 1; }));
        device->Complete(1);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 3 && k.waiting == 1; }));
        EXPECT_TRUE(worker->Played()) << "a buffer has played";
        EXPECT_EQ(news.load(), 1);

        // The server goes: the device fails, and refuses to open.
        device->SetOpenFault(platform::DeviceFault::NoServer);
        device->SetFailOpen(true);
        (device.get()->*c.fail)(true);
        if (c.completeToFail)
            device->Complete(1);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.openAttempts >= 2 && k.openNow == 0; }));
        const auto lost = device->Snapshot();
        EXPECT_EQ(lost.resets, 1);
        EXPECT_EQ(lost.closes, 1);
        EXPECT_EQ(worker->LostDevice().value_or("(none)"), c.reason);
        EXPECT_FALSE(worker->Played());
        EXPECT_EQ(news.load(), 2);
        EXPECT_FALSE(worker->Finished());
        EXPECT_EQ(worker->Failure(), "");

        // It is back.
        (device.get()->*c.fail)(false);
        device->SetFailOpen(false);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.opens == 2 && k.queued == 5 && k.waiting == 1; }));
        EXPECT_TRUE(worker->LostDevice().has_value()) << "open, but nothing has played yet";
        EXPECT_EQ(news.load(), 2);
        device->Complete(1);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 6 && k.waiting == 1; }));
        EXPECT_TRUE(worker->Played());
        EXPECT_FALSE(worker->LostDevice().has_value());
        EXPECT_EQ(news.load(), 3);
        worker->Release();
        EXPECT_EQ(stoppedReports.load(), 0);
        EXPECT_EQ(worker->Failure(), "");
        worker.reset();

        StreamSynth expected(kBuffer, kRate, 0.0, 0.0);
        std::vector<std::vector<uint8_t>> stream;
        for (const int32_t hz : swept)
            stream.push_back(expected.Next(Voice{WaveSine, hz, 10000, WaveOff, 0, 0}));
        const auto queued = device->Queued();
        ASSERT_EQ(queued.size(), c.buffers.size());
        for (size_t i = 0; i < queued.size(); ++i)
            EXPECT_TRUE(queued[i] == stream[static_cast<size_t>(c.buffers[i])])
                << "queued buffer " << i << " is not the sweep's buffer " << c.buffers[i];
    }
}

// A device that stands still (a sound server stopped for a while) hands no
// buffer back for many waits in a row: the run waits on, tells nobody, and
// goes on by itself as soon as the device moves again.
TEST_F(ServiceThreadTest, ADeviceThatStandsStillKeepsTheRunUntilItMovesAgain)
{
    device->SetNeverComplete(true);
    SetBlock(kTone, 0.0, 0.0, 4096);
    Start({}, 20ms); // the worker waits at least three buffers' time: 64 ms
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.timeouts >= 3; })) << "the waits never ran out";
    EXPECT_FALSE(worker->Finished()) << "the run ended: " << worker->Failure();
    EXPECT_EQ(stoppedReports.load(), 0);
    EXPECT_EQ(worker->Failure(), "");
    EXPECT_EQ(device->Snapshot().queued, 1u) << "not even the open's completion came";

    device->SetNeverComplete(false); // the open's completion is there now
    ASSERT_TRUE(device->WaitForQueued(2)) << "the run did not go on";
    device->Complete(1);
    ASSERT_TRUE(device->WaitForQueued(3)) << "the run did not go on";
    const auto begin = std::chrono::steady_clock::now();
    worker->Release();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(stoppedReports.load(), 0);
}

// An open that fails only after a long wait met a server that did not answer
// (the pulse plugin gives up on a stopped server after 30 s): it is tried
// again, and a server that answers by then plays. One that fails at once is
// told, as ever.
TEST_F(ServiceThreadTest, AnOpenThatFailsOnlyAfterALongWaitIsTriedAgain)
{
    struct Case {
        const char* name;
        int failures; // opens that fail: the first after a wait, the rest at once
        int attempts;
        int reports;
        size_t queued; // at least
    };
    const Case cases[] = {
        {"then it opens", 1, 2, 0, 2},
        {"then it fails at once", 2, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<TestSoundBackend>();
        device->SetHoldOpen(true);
        device->FailOpens(c.failures);
        SetBlock(kTone, 0.0, 0.0);
        stoppedReports = 0;
        worker = platform::WorkerThread::Create<TServiceThread>(device, nullptr, 4000ms, [&] { ++stoppedReports; },
                                                                100ms);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.held == 1; }));
        std::this_thread::sleep_for(200ms);
        device->SetHoldOpen(false);
        ASSERT_TRUE(device->WaitUntil([&](const auto& k) { return k.openAttempts == c.attempts && k.queued >= c.queued; }));
        if (c.reports > 0)
            ASSERT_TRUE(WaitFinished());
        else
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(device->Snapshot().openAttempts, c.attempts);
        EXPECT_EQ(stoppedReports.load(), c.reports);
        EXPECT_EQ(worker->Failure(), c.reports > 0 ? "open refused on command" : "");
        worker.reset();
    }
}

// A run cut off while its device holds it (the stop did not wait for it)
// touches nothing when the device lets it go: no sweep step, no synthesis, no
// progress report, nothing queued. Whether it was held in the open, before its
// first buffer, or in a wait; the block the next run plays from stays as that
// run set it.
TEST_F(ServiceThreadTest, ARunLeftBehindTouchesNothingWhenItsDeviceLetsItGo)
{
    struct Case {
        const char* name;
        bool inOpen;
        size_t queued;
    };
    const Case cases[] = {{"held in the open", true, 0}, {"held in a wait", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = std::make_shared<TestSoundBackend>();
        SetBlock(kTone, 0.0, 0.0);
        Params().Locked([](ParameterBlock& b) {
            b.SweepOn = true;
            b.SweepFreqFrom = 100;
            b.SweepFreqTo = 10000;
            b.SweepFreqStep = 0.5;
        });
        std::atomic<int> reports{0};
        device->SetHoldOpen(c.inOpen);
        worker = platform::WorkerThread::Create<TServiceThread>(device, [&](int32_t) { ++reports; });
        if (c.inOpen) {
            ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.held == 1; }));
        } else {
            ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 2 && k.waiting == 1; }));
            device->SetHoldCall(TestSoundBackend::Call::Wait, true);
            device->Complete(1);
            ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.queued == 3 && k.held == 1; }));
        }
        ASSERT_TRUE(worker->InDeviceCallSince().has_value());

        worker->RequestStop();
        worker->Disown();
        platform::WorkerThread::LeaveBehind(std::move(worker));
        EXPECT_EQ(platform::ThreadsLeftBehind(), 1);
        // The next run's start: its own block and start times.
        SetBlock(kOther, 0.0, 0.0);
        Params().Locked([](ParameterBlock& b) { b.SweepOn = true; b.SweepFreqFrom = 100; b.SweepFreqTo = 10000; b.SweepFreqStep = 0.5; ++b.TimeEpoch; });
        const ParameterBlock before = Params().Copy();
        const int reportsBefore = reports.load();

        device->SetHoldOpen(false);
        device->SetHoldCall(TestSoundBackend::Call::Wait, false);
        ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.openNow == 0 && k.held == 0; }));
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (platform::ThreadsLeftBehind() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        EXPECT_EQ(platform::ThreadsLeftBehind(), 0) << "the run did not end once its device let it go";

        const ParameterBlock after = Params().Copy();
        EXPECT_EQ(after.Freq1, before.Freq1) << "a sweep step";
        EXPECT_EQ(after.Time1, before.Time1) << "a buffer synthesised";
        EXPECT_EQ(after.Time2, before.Time2) << "a buffer synthesised";
        EXPECT_EQ(reports.load(), reportsBefore);
        const auto k = device->Snapshot();
        EXPECT_EQ(k.queued, c.queued);
        EXPECT_EQ(k.closes, 1);
        EXPECT_EQ(k.destroyedOpen, 0);
    }
}

// A stop that wakes a wait is not a failure.
TEST_F(ServiceThreadTest, AStopIsNeverReportedAsAFailure)
{
    device->SetNeverComplete(true);
    SetBlock(kTone, 0.0, 0.0);
    Start({}, 60000ms);
    ASSERT_TRUE(device->WaitUntil([](const auto& k) { return k.waiting == 1; }));
    worker->RequestStop();
    worker->Release();
    EXPECT_EQ(stoppedReports.load(), 0);
    EXPECT_EQ(worker->Failure(), "");
}

TEST_F(ServiceThreadTest, ErrorInsideTheLoopStillCleansUp)
{
    SetBlock(kTone, 0.0, 0.0);
    Params().Locked([](ParameterBlock& b) {
        b.SweepOn = true;
        b.SweepFreqFrom = 100;
        b.SweepFreqTo = 1000;
        b.SweepFreqStep = 0.1;
    });
    device->SetFastMode(true);
    Start([](int32_t) { throw std::runtime_error("bar gone"); });
    ASSERT_TRUE(WaitFinished());
    const auto counts = device->Snapshot();
    EXPECT_EQ(counts.queued, 1u);
    EXPECT_EQ(counts.resets, 1);
    EXPECT_EQ(counts.closes, 1);
}

// The run's memory cannot be had: the device that was opened is closed again,
// nothing is queued, and the worker ends by itself. Run in a child process whose
// address space is capped just above what it already uses; the sanitizers
// reserve far more address space than any cap would allow, so they skip it.
TEST_F(ServiceThreadTest, MemoryThatCannotBeHadEndsTheRunCleanly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address space cap does not work under the sanitizers";
#else
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0)
            ::_exit(10);
        // Room for the worker's thread and stack, not for 4 × 32 MiB of buffers.
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(11);
        SetBlock(kTone, 0.0, 0.0, 32 << 20);
        Start();
        if (!WaitFinished(30s))
            ::_exit(12);
        const auto c = device->Snapshot();
        worker->Release();
        // Opened once, closed once, never queued, never reset; and said so.
        const bool cleaned = c.opens == 1 && c.closes == 1 && c.queued == 0 && c.resets == 0 && c.openNow == 0;
        ::_exit(!cleaned ? 13 : worker->Failure().rfind("mmap: ", 0) != 0 || stoppedReports != 1 ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died, status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: set-up failed, 12: the run did not end, 13: wrong clean-up, 14: not reported";
#endif
}

// The scheduling class of the thread that calls the device, seen at its open
// and at every queue; everything else goes to the test device.
class ClassRecordingBackend : public platform::SoundBackend {
public:
    explicit ClassRecordingBackend(std::shared_ptr<TestSoundBackend> inner) : inner_(std::move(inner)) {}

    bool Probe(const platform::AudioFormat& format) override { return inner_->Probe(format); }
    std::unique_ptr<platform::SoundDevice> CreateDevice() override
    {
        return std::make_unique<Device>(*this, inner_->CreateDevice());
    }

    std::vector<int> Classes() const
    {
        std::lock_guard lock(mutex_);
        return classes_;
    }

private:
    class Device : public platform::SoundDevice {
    public:
        Device(ClassRecordingBackend& owner, std::unique_ptr<platform::SoundDevice> inner)
            : owner_(owner), inner_(std::move(inner))
        {
        }
        bool Open(const platform::AudioFormat& format) override
        {
            owner_.Record();
            return inner_->Open(format);
        }
        bool Queue(const void* data, size_t bytes) override
        {
            owner_.Record();
            return inner_->Queue(data, bytes);
        }
        bool QueueSilence(size_t frames) override
        {
            owner_.Record();
            return inner_->QueueSilence(frames);
        }
        platform::WaitResult Wait(std::chrono::milliseconds bound) override { return inner_->Wait(bound); }
        void Wake() override { inner_->Wake(); }
        void Reset() override { inner_->Reset(); }
        void Close() override { inner_->Close(); }

    private:
        ClassRecordingBackend& owner_;
        std::unique_ptr<platform::SoundDevice> inner_;
    };

    void Record()
    {
        const int policy = sched_getscheduler(0);
        std::lock_guard lock(mutex_);
        classes_.push_back(policy);
    }

    std::shared_ptr<TestSoundBackend> inner_;
    mutable std::mutex mutex_;
    std::vector<int> classes_;
};

bool MayUseRealTime()
{
    bool granted = false;
    std::thread probe([&] { granted = platform::RaiseThreadPriority(); });
    probe.join();
    return granted;
}

// The device is opened in the normal class, so the threads a sound server's
// plugin starts inside the open do not inherit a real-time one; the worker
// then streams in the real-time class, unless the device takes buffers faster
// than they can play, where it would never sleep.
TEST(ServiceThreadClass, OpensNormallyStreamsInRealTimeAndLeavesItWhenUnpaced)
{
    if (!MayUseRealTime())
        GTEST_SKIP() << "this user may not use a real-time class";
    for (const bool unpaced : {false, true}) {
        SCOPED_TRACE(unpaced ? "unpaced" : "paced");
        auto device = std::make_shared<TestSoundBackend>();
        device->SetFastMode(unpaced);
        auto backend = std::make_shared<ClassRecordingBackend>(device);
        SetBlock(kTone, 0.0, 0.0);
        auto worker = platform::WorkerThread::Create<TServiceThread>(backend, nullptr);
        if (unpaced) {
            ASSERT_TRUE(device->WaitForQueued(40));
        } else {
            ASSERT_TRUE(device->WaitForQueued(2));
            device->Complete(1);
            ASSERT_TRUE(device->WaitForQueued(3));
        }
        worker.reset();
        const std::vector<int> classes = backend->Classes();
        ASSERT_GE(classes.size(), 4u);
        EXPECT_EQ(classes.front(), SCHED_OTHER) << "the open";
        EXPECT_EQ(classes[1], SCHED_FIFO) << "the first queue";
        EXPECT_EQ(classes.back(), unpaced ? SCHED_OTHER : SCHED_FIFO) << "the last queue";
        Params().Reset();
    }
}

TEST(ServiceThreadBlock, IsFourBuffersRoundedUpToWholePages)
{
    struct Case {
        int32_t bufferSize;
        uint64_t page;
        uint64_t bytes;
    };
    const Case cases[] = {
        {65536, 4096, 262144},         // divides evenly
        {65536, 12288, 270336},        // 262144 is 21.3 pages of 12288
        {1000, 4096, 4096},            // less than a page
        {1 << 30, 4096, 4294967296ull}, // beyond 32 bits
        {65537, 4096, 266240},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TServiceThread::BlockSize(c.bufferSize, c.page), c.bytes) << c.bufferSize << " / " << c.page;
}

} // namespace
} // namespace tonolad
