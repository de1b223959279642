#pragma once
// SIGTERM (a session ending, `kill`), SIGINT (Ctrl+C in the terminal) and
// SIGHUP (the terminal closed) close the main window the ordinary way, so the
// settings are saved and the sound is stopped cleanly. They are caught from
// the program's first moments, before the sound starts: one that comes while
// the window is still being loaded or built waits in a pipe for the window.
// Caught by a handler, not blocked and read as the modes without a window
// take them (headless/termination_signals.h): a blocked mask is inherited by
// every program the window starts (the mixer, whose Ctrl+C and SIGTERM would
// then do nothing), and a handler sees the second signal while the first
// still waits for the loop.
namespace tonolad::app {

// Installs the handler; returns the pipe's read end, which becomes readable
// with each signal, or -1 when no pipe could be made (the signals then keep
// their default action).
int CatchTerminationSignals();

// From now until WindowReadsTheSignals, a signal that nobody has read from
// the pipe within a second ends the program at once, with status 0: loading
// the window's libraries or reaching its display may hold the start-up for
// longer than anyone waits for a program to end, and before the window
// exists nothing of the user's waits to be saved.
void EndStartUpOnUnreadSignals(int signalFd);
// The window reads the pipe from now on (its loop runs).
void WindowReadsTheSignals();

} // namespace tonolad::app
