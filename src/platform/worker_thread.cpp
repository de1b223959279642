#include "platform/worker_thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace tonolad::platform {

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
    finished_.store(true, std::memory_order_release);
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
