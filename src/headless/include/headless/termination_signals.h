#pragma once
// SIGINT, SIGTERM and SIGHUP for the headless modes: blocked before any
// thread starts, so that no thread (the worker, a sound server plugin's) is
// taken down or interrupted by them, and taken by the main thread when it is
// ready to end in order: after the worker has stopped, or with the temporary
// file of an export removed. Nothing else ends them: what the program tells
// itself goes through a descriptor, not a signal anybody could send.
#include <chrono>
#include <optional>

namespace tonolad::headless {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread; threads started
// afterwards inherit the block. Call it before any thread starts.
void BlockTerminationSignals();

// Headless play goes on through signals that are no request to stop: SIGPIPE
// (standard output closed, e.g. `| true`), SIGUSR1, SIGUSR2 and SIGALRM are
// ignored, where by default each would end the process.
void IgnoreStraySignals();

// Whether SIGINT, SIGTERM or SIGHUP has arrived (and waits, blocked).
bool TerminationSignalPending();

// What WaitForSignal returns when the time is up, and when the descriptor it
// was given has become readable.
inline constexpr int kTimeUp = 0;
inline constexpr int kNoticeReady = -1;

// Takes the next of the three signals, waiting until the deadline at most (no
// deadline: for as long as it takes), or until `notice` (a descriptor, e.g. an
// eventfd; -1: none) is readable; it is not read. Returns the signal,
// kNoticeReady or kTimeUp.
int WaitForSignal(const std::optional<std::chrono::steady_clock::time_point>& deadline, int notice = -1);

} // namespace tonolad::headless
