#include "headless/termination_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace tonolad::headless {
namespace {

sigset_t Signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The longest a single wait asks for; a longer time is waited in pieces.
constexpr double kLongestWait = 3600.0;

} // namespace

void BlockTerminationSignals()
{
    const sigset_t set = Signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreStraySignals()
{
    for (int signal : {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM})
        ::signal(signal, SIG_IGN);
}

bool TerminationSignalPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) != 0)
        return false;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&pending, signal) == 1)
            return true;
    return false;
}

int WaitForSignal(const std::optional<std::chrono::steady_clock::time_point>& deadline, int notice)
{
    const sigset_t set = Signals();
    // Reads the signals that are blocked and pending, for this thread or the
    // process, as data.
    const int signals = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{signals};
    for (;;) {
        if (signals < 0) {
            // No descriptor to be had: the signals are still taken, if only
            // by looking a few times a second.
            timespec none{};
            const int signal = ::sigtimedwait(&set, nullptr, &none);
            if (signal > 0)
                return signal;
        } else {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                return static_cast<int>(info.ssi_signo);
        }
        double left = kLongestWait;
        if (deadline) {
            left = std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return kTimeUp;
            left = std::min(left, kLongestWait);
        }
        if (signals < 0)
            left = std::min(left, 0.2);
        pollfd watched[2] = {{signals, POLLIN, 0}, {notice, POLLIN, 0}};
        // Rounded up, so the time is never up before the deadline.
        const int ready = ::poll(watched, 2, static_cast<int>(std::ceil(left * 1000)));
        // A signal that came with the notice goes first, read at the top.
        if (ready > 0 && (watched[0].revents & POLLIN) == 0 && (watched[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
            return kNoticeReady;
        // Otherwise a signal to read, the time up (looked at above) or EINTR.
    }
}

} // namespace tonolad::headless
