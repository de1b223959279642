#pragma once
// A thread object in the manner the generator needs: it runs as soon as it is
// created, its body polls a stop request, and releasing it waits for the end.
#include <atomic>
#include <memory>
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

    // The body has returned (or never ran).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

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
    std::thread thread_;
};

// Best effort: moves the calling thread into a real-time scheduling class so that
// the sound is refilled in time on a busy desktop; stays as it is when refused.
// Returns whether the change was granted.
bool RaiseThreadPriority();
// Back to the normal class for the calling thread.
void LowerThreadPriority();

} // namespace tonolad::platform
