/*
 * Runs a headless Weston in a private runtime directory and reads back where it has placed
 * windows. Start creates the directory, launches the compositor and waits until its shell is
 * drawn; With directs client programs to its socket. Toplevels parses the text from SceneGraph,
 * which comes from Weston's debug tool, so it depends on that output's wording.
 */
#include "support/wayland_compositor.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

namespace tonolad::servers {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

WaylandCompositor::~WaylandCompositor()
{
    // The process is stopped before its directory goes, as its socket and log are in there. The
    // error_code form of remove_all reports failures without throwing, which matters in a
    // destructor.
    if (process_)
        process_->Stop(1000ms);
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtimeDir_, ignored);
    }
}

bool WaylandCompositor::Start(int width, int height)
{
    char pattern[] = "/tmp/tonolad-wayland-XXXXXX"; // mkdtemp makes it 0700, as Wayland wants
    if (::mkdtemp(pattern) == nullptr) {
        error_ = "mkdtemp failed";
        return false;
    }
    // Set before the launch, since the socket path, the log path and With are all built from it.
    runtimeDir_ = pattern;
    Environment env = CurrentEnvironment();
    SetVariable(env, "XDG_RUNTIME_DIR", runtimeDir_);
    RemoveVariable(env, "WAYLAND_DISPLAY");
    RemoveVariable(env, "DISPLAY");
    SpawnOptions options;
    // --debug: the debug protocol (scene graph); --idle-time=0: the screen never blanks.
    options.argv = {"weston", "--backend=headless-backend.so", "--use-pixman", "--width=" + std::to_string(width),
                    "--height=" + std::to_string(height), "--socket=" + socket_, "--idle-time=0", "--debug",
                    "--log=" + runtimeDir_ + "/weston.log"};
    options.env = env;
    try {
        process_ = std::make_unique<ChildProcess>(options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    // The shell's own surfaces (background, panel) show that it is ready.
    const bool ready = WaitUntil(
        10000ms, [&] { return fs::exists(runtimeDir_ + "/" + socket_) && SceneGraph().find("panel") != std::string::npos; },
        50ms);
    if (!ready)
        error_ = "weston did not start";
    return ready;
}

// DISPLAY and the Qt platform choice are removed so that clients do not end up on X11, and the
// scale factor so that it cannot change window sizes.
Environment WaylandCompositor::With(Environment env) const
{
    SetVariable(env, "WAYLAND_DISPLAY", socket_);
    SetVariable(env, "XDG_RUNTIME_DIR", runtimeDir_);
    SetVariable(env, "XDG_SESSION_TYPE", "wayland");
    RemoveVariable(env, "DISPLAY");
    RemoveVariable(env, "QT_QPA_PLATFORM");
    RemoveVariable(env, "QT_SCALE_FACTOR");
    return env;
}

std::string WaylandCompositor::SceneGraph() const
{
    Environment env = With(CurrentEnvironment());
    return RunCommand({"weston-debug", "scene-graph"}, env, 5000ms).output;
}

std::vector<WaylandView> WaylandCompositor::Toplevels() const
{
    // View 0 (role xdg_toplevel, PID 123, surface ID 7, top-level window 'Title' of app.id, 0x...):
    //     position: (247, 549) -> (966, 679)
    //     [opaque: (250, 579) -> (963, 676)]
    static const std::regex header(R"(role xdg_toplevel, PID (\d+), surface ID \d+, top-level window '(.*)' of (\S*?),? 0x)");
    static const std::regex box(R"(\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
    std::vector<WaylandView> views;
    std::istringstream lines(SceneGraph());
    std::string line;
    WaylandView* current = nullptr;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line.find("View ") != std::string::npos) {
            // Each view line ends the previous view. Without this, the position of a panel or
            // background would overwrite that of the window listed before it.
            current = nullptr;
            if (std::regex_search(line, m, header)) {
                views.push_back({});
                // The pointer stays valid until the next push_back, and by then it has been
                // replaced.
                current = &views.back();
                current->pid = std::stoi(m[1]);
                current->title = m[2];
                current->appId = m[3];
            }
            continue;
        }
        // Box lines count only below a matched toplevel. The sample position above gives x1 247,
        // y1 549, x2 966 and y2 679; a view with no opaque line keeps the default opaque values.
        if (current == nullptr || !std::regex_search(line, m, box))
            continue;
        if (line.find("position:") != std::string::npos) {
            current->x1 = std::stoi(m[1]), current->y1 = std::stoi(m[2]);
            current->x2 = std::stoi(m[3]), current->y2 = std::stoi(m[4]);
        } else if (line.find("opaque:") != std::string::npos) {
            current->opaqueX1 = std::stoi(m[1]), current->opaqueY1 = std::stoi(m[2]);
            current->opaqueX2 = std::stoi(m[3]), current->opaqueY2 = std::stoi(m[4]);
        }
    }
    return views;
}

} // namespace tonolad::servers
