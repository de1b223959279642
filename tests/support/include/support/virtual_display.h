#pragma once
// An X server of its own (Xvfb) for running the real program with a window,
// and xdotool to press its keys and buttons as a person would.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonolad::servers {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay(); // ends the X server
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts Xvfb on a free display number and waits until it accepts clients.
    // Its one screen is 1024 x 768 unless SetScreenSize said otherwise first.
    bool Start(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    void SetScreenSize(int width, int height) { screen_ = std::to_string(width) + "x" + std::to_string(height) + "x24"; }
    // ":N"
    const std::string& Display() const { return display_; }
    // SIGSTOP / SIGCONT to the X server: stopped, it still takes connections
    // (the kernel does) and answers none, as a server that hangs.
    void Pause();
    void Resume();
    // env with DISPLAY set to this display and the Qt platform set to X11.
    Environment With(Environment env) const;

    // Runs xdotool with the arguments on this display; its output, or nothing
    // when it failed.
    CommandResult Xdotool(const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;
    // The first visible top-level window of the process, waiting for it to appear.
    std::string WindowOf(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) const;

    std::string Error() const { return error_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::string error_;
    std::string screen_ = "1024x768x24";
};

} // namespace tonolad::servers
