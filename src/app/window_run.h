#pragma once
// The window's run in the tonolad command, once the sound has started: the
// command links the window, yet reaches it only after it has started the
// generator, so the device opens as early as for headless play.
#include <memory>

namespace tonolad {
class StartBeforeWindow;
}

namespace tonolad::app {

struct CommandLine;

// What the command hands the window.
struct WindowStart {
    int* argc = nullptr; // lives as long as the process: QApplication keeps it
    char** argv = nullptr;
    const CommandLine* command = nullptr;
    std::unique_ptr<StartBeforeWindow> start;
    int signalFd = -1; // readable once SIGTERM, SIGINT or SIGHUP has come
};

// Runs the window to its end and returns the exit status.
int RunWindow(WindowStart& start);

} // namespace tonolad::app
