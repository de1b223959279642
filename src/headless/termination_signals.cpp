#include "headless/termination_signals.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tonolad::headless {
namespace {

sigset_t Signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, DeviceStoppedSignal());
    return set;
}

// The longest a single wait asks for; a longer time is waited in pieces.
constexpr double kLongestWait = 3600.0;

} // namespace

int DeviceStoppedSignal()
{
    return SIGUSR1;
}

void BlockTerminationSignals()
{
    const sigset_t set = Signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool TerminationSignalPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) != 0)
        return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

int WaitForSignal(const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    const sigset_t set = Signals();
    for (;;) {
        double left = kLongestWait;
        if (deadline) {
            left = std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return 0;
            left = std::min(left, kLongestWait);
        }
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left);
        wait.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
        const int signal = ::sigtimedwait(&set, nullptr, &wait);
        if (signal > 0)
            return signal;
        // EAGAIN: this piece of the wait ran out; EINTR: another signal came.
    }
}

} // namespace tonolad::headless
