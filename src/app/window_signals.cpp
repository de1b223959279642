#include "window_signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tonolad::app {
namespace {

// A second signal ends the program at once, without saving: the first one may
// be stuck behind a box that waits for the user (the settings could not be
// written) or behind anything else that keeps the loop from running. So the
// handler itself counts, and needs no loop for the second.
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

} // namespace tonolad::app
