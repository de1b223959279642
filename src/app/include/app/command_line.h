#pragma once
// The program's command line, read before any application object exists, so
// that the help, the version, a bad argument and the headless modes need no
// display.
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "headless/run.h"

namespace tonolad::app {

// Exit status of a command line that cannot be run.
inline constexpr int kExitBadArguments = 2;

struct CommandLine {
    enum class Action {
        Window,   // the window, as without options
        Headless, // --no-window or --export: `headless` says what
        Help,     // print `text` on standard output, exit 0
        Version,  // the same
        Error,    // print "tonolad: " + `text` on standard error, exit 2
    };
    Action action = Action::Window;
    std::string text;

    // The window's: both empty when not given.
    std::string settingsPath;
    bool userSettings = false; // --user-settings: settingsPath is the user's file, made on the first save
    std::string device; // --device: the remembered device must not override it
    // The window's for this run, as its levels dialog and menu set them:
    // --level1/--level2 (only `amplitude` or `levelDbfs` set), --dither, and
    // --cal-vrms (the dialog's calibration for the run).
    ChannelChanges level1;
    ChannelChanges level2;
    std::optional<uint64_t> ditherSeed;
    std::optional<double> calibrationVrms;

    headless::HeadlessRun headless;
};

// Reads the arguments (the first one is the program's name). The window's own
// Qt options (-platform, -style, -display, ...) pass for the window, which
// takes them itself.
CommandLine ParseCommandLine(const QStringList& arguments);

// argv as the parser takes it.
QStringList ArgumentList(int argc, char* argv[]);

// What a command line that does not open the window does: prints the help,
// the version or the error, or runs the headless mode; returns the exit status.
int RunWithoutWindow(const CommandLine& command);

} // namespace tonolad::app
