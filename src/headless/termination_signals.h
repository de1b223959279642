#pragma once
// SIGINT and SIGTERM for the headless modes: blocked before any thread
// starts, so that no thread (the worker, a sound server plugin's) is taken
// down or interrupted by them, and taken by the main thread when it is ready
// to end in order: after the worker has stopped, or with the temporary file
// of an export removed.
#include <chrono>
#include <optional>

namespace tonolad::headless {

// What the worker sends the main thread when the device stopped under it;
// blocked and waited for along with the other two.
int DeviceStoppedSignal();

// Blocks SIGINT, SIGTERM and DeviceStoppedSignal() in the calling thread;
// threads started afterwards inherit the block. Call it before any thread
// starts.
void BlockTerminationSignals();

// Whether SIGINT or SIGTERM has arrived (and waits, blocked).
bool TerminationSignalPending();

// Takes the next of the three signals, waiting until the deadline at most (no
// deadline: for as long as it takes). Returns the signal, or 0 when the time
// is up.
int WaitForSignal(const std::optional<std::chrono::steady_clock::time_point>& deadline);

} // namespace tonolad::headless
