#pragma once
// A thread object in the manner the generator needs: it runs as soon as it is
// created, its body polls a stop request, and releasing it waits for the end.
// A body stuck in a call that does not return (a sound server that stands
// still) can be left behind instead of waited for, and so can any short task
// run with a bound (RunWithin).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tonolad::platform {

class WorkerThread {
public:
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Releases the thread. A derived class must call Release() in its own
    // destructor: by the time this one runs, the body's object is gone.
    virtual ~WorkerThread();

    // Builds a T and only then starts its thread, so Execute never sees a
    // half-built object. Raises std::system_error, whose code says why, when
    // the system refuses the thread; the object is then discarded.
    template <class T, class... Args>
    static std::unique_ptr<T> Create(Args&&... args)
    {
        std::unique_ptr<T> worker(new T(std::forward<Args>(args)...));
        worker->Start();
        return worker;
    }

    // Sets the stop request and wakes the body if it sleeps. Any thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    // Stop request, wake-up, then waits for the thread's end. Returns at once when
    // the thread has already ended or never started; may be called again.
    void Release();

    // Waits at most `bound` for the body to return; whether it has. Joins
    // nothing: Release() does that, at once when this said yes.
    bool WaitForEnd(std::chrono::milliseconds bound);

    // The body has returned (or never ran).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Gives up on a worker whose body may never return: its thread goes on
    // alone and destroys the object itself when the body returns; a worker that
    // has already ended is destroyed here. Nothing waits for the thread any
    // more, so the stop request should be set and the body cut off from
    // everything that may go before it returns. Counted by ThreadsLeftBehind().
    static void LeaveBehind(std::unique_ptr<WorkerThread> worker);

protected:
    WorkerThread() = default;

    // The thread body. An exception escaping it ends the thread without a trace.
    virtual void Execute() = 0;

    // Makes a blocking wait inside Execute return so that the stop request is seen.
    // Runs on the releasing thread; must be safe at any moment of Execute.
    virtual void WakeForStop() {}

private:
    void Start();
    void Run() noexcept;

    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::mutex endMutex_; // finished_'s change, the wait for it and leftBehind_
    std::condition_variable ended_;
    bool leftBehind_ = false;
    std::thread thread_;
};

// A short task on a thread of its own, which whoever started it waits for
// only as long as it chooses: an open of a sound device, say, that a stopped
// server would hold for ever. RunWithin is the usual form.
class TaskThread {
public:
    // Starts task on a thread of its own; when the system refuses a thread,
    // runs it on the calling thread before returning, however long it takes.
    static std::shared_ptr<TaskThread> Start(std::function<void()> task);
    // Waits at most `bound` for the task's end; whether it has ended. When
    // not, its thread counts as left behind (ThreadsLeftBehind()) from now
    // until it ends, so the task must own what it uses.
    bool Within(std::chrono::milliseconds bound);

private:
    TaskThread() = default;
    void Run() noexcept;

    std::function<void()> task_; // the task's thread alone
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool leftBehind_ = false;
};

// Runs task on a thread of its own and waits at most `bound` for it. True when
// it has finished by then; otherwise its thread is left behind to finish
// alone (counted by ThreadsLeftBehind() until it does), so the task must own
// what it uses. When the system refuses a thread, the task runs on the calling
// thread instead, however long it takes, and the result is true.
bool RunWithin(std::chrono::milliseconds bound, std::function<void()> task);

// Threads left behind (LeaveBehind, RunWithin) that have not ended yet. A
// process that ends while one is still stuck must not run its static
// destructors under it: it ends with _exit.
int ThreadsLeftBehind();

// Best effort: moves the calling thread into a real-time scheduling class so that
// the sound is refilled in time on a busy desktop; stays as it is when refused.
// Returns whether the change was granted.
bool RaiseThreadPriority();
// Back to the normal class for the calling thread.
void LowerThreadPriority();

} // namespace tonolad::platform
