#pragma once
// A display that takes connections and never answers: a listening socket
// that nobody reads (the kernel completes the connections), as a display
// server whose process hangs, or an ssh session's X forwarding whose far end
// has gone.
#include <optional>
#include <string>

namespace tonolad::servers {

class SilentSocket {
public:
    SilentSocket() = default;
    ~SilentSocket(); // closes it, and removes a local socket's file
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    // Listens at a local socket's path (a Wayland compositor's).
    bool ListenAt(const std::string& path);
    // Listens on the loopback as an X server over TCP, at the first free
    // display number from `first` on (port 6000 + number); that number.
    std::optional<int> ListenAsX11OverTcp(int first = 60);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace tonolad::servers
