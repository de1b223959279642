#pragma once
// The window program, started in this process's place.
//
// The tonolad command itself links no widgets: headless play and the export
// then load only what they use, which keeps them small in memory and quick to
// start. The window is a program of its own beside it, tonolad-window, which
// this process becomes (same process id, arguments and environment), so to
// the user and the desktop it is still `tonolad`.
namespace tonolad::app {

// Replaces this process with the window program, found beside this one's
// executable, or where installation puts it. Returns only when that failed,
// after a line on standard error; the result is then the exit status.
int BecomeWindowProgram(char* argv[]);

} // namespace tonolad::app
