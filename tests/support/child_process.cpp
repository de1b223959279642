/*
 * Starts programs with a chosen environment, CPU set and descriptors, and waits for, signals and
 * ends them. The constructor forks, prepares the child and learns over a close-on-exec pipe
 * whether a step up to exec failed, which it turns into an exception. After that status_ is the
 * state everything shares: Reap fills it once, and the other methods consult it so that a
 * collected pid is not signalled or waited for again. RunCommand builds on this to gather a
 * command's output within a time limit, and the environment helpers edit the NAME=value lists a
 * child is given.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tonolad::servers {

Environment CurrentEnvironment()
{
    Environment env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        env.emplace_back(*e);
    return env;
}

namespace {
// The "=" must follow the name directly: for "PATH", "PATH=/bin" fits and "PATHS=x" does not. The
// size test keeps that index inside the entry.
bool HasName(const std::string& entry, const std::string& name)
{
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}
} // namespace

void SetVariable(Environment& env, const std::string& name, const std::string& value)
{
    // Removing first leaves one entry for the name, however many there were; it moves to the end
    // of the list.
    RemoveVariable(env, name);
    env.push_back(name + "=" + value);
}

void RemoveVariable(Environment& env, const std::string& name)
{
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return HasName(e, name); }),
              env.end());
}

// A variable that is missing and one that is set to nothing both give an empty string.
std::string Variable(const Environment& env, const std::string& name)
{
    for (const std::string& e : env)
        if (HasName(e, name))
            return e.substr(name.size() + 1);
    return {};
}

namespace {

// An empty path discards the output. A file is appended to, so earlier contents stay and two
// writers do not overwrite each other.
int OpenOutput(const std::string& path)
{
    const int fd = path.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                : open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + (path.empty() ? std::string("/dev/null") : path) + ": " +
                                 std::strerror(errno));
    return fd;
}

// Between fork and exec only async-signal-safe calls: everything is prepared
// before the fork, and an error is written to the report pipe as errno.
[[noreturn]] void ChildFail(int reportFd, int err)
{
    [[maybe_unused]] ssize_t n = write(reportFd, &err, sizeof err);
    // Not exit(): that would run the handlers and flush the stdio buffers the child copied from
    // the test.
    _exit(127);
}

// With keep {5, 8} it closes 3 to 4, then 6 to 7, then 9 and up. A duplicate closes nothing
// further.
void CloseOthers(const std::vector<int>& keep)
{
    // keep is sorted; everything from 3 up that is not kept is closed.
    unsigned from = 3;
    for (int fd : keep) {
        if (fd < 3)
            continue;
        if (static_cast<unsigned>(fd) > from)
            close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0u, 0);
}

} // namespace

// Blocks until the child has reached exec or ended. When it throws, no child and no descriptor
// opened here is left.
ChildProcess::ChildProcess(const SpawnOptions& options)
{
    if (options.argv.empty())
        throw std::runtime_error("no program to start");
    name_ = options.argv.front();

    std::vector<char*> argv;
    for (const std::string& a : options.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An empty list means this process's environment, not an empty one. The local copy has to live
    // until exec, because envp only points into it.
    const Environment env = options.env.empty() ? CurrentEnvironment() : options.env;
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int cpu : options.cpus)
        CPU_SET(cpu, &cpus);

    const bool inherit = options.inheritStdio;
    const int outFd = options.captureStdout || inherit ? -1 : OpenOutput(options.stdoutPath);
    const int errFd = inherit ? -1 : OpenOutput(options.stderrPath);
    int outPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    int report[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {outFd, errFd, outPipe[0], outPipe[1], inPipe[0], inPipe[1], report[0], report[1]})
            if (fd >= 0)
                close(fd);
    };
    const bool capture = options.captureStdout && !inherit;
    const bool pipeIn = options.pipeStdin && !inherit;
    if ((capture && pipe2(outPipe, O_CLOEXEC) != 0) || (pipeIn && pipe2(inPipe, O_CLOEXEC) != 0) ||
        pipe2(report, O_CLOEXEC) != 0) {
        // Saved first, because the close calls in closeAll may change errno.
        const int err = errno;
        closeAll();
        throw std::runtime_error(std::string("pipe: ") + std::strerror(err));
    }
    std::vector<int> keep = options.keepFds;
    std::sort(keep.begin(), keep.end());
    // Taken before the fork for the child to compare with its getppid().
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        closeAll();
        throw std::runtime_error(std::string("fork: ") + std::strerror(err));
    }
    if (pid == 0) {
        // Its own process group, so that a terminal's Ctrl+C reaches only the
        // test, which then ends its children in order.
        if (!inherit)
            setpgid(0, 0);
        // The setting outlasts exec, so the program is killed when the thread that started it
        // ends. It does nothing about a parent that ended before this call, hence the check after
        // it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            ChildFail(report[1], errno);
        if (getppid() != parent) // the parent was already gone
            _exit(127);
        // A blocked signal or an ignored SIGPIPE would be inherited through exec and change how
        // the program behaves.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (!options.cpus.empty() && sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            ChildFail(report[1], errno);
        if (!inherit) {
            const int devNull = open("/dev/null", O_RDONLY);
            // dup2 leaves close-on-exec off on the new number, so 0, 1 and 2 survive exec although
            // their sources do not.
            if (dup2(pipeIn ? inPipe[0] : devNull, 0) < 0 || dup2(capture ? outPipe[1] : outFd, 1) < 0 ||
                dup2(errFd, 2) < 0)
                ChildFail(report[1], errno);
        }
        for (int fd : keep) // the same number in the child, without close-on-exec
            if (fd > 2 && fcntl(fd, F_SETFD, 0) != 0)
                ChildFail(report[1], errno);
        // The report pipe must stay open past CloseOthers to carry a failure of chdir or exec; a
        // successful exec then closes it.
        std::vector<int> keepAndReport = keep;
        keepAndReport.push_back(report[1]);
        std::sort(keepAndReport.begin(), keepAndReport.end());
        CloseOthers(keepAndReport);
        // The output files were opened before this, so their relative paths start from the test's
        // directory, whereas a relative program path containing a slash starts from workDir.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
            ChildFail(report[1], errno);
        // The search for the program uses the PATH of this process, not the one in envp.
        execvpe(argv[0], argv.data(), envp.data());
        ChildFail(report[1], errno);
    }

    pid_ = pid;
    // With a write end still open here, the read below would not see end of file after a
    // successful exec.
    close(report[1]);
    report[1] = -1;
    int childErr = 0;
    ssize_t n;
    do {
        // Gives 0 when exec closed the pipe, or the size of an int when the child sent its errno.
        n = read(report[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    report[0] = -1;
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    if (capture) {
        // Otherwise a reader of the child's output would wait for an end of file that does not
        // come.
        close(outPipe[1]);
        // Room for seconds of sound: a recorder whose reader falls behind on a
        // busy machine would otherwise block on the pipe and miss the server's
        // cycles, and the gap would be the recording's, not the player's.
        fcntl(outPipe[0], F_SETPIPE_SZ, 1 << 20);
        stdoutFd_ = outPipe[0];
    }
    if (pipeIn) {
        close(inPipe[0]);
        stdinFd_ = inPipe[1];
    }
    if (n > 0) {
        // The destructor does not run for an object whose constructor throws, so the child is
        // collected and the descriptors are closed by hand.
        Reap(true);
        if (stdoutFd_ >= 0)
            close(stdoutFd_);
        if (stdinFd_ >= 0)
            close(stdinFd_);
        stdoutFd_ = stdinFd_ = -1;
        throw std::runtime_error("cannot start " + name_ + ": " + std::strerror(childErr));
    }
}

// Ends the child at once; call Stop first to give it time to finish.
ChildProcess::~ChildProcess()
{
    Kill();
    CloseStdout();
    CloseStdin();
}

void ChildProcess::CloseStdout()
{
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
    stdoutFd_ = -1;
}

void ChildProcess::CloseStdin()
{
    if (stdinFd_ >= 0)
        close(stdinFd_);
    stdinFd_ = -1;
}

// True once the wait status is known. It is kept because waitpid hands it out only once, and the
// system may then give the pid to another process.
bool ChildProcess::Reap(bool block)
{
    if (status_)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = status;
        return true;
    }
    return false;
}

bool ChildProcess::Running()
{
    return pid_ > 0 && !Reap(false);
}

// A child that has ended but is not yet reaped still holds its pid, so the signal cannot reach a
// stranger.
bool ChildProcess::Signal(int signal) const
{
    return pid_ > 0 && !status_ && kill(pid_, signal) == 0;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout)
{
    // Running reaps as it checks, so status_ is filled by the time the condition holds. An empty
    // result means the child had not been seen to end.
    WaitUntil(timeout, [&] { return !Running(); }, std::chrono::milliseconds(2));
    return status_;
}

// Returns the raw wait status, which DescribeStatus can put into words, not an exit code; -1 when
// there is none.
int ChildProcess::Stop(std::chrono::milliseconds grace)
{
    if (Running()) {
        Signal(SIGCONT); // a stopped process would not see the SIGTERM
        Signal(SIGTERM);
        if (!WaitFor(grace))
            Kill();
    }
    return status_.value_or(-1);
}

void ChildProcess::Kill()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait has no timeout.
        Reap(true);
    }
}

CommandResult RunCommand(const std::vector<std::string>& argv, const Environment& env, std::chrono::milliseconds timeout)
{
    SpawnOptions options;
    options.argv = argv;
    options.env = env;
    options.captureStdout = true;
    ChildProcess child(options);
    CommandResult result;
    const int fd = child.StdoutFd();
    // A blocking read would hold the loop past the deadline while the command is silent.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A program can close its output and run on, so end of file alone does not mean there is a
        // status to read.
        if (n == 0 && !child.Running())
            break;
        if (std::chrono::steady_clock::now() >= end) {
            child.Kill();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int status = child.Status().value_or(-1);
    // A command ended by a signal gives -1, as does a missing status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// On Linux 256 gives "exit 1", 9 gives "signal 9", and the -1 of Stop gives "status -1".
std::string DescribeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace tonolad::servers
