#pragma once
// A Wayland compositor of its own, as a Wayland desktop has one: Weston with
// its headless back end (no display, no GPU: the pixman renderer) and its
// desktop shell, without XWayland, so a program on it is native or not there
// at all. The compositor's scene graph (weston-debug) tells which windows it
// shows, whose they are, their app id and where they lie.
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonolad::servers {

// A top-level window in the compositor's scene graph.
struct WaylandView {
    int pid = 0;
    std::string title;
    std::string appId;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // the surface, compositor pixels
    // The opaque part of the surface: a window's content without the
    // decorations drawn around it. Zero when the surface has none.
    int opaqueX1 = 0, opaqueY1 = 0, opaqueX2 = 0, opaqueY2 = 0;
};

class WaylandCompositor {
public:
    WaylandCompositor() = default;
    ~WaylandCompositor(); // ends Weston, removes its runtime folder
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // Starts Weston with one output of that size and waits for its socket.
    bool Start(int width, int height);
    // env with this compositor's WAYLAND_DISPLAY and XDG_RUNTIME_DIR, a Wayland
    // session's XDG_SESSION_TYPE, and no DISPLAY, Qt platform or scale factor:
    // what a program started from a Wayland desktop finds.
    Environment With(Environment env) const;
    const std::string& RuntimeDir() const { return runtimeDir_; }

    // The top-level windows now in the scene graph.
    std::vector<WaylandView> Toplevels() const;
    // The scene graph as weston-debug prints it (for messages).
    std::string SceneGraph() const;

    std::string Error() const { return error_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string runtimeDir_;
    std::string socket_ = "tonolad-wayland";
    std::string error_;
};

} // namespace tonolad::servers
