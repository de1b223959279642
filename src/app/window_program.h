#pragma once
// The window, run in this process: the sound started from the settings file
// first while the display is asked (and held back until it has answered),
// then the window built and run (window_run.h).
namespace tonolad::app {

struct CommandLine;

// Runs the window for `command` (whose action is the window) to its end and
// returns the exit status. Without a display (or one that does not answer
// within 2 s), it says so in a line on standard error and returns 1.
int RunWindowProgram(int& argc, char* argv[], const CommandLine& command);

} // namespace tonolad::app
