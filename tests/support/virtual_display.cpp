#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace tonolad::servers {

using namespace std::chrono_literals;

VirtualDisplay::~VirtualDisplay()
{
    if (server_) {
        server_->Signal(SIGCONT); // a stopped server cannot take its SIGTERM
        server_->Stop(1000ms);
    }
}

void VirtualDisplay::Pause()
{
    if (server_)
        server_->Signal(SIGSTOP);
}

void VirtualDisplay::Resume()
{
    if (server_)
        server_->Signal(SIGCONT);
}

bool VirtualDisplay::Start(std::chrono::milliseconds timeout)
{
    // Xvfb picks a free display number itself and writes it to the descriptor
    // once it accepts connections.
    int fds[2];
    // Close-on-exec keeps both ends out of other child processes; the write end is passed to Xvfb
    // by name in keepFds, under the same number as in its arguments.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    SpawnOptions options;
    options.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen_, "-nolisten", "tcp",
                    "-noreset"};
    options.keepFds = {fds[1]};
    try {
        server_ = std::make_unique<ChildProcess>(options);
    } catch (const std::exception& e) {
        close(fds[0]);
        close(fds[1]);
        error_ = e.what();
        return false;
    }
    // With the parent's copy closed, read reports end of file if Xvfb exits early, instead of
    // waiting for the whole timeout.
    close(fds[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + timeout;
    pollfd pfd{fds[0], POLLIN, 0};
    // The number may arrive in pieces, so only the newline marks it as complete. The time left is
    // worked out on each round, which keeps the total within the timeout.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report a display";
        server_.reset();
        return false;
    }
    // The text "99" and a newline become ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

// Qt programs are forced onto X11, and the Wayland variable is removed so that none connects to
// the desktop's own compositor.
Environment VirtualDisplay::With(Environment env) const
{
    SetVariable(env, "DISPLAY", display_);
    SetVariable(env, "QT_QPA_PLATFORM", "xcb");
    RemoveVariable(env, "WAYLAND_DISPLAY");
    return env;
}

CommandResult VirtualDisplay::Xdotool(const std::vector<std::string>& args, std::chrono::milliseconds timeout) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, With(CurrentEnvironment()), timeout);
}

// Asks repeatedly, because a window can appear some time after its process starts. If several
// match, the first line is taken; an empty string means none was seen in time.
std::string VirtualDisplay::WindowOf(pid_t pid, std::chrono::milliseconds timeout) const
{
    std::string window;
    WaitUntil(
        timeout,
        [&] {
            const CommandResult r = Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}, 2000ms);
            if (r.exitCode == 0 && !r.output.empty())
                window = r.output.substr(0, r.output.find('\n'));
            return !window.empty();
        },
        50ms);
    return window;
}

} // namespace tonolad::servers
