#pragma once
// One display asked, as its toolkit would ask it, whether it answers: an X
// server's connection set-up (with the user's cookie from the X authority
// file), a Wayland compositor's first round trip. Plain sockets: no X or
// Wayland library is loaded for it. The calls block; the caller bounds them.
#include <optional>
#include <string>

namespace tonolad::app {

struct DisplayTarget {
    enum class Kind { X11, Wayland };
    Kind kind = Kind::X11;
    std::string name; // DISPLAY's value, or WAYLAND_DISPLAY's
};

// Where an X11 DISPLAY value leads: a local socket or TCP, and the display's
// number. Nothing for a form not known here (DECnet, a socket's own path).
struct X11Address {
    bool local = true; // the server's sockets under /tmp/.X11-unix
    std::string host;  // for TCP
    int number = 0;
};
std::optional<X11Address> ParseX11Display(const std::string& display);

enum class Reached {
    Nobody,  // nothing listens there: the toolkit fails at once, or tries its next display
    Connected, // a connection is made and the display's first answer awaited
};

class DisplayConnection {
public:
    DisplayConnection() = default;
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // Connects and sends the first request; nothing for a target whose form
    // this cannot ask (then only the toolkit can tell).
    std::optional<Reached> Connect(const DisplayTarget& target);
    // After Connected: waits for the first answer. True when the display let
    // us in (an X server's "success", any word of a compositor's); false when
    // it refused or hung up, which the toolkit may still mend (a cookie of
    // another kind than this knows).
    bool LetIn();

private:
    int fd_ = -1;
    DisplayTarget::Kind kind_ = DisplayTarget::Kind::X11;
};

} // namespace tonolad::app
