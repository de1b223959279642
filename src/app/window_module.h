#pragma once
// The window as a module the tonolad command loads into its own process.
//
// The command itself links no widgets: headless play and the export load only
// what they use, which keeps them small in memory and quick to start. For the
// window it starts the sound first and loads the window's module (Qt's
// widgets, display and font libraries with it) while the device opens, rather
// than becoming another program that would load all of that before it could
// reach the device. The module takes the engine, the settings and the desktop
// from the command (which exports them): one copy of each in the process.
//
// Measured against one executable that links the widgets (the servers
// benchmark's first write, 30 starts a path): there the thirty-odd libraries
// of the widgets load before main, so headless play's first sound comes 4 to
// 5 ms later and it maps display libraries it never uses (an export's peak
// memory 19.3 MB instead of 10.7), and the window is mapped 2 to 5 ms later;
// the window's own first sound is the same either way.
#include <memory>

namespace tonolad {
class StartBeforeWindow;
}

namespace tonolad::app {

// What the command hands the window.
struct WindowStart {
    int* argc = nullptr; // lives as long as the process: QApplication keeps it
    char** argv = nullptr;
    // The generator started on the command line's start; the window shows it.
    std::unique_ptr<StartBeforeWindow> start;
    int signalFd = -1; // readable once SIGTERM, SIGINT or SIGHUP has come
};

// The module's one entry, looked up by this name; runs the window to its end
// and returns the exit status.
inline constexpr const char* kWindowEntryName = "tonolad_run_window";
using WindowEntry = int (*)(WindowStart& start);

} // namespace tonolad::app
