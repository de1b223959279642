#pragma once
// The program's command line, read before any application object exists, so
// that the help, the version, a bad argument and the headless modes need no
// display.
#include <QStringList>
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

    // The start, for the window and the modes without a window alike: the
    // settings file, the levels, the dither and the calibration for the run
    // (the window takes these as its levels dialog and menu would set them),
    // and the changes only the modes without a window take.
    StartRequest start;
    // The window's: empty when not given, and the remembered device must not
    // override it.
    std::string device;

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
