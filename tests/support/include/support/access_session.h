#pragma once
// A desktop session of its own, as a screen-reader user's desktop has one: an
// X server (Xvfb) with a window manager (openbox), a private session bus, and
// on it the accessibility bus of at-spi2-core with its registry, which a
// program joins when accessibility is on. Nothing of the developer's desktop
// or buses is touched; every process started here ends with the object, or
// with the test process.
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"

namespace tonolad::access {

class AccessSession {
public:
    AccessSession();
    ~AccessSession(); // stops everything and removes the directory
    AccessSession(const AccessSession&) = delete;
    AccessSession& operator=(const AccessSession&) = delete;

    // Starts the X server, the session bus, the accessibility bus and the
    // window manager, and points this process's own libatspi at them. False
    // with Error() set when something did not come up.
    bool Start();
    std::string Error() const { return error_; }

    // A private directory for the test's files (removed with the session).
    const std::string& Dir() const { return dir_; }

    // For a program of the session: the display (Qt on X11), the session
    // bus, a runtime directory, accessibility on, a UTF-8 locale.
    servers::Environment ProgramEnvironment() const;

    const servers::VirtualDisplay& Display() const { return display_; }
    // Keys as a person types them, to whichever window has the focus (XTest,
    // no pointer involved): xdotool's key names, "Tab", "alt+2", "space".
    bool Keys(const std::vector<std::string>& keys) const;
    bool Type(const std::string& text) const;

private:
    bool StartBus();
    bool StartAccessibilityBus();
    bool StartWindowManager();

    std::string dir_;
    std::string busAddress_;
    std::string error_;
    servers::VirtualDisplay display_;
    std::unique_ptr<servers::ChildProcess> bus_;
    std::unique_ptr<servers::ChildProcess> atspi_;
    std::unique_ptr<servers::WindowManager> windowManager_;
};

// The session of this test process, started on its first use and ended with
// the process: libatspi joins one accessibility bus per process, so all the
// tests of a process share one session (each with a program of its own).
// Null when it did not start; the reason is in the error.
AccessSession* SharedSession(std::string* error);

} // namespace tonolad::access
