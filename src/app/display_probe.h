#pragma once
// Whether the display the window will use answers, asked before the window's
// libraries are loaded, while the sound device opens, and with a bound. Qt
// waits for ever on a display that takes the connection and never answers (a
// stopped X server, an ssh session whose X forwarding died): the program
// would hang there with its sound playing. Asked here first, such a display
// ends the program with one line instead, before any sound is heard.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "display_connection.h"

namespace tonolad::app {

// The displays Qt tries for a platform choice (ChosenPlatform's; empty: Qt's
// default, Wayland first when WAYLAND_DISPLAY is set or the session is a
// Wayland one, then X11), in its order; none when the platform needs no
// display. The arguments are the environment's values (nullptr: unset).
std::vector<DisplayTarget> DisplaysToTry(const std::string& platform, const char* display, const char* waylandDisplay,
                                         const char* sessionType, const char* waylandSocket);

enum class DisplayAnswer {
    Accepted, // the display Qt will take let us in
    Unknown,  // no verdict here (nobody there, a refusal, a form not asked here): Qt will tell
    Silent,   // a display took the connection and said nothing until the deadline
    Signal,   // a termination signal came first
};

struct DisplayVerdict {
    DisplayAnswer answer = DisplayAnswer::Unknown;
    DisplayTarget target; // the one that answered, or that was still awaited
};

// Asks the targets in Qt's order, on a thread of its own, from its
// construction; a display that does not answer keeps only that thread.
class DisplayProbe {
public:
    explicit DisplayProbe(std::vector<DisplayTarget> targets);
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    // The verdict, waited for until the deadline at most, or until signalFd
    // (when not -1) becomes readable.
    DisplayVerdict Await(std::chrono::steady_clock::time_point deadline, int signalFd);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The line of a display that did not answer.
std::string SilentDisplayLine(const DisplayTarget& target);

} // namespace tonolad::app
