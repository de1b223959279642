#pragma once
// The window without a display. Qt, asked for a window where no display can
// be reached, prints lines of its own about platform plugins and aborts the
// program (SIGABRT, status 134). A user who ran `tonolad` over ssh or from a
// text console reads one line instead, naming the modes that need no
// display, and the status is 1.
#include <optional>
#include <string>

namespace tonolad::app {

// The platform Qt will use: the -platform argument if given, else
// QT_QPA_PLATFORM (empty: Qt's default, which is X11 or Wayland).
std::string ChosenPlatform(int argc, char* argv[], const char* qtQpaPlatform);

// Whether that platform needs a display server: X11 (xcb), Wayland, or Qt's
// default choice between them. Offscreen, minimal, vnc, eglfs and the like
// need none. A list ("wayland;xcb") needs one if all its entries do.
bool PlatformNeedsDisplay(const std::string& platform);

// The line to print when the window cannot have a display, for the values of
// DISPLAY and WAYLAND_DISPLAY (nullptr or empty: unset).
std::string NoDisplayLine(const char* display, const char* waylandDisplay);

// Before any application object: the line when the platform needs a display
// and neither DISPLAY nor WAYLAND_DISPLAY names one; nothing otherwise.
std::optional<std::string> MissingDisplay(int argc, char* argv[]);

// While it lives, a display that is named but cannot be reached ends the
// program with NoDisplayLine and status 1 where Qt would abort. Qt's other
// messages meanwhile are held back and passed on when it ends, so a window
// that does open loses none of them.
class DisplayFailureGuard {
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};

} // namespace tonolad::app
