#pragma once
// The window, run in this process: the sound started from the settings file
// first while the display is asked (and held back until it has answered),
// then the window's module loaded and run (see window_module.h).
namespace tonolad::app {

struct CommandLine;

// Runs the window for `command` (whose action is the window) to its end and
// returns the exit status. Without a display (or one that does not answer
// within 2 s), or without the window's module, it says so in a line on
// standard error and returns 1.
int RunWindowProgram(int& argc, char* argv[], const CommandLine& command);

} // namespace tonolad::app
