/*
 * A listener thread stamps each qualifying map event with the steady clock and appends the time to
 * a mutex-guarded list, which callers search by polling. Start launches the thread last, once the
 * connection, event mask and wake pipe exist. The destructor wakes and joins it before closing
 * anything it uses.
 */
#include "window_map_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace tonolad::servers {

WindowMapWatch::~WindowMapWatch()
{
    if (listener_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wakePipe_[1], &byte, 1);
        listener_.join();
    }
    for (int fd : wakePipe_)
        if (fd >= 0)
            close(fd);
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

bool WindowMapWatch::Start(const std::string& display)
{
    // xcb_connect returns a non-null object even on failure, so the destructor still has to
    // disconnect it.
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
    // Waits for the server's answer, so the event mask is in force before Start returns true.
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        return false;
    }
    if (pipe2(wakePipe_, O_CLOEXEC) != 0)
        return false;
    listener_ = std::thread([this] { Listen(); });
    return true;
}

void WindowMapWatch::Listen()
{
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        // Events already read off the socket come first: poll would not see them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto at = Clock::now();
            // The mask drops the sent-by-client bit: 0x93 becomes 0x13, which is XCB_MAP_NOTIFY
            // (19).
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect) {
                std::lock_guard lock(mutex_);
                maps_.push_back(at);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_) != 0)
            return;
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN)
            return;
    }
}

std::optional<WindowMapWatch::Clock::time_point> WindowMapWatch::FirstMapAfter(Clock::time_point since,
                                                                               std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Times are appended in clock order and never removed, so the first match is the
            // earliest.
            for (const Clock::time_point& at : maps_)
                if (at >= since)
                    return at;
        }
        // Checked after the scan, so a zero timeout still searches the list once.
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace tonolad::servers
