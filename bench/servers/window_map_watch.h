#pragma once
// When a top-level window appears on an X display: a connection of its own
// that hears every map of a child of the root window (under a window manager,
// the frame it puts round a new window, mapped once the window is managed).
#include <xcb/xcb.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tonolad::servers {

class WindowMapWatch {
public:
    using Clock = std::chrono::steady_clock;

    WindowMapWatch() = default;
    ~WindowMapWatch();
    WindowMapWatch(const WindowMapWatch&) = delete;
    WindowMapWatch& operator=(const WindowMapWatch&) = delete;

    // Connects to the display (":N") and listens; false when it cannot.
    bool Start(const std::string& display);
    // The first map of a window that is not override-redirect heard at or
    // after `since`, waiting up to `timeout` for it.
    std::optional<Clock::time_point> FirstMapAfter(Clock::time_point since, std::chrono::milliseconds timeout);

private:
    void Listen();

    xcb_connection_t* connection_ = nullptr;
    std::thread listener_;
    int wakePipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<Clock::time_point> maps_;
};

} // namespace tonolad::servers
