#pragma once
// What the program does when the command line asks for no window: the help,
// the version, a bad argument, headless play and the export.
#include "app/command_line.h"

namespace tonolad::app {

// Runs it and returns the exit status. Headless play shows under the
// program's name on the sound servers and, unless --device names one, plays
// where the window would: on the device chosen in its menu. Call it before
// any thread has started.
int RunModeWithoutWindow(CommandLine command);

} // namespace tonolad::app
