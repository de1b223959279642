// The thread object under the worker: start only when built, stop request,
// release that wakes and waits, silent end on an error.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/worker_thread.h"
#include "support/refused_threads.h"

namespace tonolad::platform {
namespace {

using namespace std::chrono_literals;

// Sleeps until its stop is requested; counts what happened. What must be seen
// after the object is gone goes to bodyEnded: set when the body returns after
// its wait.
class Sleeper final : public WorkerThread {
public:
    explicit Sleeper(bool stopAtOnce = false, bool throwInBody = false, std::atomic<bool>* bodyEnded = nullptr)
        : throws_(throwInBody), bodyEnded_(bodyEnded)
    {
        if (stopAtOnce)
            RequestStop();
        // Anything the body reads is set last and slowly: a body started too
        // early would see the old value.
        std::this_thread::sleep_for(20ms);
        ready_ = 42;
    }
    ~Sleeper() override { Release(); }

    std::atomic<int> executed{0};
    std::atomic<int> sawReady{0};
    std::atomic<int> wakes{0};

protected:
    void Execute() override
    {
        // What the body saw is recorded before it counts as run: the test reads
        // it as soon as it sees the count.
        sawReady = ready_;
        ++executed;
        if (throws_)
            throw std::runtime_error("body failed");
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return StopRequested(); });
        if (bodyEnded_ != nullptr)
            *bodyEnded_ = true;
    }
    void WakeForStop() override
    {
        ++wakes;
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

private:
    bool throws_;
    std::atomic<bool>* bodyEnded_;
    int ready_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
};

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return pred();
}

TEST(WorkerThread, RunsOnlyOnceBuiltAndReleaseWakesAndWaits)
{
    auto worker = WorkerThread::Create<Sleeper>();
    ASSERT_TRUE(WaitFor([&] { return worker->executed == 1; }));
    EXPECT_EQ(worker->sawReady, 42);
    EXPECT_FALSE(worker->StopRequested());
    EXPECT_FALSE(worker->Finished());

    worker->Release();
    EXPECT_TRUE(worker->StopRequested());
    EXPECT_TRUE(worker->Finished());
    EXPECT_EQ(worker->wakes, 1);
    worker->Release(); // again: nothing to wait for
    EXPECT_EQ(worker->wakes, 1);
}

TEST(WorkerThread, StopRequestedBeforeTheBodyStartsSkipsExecute)
{
    auto worker = WorkerThread::Create<Sleeper>(true);
    ASSERT_TRUE(WaitFor([&] { return worker->Finished(); }));
    EXPECT_EQ(worker->executed, 0);
    worker.reset();
}

TEST(WorkerThread, ErrorInTheBodyEndsTheThreadSilently)
{
    auto worker = WorkerThread::Create<Sleeper>(false, true);
    ASSERT_TRUE(WaitFor([&] { return worker->Finished(); }));
    EXPECT_EQ(worker->executed, 1);
    worker->Release();
    EXPECT_EQ(worker->wakes, 0); // an ended thread is released without a stop
}

TEST(WorkerThread, DestroyingARunningWorkerStopsIt)
{
    std::atomic<bool> bodyEnded{false};
    auto worker = WorkerThread::Create<Sleeper>(false, false, &bodyEnded);
    ASSERT_TRUE(WaitFor([&] { return worker->executed == 1; }));
    EXPECT_FALSE(bodyEnded); // it sleeps until stopped
    worker.reset();
    // The destructor requested the stop, woke the body and waited for its end.
    EXPECT_TRUE(bodyEnded);
}

