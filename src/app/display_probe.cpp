/*
 * Works out which displays to ask from the platform list and the environment's values, then asks
 * them in turn on a detached thread. The thread ends by writing one byte to a pipe, which Await
 * polls together with the signal descriptor until the deadline. Probe and thread share one State:
 * the targets are set before the thread starts and only read afterwards, and the atomic index
 * tells Await which one is being asked.
 */
#include "display_probe.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>

#include "display_check.h"

namespace tonolad::app {
namespace {

bool Set(const char* value)
{
    return value != nullptr && *value != '\0';
}

constexpr char kAccepted = 'A';
constexpr char kUnknown = 'U';

} // namespace

struct DisplayProbe::State {
    std::vector<DisplayTarget> targets;
    std::atomic<size_t> asking{0}; // the target being asked
    int pipe[2] = {-1, -1};        // the verdict's one byte

    // Runs once the probe and the thread have both let go of the State, so a late verdict still
    // finds the read end open and raises no SIGPIPE.
    ~State()
    {
        for (int fd : pipe)
            if (fd >= 0)
                ::close(fd);
    }

    void Tell(char verdict) const
    {
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], &verdict, 1);
    }

    void Ask();
};

std::vector<DisplayTarget> DisplaysToTry(const std::string& platform, const char* display, const char* waylandDisplay,
                                         const char* sessionType, const char* waylandSocket)
{
    if (!PlatformNeedsDisplay(platform))
        return {};
    std::string list = platform;
    if (list.empty())
        list = Set(waylandDisplay) || (Set(sessionType) && std::string(sessionType) == "wayland") ? "wayland;xcb" : "xcb";
    std::vector<DisplayTarget> targets;
    size_t begin = 0;
    // With <= an empty last piece is still read, and matches nothing. From " xcb:a=1;wayland-egl"
    // the names come out as "xcb" and "wayland-egl".
    while (begin <= list.size()) {
        size_t end = list.find(';', begin);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(begin, end - begin);
        name = name.substr(0, name.find(':')); // "xcb:option=value"
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name == "xcb") {
            if (Set(display))
                targets.push_back({DisplayTarget::Kind::X11, display});
        } else if (name.rfind("wayland", 0) == 0) {
            // A socket handed over by whoever started us is the toolkit's to take.
            targets.push_back({DisplayTarget::Kind::Wayland,
                               Set(waylandSocket) ? std::string() : Set(waylandDisplay) ? waylandDisplay : "wayland-0"});
        }
        begin = end + 1;
    }
    return targets;
}

void DisplayProbe::State::Ask()
{
    for (size_t i = 0; i < targets.size(); ++i) {
        asking.store(i);
        DisplayConnection connection;
        const std::optional<Reached> reached = connection.Connect(targets[i]);
        // Ends as Unknown without asking the rest: Qt may take this display, so a later one's
        // answer would prove nothing.
        if (!reached)
            break;
        if (*reached == Reached::Nobody)
            continue; // Qt goes on to the next, or fails at once
        Tell(connection.LetIn() ? kAccepted : kUnknown);
        return;
    }
    Tell(kUnknown);
}

DisplayProbe::DisplayProbe(std::vector<DisplayTarget> targets) : state_(std::make_shared<State>())
{
    state_->targets = std::move(targets);
    if (::pipe2(state_->pipe, O_CLOEXEC) != 0) {
        // Await sees the -1 and returns Unknown without waiting.
        state_->pipe[0] = state_->pipe[1] = -1;
        return;
    }
    try {
        std::thread([state = state_] {
            // The termination signals are the main thread's to see.
            sigset_t signals;
            sigemptyset(&signals);
            for (int s : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&signals, s);
            pthread_sigmask(SIG_BLOCK, &signals, nullptr);
            state->Ask();
        }).detach();
    } catch (const std::system_error&) {
        // No thread will write, so the byte is written here; otherwise Await would run to the
        // deadline and report Silent.
        state_->Tell(kUnknown);
    }
}

DisplayProbe::~DisplayProbe() = default;

// Good for one call: it takes the verdict's byte out of the pipe, and a second call would find
// none.
DisplayVerdict DisplayProbe::Await(std::chrono::steady_clock::time_point deadline, int signalFd)
{
    DisplayVerdict verdict;
    if (state_->pipe[0] < 0)
        return verdict;
    pollfd fds[2] = {{state_->pipe[0], POLLIN, 0}, {signalFd, POLLIN, 0}};
    const nfds_t count = signalFd >= 0 ? 2 : 1;
    for (;;) {
        // Read again each round, so that Silent names the display being asked when the deadline
        // passed.
        verdict.target = state_->targets.empty() ? DisplayTarget{} : state_->targets[state_->asking.load()];
        // Rounded up: 0.4 ms left waits 1 ms, where truncation would give 0 and report Silent
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            verdict.answer = DisplayAnswer::Silent;
            return verdict;
        }
        const int ready = ::poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return verdict;
        // Looked at before the verdict, so a signal wins when both are ready; its byte stays
        // unread.
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            verdict.answer = DisplayAnswer::Signal;
            return verdict;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char byte = kUnknown;
            if (::read(state_->pipe[0], &byte, 1) == 1 && byte == kAccepted)
                verdict.answer = DisplayAnswer::Accepted;
            return verdict;
        }
    }
}

std::string SilentDisplayLine(const DisplayTarget& target)
{
    return target.kind == DisplayTarget::Kind::X11 ? NoDisplayLine(target.name.c_str(), nullptr)
                                                   : NoDisplayLine(nullptr, target.name.c_str());
}

} // namespace tonolad::app
