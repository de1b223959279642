#pragma once
// Whether a run may let its sound out yet. The window's program opens the
// device at once, to start the sound early, but nothing may be heard before
// the display has answered: a program that then ends for want of a display
// must have played nothing. Until the gate opens, a run that has its device
// and its first buffer waits before it queues that buffer; the device plays
// nothing meanwhile. Open unless shut; once opened it stays open.
#include <functional>

namespace tonolad {

// Shuts the gate (before the first start, on the thread that starts it).
void HoldTheSound();
// Opens it for good; the runs that wait queue their first buffer at once. Any thread.
void LetTheSoundOut();
// Any thread: wakes the runs that wait, so that each looks at its stop request.
void WakeTheSoundWaiters();
// Blocks while the gate is shut and stopped() is false (asked again at every
// WakeTheSoundWaiters); whether the gate is open.
bool WaitUntilTheSoundMayStart(const std::function<bool()>& stopped);

} // namespace tonolad