TEST(WorkerThread, RefusedThreadRaisesASystemErrorWithItsReason)
{
    std::error_code refusal;
    {
        testing::RefusedThreads refused;
        ASSERT_TRUE(refused.Applied());
        try {
            auto worker = WorkerThread::Create<Sleeper>();
            ADD_FAILURE() << "a thread was created under a stack no address space can hold";
        } catch (const std::system_error& e) {
            refusal = e.code();
        }
    }
    EXPECT_TRUE(refusal) << "no reason given";
    std::printf("%s\n", refusal.message().c_str());

    auto worker = WorkerThread::Create<Sleeper>(); // threads work again
    ASSERT_TRUE(WaitFor([&] { return worker->executed == 1; }));
}

// Shut until opened, whatever else happens: a call into a device that does
// not answer.
struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
};

// A body that a stop request does not reach: it passes the latch, then ends.
class Stuck final : public WorkerThread {
public:
    Stuck(std::shared_ptr<Latch> latch, std::shared_ptr<std::atomic<bool>> destroyed)
        : latch_(std::move(latch)), destroyed_(std::move(destroyed))
    {
    }
    ~Stuck() override
    {
        Release();
        *destroyed_ = true;
    }

protected:
    void Execute() override { latch_->Pass(); }

private:
    std::shared_ptr<Latch> latch_;
    std::shared_ptr<std::atomic<bool>> destroyed_;
};

// A worker given up on goes on alone and destroys itself when its body
// returns; one that has already ended is destroyed at once. Only the first is
// counted as left behind, until it ends.
TEST(WorkerThread, LeftBehindItEndsAndGoesAwayOnItsOwn)
{
    for (const bool endedBefore : {false, true}) {
        SCOPED_TRACE(endedBefore ? "ended before" : "still stuck");
        auto latch = std::make_shared<Latch>();
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        auto worker = WorkerThread::Create<Stuck>(latch, destroyed);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(worker->WaitForEnd(50ms));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, 50ms);
        worker->RequestStop();
        if (endedBefore) {
            latch->Open();
            EXPECT_TRUE(worker->WaitForEnd(10s));
        }
        WorkerThread::LeaveBehind(std::move(worker));
        EXPECT_EQ(ThreadsLeftBehind(), endedBefore ? 0 : 1);
        EXPECT_EQ(destroyed->load(), endedBefore);
        latch->Open();
        EXPECT_TRUE(WaitFor([&] { return destroyed->load(); })) << "the worker left behind was never destroyed";
        EXPECT_TRUE(WaitFor([] { return ThreadsLeftBehind() == 0; }));
    }
}

// A task run with a bound: waited for when it finishes in time, left behind
// (and counted until it finishes) when not, and run on the calling thread when
// no thread can be had.
TEST(WorkerThread, RunWithinWaitsForATaskOnlyAsLongAsItsBound)
{
    auto latch = std::make_shared<Latch>();
    auto finished = std::make_shared<std::atomic<int>>(0);
    EXPECT_TRUE(RunWithin(10s, [finished] { ++*finished; }));
    EXPECT_EQ(finished->load(), 1);

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunWithin(100ms, [latch, finished] {
        latch->Pass();
        ++*finished;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 100ms);
    EXPECT_EQ(ThreadsLeftBehind(), 1);
    latch->Open();
    EXPECT_TRUE(WaitFor([&] { return finished->load() == 2 && ThreadsLeftBehind() == 0; }));

    std::thread::id ranOn;
    {
        testing::RefusedThreads refused;
        ASSERT_TRUE(refused.Applied());
        EXPECT_TRUE(RunWithin(1ms, [&ranOn] {
            std::this_thread::sleep_for(20ms);
            ranOn = std::this_thread::get_id();
        }));
    }
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WorkerThread, RaisedPriorityIsARealTimeClassOrNothing)
{
    bool granted = false;
    int policy = -1;
    std::thread probe([&] {
        granted = RaiseThreadPriority();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
    });
    probe.join();
    if (granted)
        EXPECT_TRUE(policy == SCHED_FIFO || policy == SCHED_RR) << policy;
    else
        EXPECT_EQ(policy, SCHED_OTHER);
}

} // namespace
} // namespace tonolad::platform
