#pragma once
// A real window manager (openbox) on a virtual display, as a desktop has one,
// and what it says of a window: where its frame is, what it allows.
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/virtual_display.h"

namespace tonolad::servers {

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager(); // ends the window manager, removes its folder
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox with its stock configuration (never the user's: its
    // configuration folder is a fresh one) on the display and waits until it
    // manages the screen.
    bool Start(const VirtualDisplay& display);
    std::string Error() const { return error_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string home_;
    std::string error_;
};

// A top-level window as the X server and the window manager see it.
struct X11Window {
    int clientX = 0, clientY = 0;          // the client area's top-left on the screen
    int clientWidth = 0, clientHeight = 0; // the client area
    // _NET_FRAME_EXTENTS: the window manager's frame around the client area.
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
    std::vector<std::string> wmClass;        // WM_CLASS: instance, class
    std::vector<std::string> allowedActions; // _NET_WM_ALLOWED_ACTIONS
    std::vector<std::string> states;         // _NET_WM_STATE
    bool read = false;                       // false: xwininfo or xprop failed

    int FrameX() const { return clientX - frameLeft; }
    int FrameY() const { return clientY - frameTop; }
    int FrameWidth() const { return frameLeft + clientWidth + frameRight; }
    int FrameHeight() const { return frameTop + clientHeight + frameBottom; }
};

// Reads the window with xwininfo and xprop (x11-utils) on the display.
X11Window ReadX11Window(const VirtualDisplay& display, const std::string& window);

} // namespace tonolad::servers
