#pragma once
// Child processes for the tests and benchmarks that run sound servers, players
// and X tools: started with an environment of their own, and never outliving
// the process that started them, whatever way it ends.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tonolad::servers {

// The environment as "NAME=value" entries.
using Environment = std::vector<std::string>;

// The calling process's environment.
Environment CurrentEnvironment();
// Sets or replaces NAME in env.
void SetVariable(Environment& env, const std::string& name, const std::string& value);
void RemoveVariable(Environment& env, const std::string& name);
// The value of NAME in env; empty when missing.
std::string Variable(const Environment& env, const std::string& name);

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is looked up in PATH
    Environment env;               // empty: the caller's
    std::string workDir;           // empty: the caller's
    // Where standard output and error go: a file (appended to), or /dev/null
    // when empty. captureStdout gives the parent a pipe instead.
    std::string stdoutPath;
    std::string stderrPath;
    bool captureStdout = false;
    bool pipeStdin = false;
    // Standard input, output and error are the caller's (the three above are
    // then ignored), and the child stays in the caller's process group, so
    // that it can use the terminal.
    bool inheritStdio = false;
    // Kept open in the child under the same number (e.g. Xvfb's -displayfd).
    std::vector<int> keepFds;
    // Processors the child may run on; empty: those of the caller.
    std::vector<int> cpus;
};

class ChildProcess {
public:
    // Starts the program; raises std::runtime_error when fork or exec fails
    // (an exec failure is reported by the child through a pipe, so it is seen here).
    //
    // The child gets SIGKILL when the thread that started it ends (the kernel's
    // parent-death signal), so a test that crashes or is killed on a timeout
    // takes its servers with it. Start children from a thread that lives as long
    // as they must (the main thread).
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess(); // SIGKILL and reaping, if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    const std::string& Name() const { return name_; }
    int StdoutFd() const { return stdoutFd_; }
    int StdinFd() const { return stdinFd_; }
    void CloseStdin();
    // Closes the reading end of captured standard output: nobody reads the
    // child's output any more (as in `program | true`).
    void CloseStdout();

    // Not yet reaped; reaps it when it has ended.
    bool Running();
    bool Signal(int signal) const;
    // Waits for the end; the wait status, or nothing when the time ran out.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    // SIGTERM, a grace period, then SIGKILL; returns the wait status.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // SIGKILL at once and reaped.
    void Kill();
    // The wait status once reaped.
    std::optional<int> Status() const { return status_; }

private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    std::string name_;
    int stdoutFd_ = -1;
    int stdinFd_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end with the given environment and returns its exit
// code and standard output; -1 when it did not end normally within the timeout
// (it is killed then).
struct CommandResult {
    int exitCode = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv, const Environment& env,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Polls pred every few milliseconds until it holds or the time runs out.
template <class Pred>
bool WaitUntil(std::chrono::milliseconds timeout, Pred pred,
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

// A description of a wait status: "exit 0", "signal 9".
std::string DescribeStatus(int status);

} // namespace tonolad::servers

#include <thread>

template <class Pred>
bool tonolad::servers::WaitUntil(std::chrono::milliseconds timeout, Pred pred, std::chrono::milliseconds step)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);
    }
}
