#include "engine/sound_gate.h"

#include <condition_variable>
#include <mutex>

namespace tonolad {
namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = false;
};

Gate& TheGate()
{
    static Gate gate;
    return gate;
}

} // namespace

void HoldTheSound()
{
    std::lock_guard lock(TheGate().mutex);
    TheGate().shut = true;
}

void LetTheSoundOut()
{
    {
        std::lock_guard lock(TheGate().mutex);
        TheGate().shut = false;
    }
    TheGate().changed.notify_all();
}

void WakeTheSoundWaiters()
{
    // Under the lock, so a waiter between its look at stopped() and its wait
    // cannot miss the wake-up.
    std::lock_guard lock(TheGate().mutex);
    TheGate().changed.notify_all();
}

bool WaitUntilTheSoundMayStart(const std::function<bool()>& stopped)
{
    std::unique_lock lock(TheGate().mutex);
    TheGate().changed.wait(lock, [&] { return !TheGate().shut || stopped(); });
    return !TheGate().shut;
}

} // namespace tonolad
