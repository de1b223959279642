#include "platform/worker_thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

namespace tonolad::platform {
namespace {

std::atomic<int> leftBehind{0};

} // namespace

WorkerThread::~WorkerThread()
{
    Release();
}

void WorkerThread::Start()
{
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        // The body never runs, which counts as having ended.
        finished_.store(true, std::memory_order_release);
        throw;
    }
}

void WorkerThread::Run() noexcept
{
    if (!StopRequested()) {
        try {
            Execute();
        } catch (...) {
            // The worker ends silently; whoever releases it finds it finished.
        }
    }
    {
        std::lock_guard lock(endMutex_);
        finished_.store(true, std::memory_order_release);
        ended_.notify_all();
        if (!leftBehind_)
            return; // the owner releases the object; nothing of it is touched here any more
    }
    // Nobody owns a worker left behind but its own thread.
    leftBehind.fetch_sub(1, std::memory_order_acq_rel);
    delete this;
}

void WorkerThread::RequestStop()
{
    stop_.store(true, std::memory_order_release);
    WakeForStop();
}

void WorkerThread::Release()
{
    if (!thread_.joinable())
        return;
    if (!Finished())
        RequestStop();
    thread_.join();
}

bool WorkerThread::WaitForEnd(std::chrono::milliseconds bound)
{
    std::unique_lock lock(endMutex_);
    return ended_.wait_for(lock, bound, [this] { return Finished(); });
}

void WorkerThread::LeaveBehind(std::unique_ptr<WorkerThread> worker)
{
    if (!worker || !worker->thread_.joinable())
        return; // never started, or already released: destroyed here
    WorkerThread* const self = worker.release();
    {
        std::lock_guard lock(self->endMutex_);
        // Detached under the lock: a body that returns meanwhile cannot
        // destroy the object before this is done with it.
        self->thread_.detach();
        if (!self->Finished()) {
            self->leftBehind_ = true;
            leftBehind.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
    }
    delete self; // its body has already returned
}

std::shared_ptr<TaskThread> TaskThread::Start(std::function<void()> task)
{
    std::shared_ptr<TaskThread> self(new TaskThread);
    self->task_ = std::move(task);
    try {
        std::thread([self] { self->Run(); }).detach();
    } catch (const std::system_error&) {
        self->Run();
    }
    return self;
}

void TaskThread::Run() noexcept
{
    try {
        task_();
    } catch (...) {
        // An error ends the task as its return does; nobody may be left to hear of it.
    }
    task_ = nullptr; // what it holds goes with the task, on this thread
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (leftBehind_)
        leftBehind.fetch_sub(1, std::memory_order_acq_rel);
    done_.notify_all();
}

bool TaskThread::Within(std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    if (done_.wait_for(lock, bound, [this] { return finished_; }))
        return true;
    if (!leftBehind_) {
        leftBehind_ = true;
        leftBehind.fetch_add(1, std::memory_order_acq_rel);
    }
    return false;
}

bool RunWithin(std::chrono::milliseconds bound, std::function<void()> task)
{
    return TaskThread::Start(std::move(task))->Within(bound);
}

int ThreadsLeftBehind()
{
    return leftBehind.load(std::memory_order_acquire);
}

bool RaiseThreadPriority()
{
    // A modest real-time priority is enough to win over every normal thread;
    // the top of the range is left to the system's own real-time threads.
    for (int policy : {SCHED_FIFO, SCHED_RR}) {
        const int lo = sched_get_priority_min(policy);
        const int hi = sched_get_priority_max(policy);
        if (lo < 0 || hi < 0)
            continue;
        sched_param param{};
        param.sched_priority = std::clamp(10, lo, hi);
        if (pthread_setschedparam(pthread_self(), policy, &param) == 0)
            return true;
    }
    return false;
}

void LowerThreadPriority()
{
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

} // namespace tonolad::platform
