/*
 * Runs Openbox on a virtual display and reads how it has framed a window. Start gives it an empty
 * home directory and waits until it manages the screen. ReadX11Window then collects a window's
 * geometry and properties by running xwininfo and xprop and parsing their text. The display must
 * be started first, because each command gets its environment from it.
 */
#include "support/window_manager.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

namespace tonolad::servers {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

WindowManager::~WindowManager()
{
    // Stopped first, because the process keeps its log in the directory removed next.
    if (process_)
        process_->Stop(1000ms);
    if (!home_.empty()) {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
}

bool WindowManager::Start(const VirtualDisplay& display)
{
    char pattern[] = "/tmp/tonolad-wm-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error_ = "mkdtemp failed";
        return false;
    }
    home_ = pattern;
    Environment env = display.With(CurrentEnvironment());
    // Both variables point into the new directory, so the user's own Openbox settings do not
    // affect the tests.
    SetVariable(env, "HOME", home_);
    SetVariable(env, "XDG_CONFIG_HOME", home_ + "/config");
    SpawnOptions options;
    options.argv = {"openbox", "--sm-disable"};
    options.env = env;
    options.stderrPath = home_ + "/openbox.log";
    try {
        process_ = std::make_unique<ChildProcess>(options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    // A window manager that manages the screen names itself on the root window.
    const bool managing = WaitUntil(
        10000ms,
        [&] {
            // Having the process running is not enough: windows opened before it manages the
            // screen might be read without a frame. xprop prints "window id" only when the
            // property is set.
            const CommandResult r =
                RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, display.With(CurrentEnvironment()), 2000ms);
            return r.exitCode == 0 && r.output.find("window id") != std::string::npos;
        },
        50ms);
    if (!managing)
        error_ = "openbox did not take the screen";
    return managing;
}

namespace {

// Takes the first number after the label and a colon, so "Width: 640" gives 640. The match is
// case-sensitive, which keeps "Border width" from answering for "Width". A missing label gives 0,
// the same as a real zero. The label goes into the pattern unescaped, so it must hold no special
// characters.
int Field(const std::string& text, const std::string& label)
{
    const std::regex pattern(label + ":\\s*(-?\\d+)");
    std::smatch match;
    return std::regex_search(text, match, pattern) ? std::stoi(match[1]) : 0;
}

// The values after "NAME(TYPE) = " on xprop's line for NAME, split at commas.
std::vector<std::string> Values(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The bracket is part of the prefix, so a longer property name that starts the same way
        // does not match. A property that xprop reports as not found has no bracket and ends in an
        // empty list.
        if (line.rfind(name + "(", 0) != 0)
            continue;
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            return {};
        std::vector<std::string> values;
        std::istringstream items(line.substr(equals + 3));
        std::string item;
        while (std::getline(items, item, ',')) {
            // Strips spaces and quotes, so "xterm", "XTerm" becomes xterm and XTerm. A blank item
            // is kept as an empty string so that the later ones keep their positions.
            const size_t first = item.find_first_not_of(" \"");
            const size_t last = item.find_last_not_of(" \"");
            values.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
        }
        return values;
    }
    return {};
}

} // namespace

X11Window ReadX11Window(const VirtualDisplay& display, const std::string& window)
{
    X11Window w;
    const Environment env = display.With(CurrentEnvironment());
    const CommandResult info = RunCommand({"xwininfo", "-id", window}, env);
    const CommandResult props = RunCommand(
        {"xprop", "-id", window, "_NET_FRAME_EXTENTS", "WM_CLASS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_STATE"}, env);
    // Either command can fail, for instance when the window has closed in between. The result then
    // goes back without read being set, so callers should test read before using the numbers.
    if (info.exitCode != 0 || props.exitCode != 0)
        return w;
    w.clientX = Field(info.output, "Absolute upper-left X");
    w.clientY = Field(info.output, "Absolute upper-left Y");
    w.clientWidth = Field(info.output, "Width");
    w.clientHeight = Field(info.output, "Height");
    const std::vector<std::string> extents = Values(props.output, "_NET_FRAME_EXTENTS");
    // The property lists left, right, top and bottom in that order: "1, 1, 20, 5" means a title
    // bar side of 20. Without exactly four values the frame fields keep their defaults.
    if (extents.size() == 4) {
        w.frameLeft = std::stoi(extents[0]);
        w.frameRight = std::stoi(extents[1]);
        w.frameTop = std::stoi(extents[2]);
        w.frameBottom = std::stoi(extents[3]);
    }
    w.wmClass = Values(props.output, "WM_CLASS");
    w.allowedActions = Values(props.output, "_NET_WM_ALLOWED_ACTIONS");
    w.states = Values(props.output, "_NET_WM_STATE");
    w.read = true;
    return w;
}

} // namespace tonolad::servers
