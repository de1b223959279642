#include "window_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>

namespace tonolad::app {
namespace {

// A second signal ends the program at once, without saving: the first one may
// be stuck behind anything that keeps the loop from running or the close from
// ending (a save into a file system that does not answer). So the handler
// itself counts, and needs no loop for the second.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted inside a signal handler");

extern "C" void OnTerminationSignal(int signalNumber)
{
    if (g_signalsSeen.fetch_add(1) > 0) {
        // The three signals are blocked while this runs: the raised one is taken,
        // with the default action, as soon as the handler returns.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// How long a signal may wait unread before the start-up is cut short: the
// end comes within a second of the signal.
constexpr auto kUnreadSignal = std::chrono::milliseconds(800);
// Becomes readable once the window reads the signals.
int g_windowReads = -1;

bool Readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

void WatchStartUp(int signalFd, int windowReads)
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kTerminationSignals)
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {windowReads, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            return;
        if ((fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // Looked at again in short steps: the pipe stays readable until the
        // window reads it.
        const auto deadline = std::chrono::steady_clock::now() + kUnreadSignal;
        while (Readable(signalFd, 0)) {
            if (std::chrono::steady_clock::now() >= deadline)
                ::_exit(0);
            if (Readable(windowReads, 20))
                return;
        }
        return; // read by the window, which ends the program from here
    }
}

} // namespace

int CatchTerminationSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kTerminationSignals)
        sigaction(signal, &action, nullptr);
    return g_signalPipe[0];
}

void EndStartUpOnUnreadSignals(int signalFd)
{
    if (signalFd < 0 || g_windowReads >= 0)
        return;
    g_windowReads = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_windowReads < 0)
        return;
    try {
        std::thread(WatchStartUp, signalFd, g_windowReads).detach();
    } catch (const std::system_error&) {
    }
}

void WindowReadsTheSignals()
{
    if (g_windowReads >= 0)
        ::eventfd_write(g_windowReads, 1);
}

} // namespace tonolad::app
