// The settings file under faults: the process killed in the middle of saving,
// a disk that fills up, other programs saving and reading at the same time, and
// files that are no settings file at all. Whatever happens, the file on disk is
// either the old or the new text, whole, and reading stays bounded. Last, the
// message each file error shows.
//
// Faults that could hang or kill the test run in a child process with a
// watchdog, so that a hang shows as a failure rather than as a stuck suite.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "settings/settings_file.h"

namespace tonolad {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tonolad-faults-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

struct Settings {
    SettingsControls controls;
    ParameterBlock block;
};

// Two clearly different states whose files differ in length and in most lines,
// so that any mix of the two is told apart from both.
Settings StateA()
{
    Settings s;
    DefaultSettings(s.controls, s.block);
    return s;
}

Settings StateB()
{
    Settings s;
    DefaultSettings(s.controls, s.block);
    s.controls.channel1.frequencyText = "12345";
    s.controls.channel2.frequencyText = "7";
    s.controls.phaseText = "-180";
    s.controls.channel1.amplitudeText = "100";
    s.controls.channel1.amplitudePercent = 100;
    s.controls.channel2.on = false;
    s.controls.frequencyStepText = "1000";
    s.block.Wave1 = 5;
    s.block.Wave2 = 2;
    s.block.AmpSweep = true;
    s.controls.sweepStartText = " 12.50";
    s.controls.sweepEndText = " 87.25";
    s.controls.sweepStepText = "  3.00";
    return s;
}

// The file a state gives, written once into a directory of its own.
std::string FileOf(Settings s)
{
    TempDir scratch;
    SaveSettings(s.controls, s.block, scratch.File("tonolad.dat"));
    return ReadBytes(scratch.File("tonolad.dat"));
}

std::string SaveError(Settings s, const std::string& path)
{
    try {
        SaveSettings(s.controls, s.block, path);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

long MaxRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---- children with a watchdog ---------------------------------------------

struct ChildResult {
    bool finished = false; // ended by itself before the bound
    int status = 0;        // as from waitpid
    std::string output;    // what the child wrote to its pipe
    double seconds = 0;
};

// Runs body(fd) in a child process that writes its findings to fd; kills it
// after `bound`. The body must not return into the test framework: it runs
// to _exit.
ChildResult RunChild(const std::function<int(int)>& body, std::chrono::milliseconds bound)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipeFds[0]);
        int code = 0;
        try {
            code = body(pipeFds[1]);
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    ChildResult r;
    char buffer[4096];
    for (;;) {
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            r.output.append(buffer, static_cast<size_t>(n));
        const pid_t done = ::waitpid(pid, &r.status, WNOHANG);
        if (done == pid) {
            r.finished = true;
            break;
        }
        if (Clock::now() - start > bound) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &r.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        r.output.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

void WriteAllTo(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// ---- power cut -------------------------------------------------------------

// A child saves the two states in turn, as fast as it can, and is killed at a
// random moment; the file must then hold one of the two texts, whole. A kill
// between the temporary file and the rename may leave that temporary behind,
// but never touches the settings file itself.
TEST(SettingsFaults, KilledInTheMiddleOfSavingLeavesTheOldOrTheNewFileWhole)
{
    const std::string a = FileOf(StateA());
    const std::string b = FileOf(StateB());
    ASSERT_NE(a.size(), b.size());

    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    WriteBytes(path, a);

    // How long one save takes here sets the range of the kill moments.
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
        Settings s = i % 2 ? StateA() : StateB();
        SaveSettings(s.controls, s.block, dir.File("timing.dat"));
    }
    const auto perSave = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0) / 20;
    fs::remove(dir.File("timing.dat"));

    std::mt19937 random(20261216);
    std::uniform_int_distribution<long> moment(0, std::max<long>(200, 2 * perSave.count()));
    int sawA = 0, sawB = 0;
    constexpr int kRounds = 150;
    for (int round = 0; round < kRounds; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(started[0]);
            for (unsigned i = 0;; ++i) {
                Settings s = i % 2 ? StateA() : StateB();
                if (i == 1) // saving is under way: the kill may come from now on
                    (void)!::write(started[1], "s", 1);
                try {
                    SaveSettings(s.controls, s.block, path);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        ::close(started[1]);
        char byte = 0;
        ASSERT_EQ(::read(started[0], &byte, 1), 1) << "the saving child did not get going";
        ::close(started[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;

        const std::string now = ReadBytes(path);
        if (now == a)
            ++sawA;
        else if (now == b)
            ++sawB;
        else
            FAIL() << "after kill " << round << " the file holds neither text (" << now.size()
                   << " bytes):\n" << now;
    }
    // The file reads back cleanly after all that.
    SettingsControls controls;
    ParameterBlock block;
    const LoadOutcome outcome = LoadSettings(controls, block, path);
    EXPECT_TRUE(outcome.fileRead);
    EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;

    // Nothing but the file and, at most one per kill, temporaries beside it.
    int strays = 0;
    for (const std::string& name : dir.Names()) {
        if (name == "tonolad.dat")
            continue;
        EXPECT_EQ(name.rfind("tonolad.dat.tmp-", 0), 0u) << name;
        ++strays;
    }
    EXPECT_LE(strays, kRounds);
    std::printf("one save takes %lld us; %d kills left the old text, %d the new one, %d temporaries left\n",
                static_cast<long long>(perSave.count()), sawA, sawB, strays);

    // The next good save clears what the killed saves left behind, but not the
    // temporary file of a save that may still be running in a live process.
    const std::string live = "tonolad.dat.tmp-1-0";
    WriteBytes(dir.File(live), "half");
    Settings s = StateA();
    SaveSettings(s.controls, s.block, path);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"tonolad.dat", live}));
    EXPECT_EQ(ReadBytes(path), a);
}

// Two programs closing at the same moment, and a third starting: every read
// finds one of the two files whole.
TEST(SettingsFaults, ConcurrentSaversNeverLetAReaderSeeAHalfFile)
{
    const Settings stateA = StateA();
    const Settings stateB = StateB();
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    WriteBytes(path, FileOf(stateA));

    auto saver = [&](const Settings& state) {
        return [&state, &path](int) {
            const auto end = Clock::now() + std::chrono::milliseconds(1500);
            while (Clock::now() < end) {
                Settings s = state;
                try {
                    SaveSettings(s.controls, s.block, path);
                } catch (...) {
                    return 3;
                }
            }
            return 0;
        };
    };
    pid_t children[2];
    const std::function<int(int)> bodies[2] = {saver(stateA), saver(stateB)};
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0)
            ::_exit(bodies[i](-1));
    }

    int loads = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        SettingsControls controls;
        ParameterBlock block;
        const LoadOutcome outcome = LoadSettings(controls, block, path);
        ++loads;
        ASSERT_TRUE(outcome.fileRead);
        ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
        const bool isA = controls.channel1.frequencyText == stateA.controls.channel1.frequencyText && block.Wave1 == stateA.block.Wave1 &&
                         block.AmpSweep == stateA.block.AmpSweep;
        const bool isB = controls.channel1.frequencyText == stateB.controls.channel1.frequencyText && block.Wave1 == stateB.block.Wave1 &&
                         block.AmpSweep == stateB.block.AmpSweep &&
                         block.SweepAmpFrom == 12.5 && block.SweepAmpTo == 87.25;
        ASSERT_TRUE(isA || isB) << "load " << loads << " found a mix: frequency 1 " << controls.channel1.frequencyText << ", Wave1 "
                                << block.Wave1;
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saver failed, status " << status;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"tonolad.dat"});
    std::printf("%d loads during the concurrent saves, all whole\n", loads);
}

// ---- full disk ---------------------------------------------------------------

// The write stops after every possible number of bytes in turn (a file size
// limit, with SIGXFSZ ignored, makes write() fail with EFBIG there).
TEST(SettingsFaults, WriteFailingAfterAnyNumberOfBytesKeepsTheOldFile)
{
    const std::string a = FileOf(StateA());
    const std::string b = FileOf(StateB());
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    WriteBytes(path, a);

    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    std::vector<std::string> errors;
    for (rlim_t limit = 0; limit < b.size(); ++limit) {
        rlimit lowered = old;
        lowered.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        errors.push_back(SaveError(StateB(), path));
        ::setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_EQ(ReadBytes(path), a) << "after a write cut at " << limit << " bytes";
        ASSERT_EQ(dir.Names(), std::vector<std::string>{"tonolad.dat"}) << "cut at " << limit;
    }
    ::sigaction(SIGXFSZ, &saved, nullptr);
    for (size_t limit = 0; limit < errors.size(); ++limit)
        EXPECT_EQ(errors[limit], "I/O error " + std::to_string(EFBIG)) << "cut at " << limit;

    // With room again the next close saves.
    EXPECT_EQ(SaveError(StateB(), path), "");
    EXPECT_EQ(ReadBytes(path), b);
}

// A real full file system: a small tmpfs in a mount namespace of the child's
// own (so nothing stays mounted whatever happens), filled up first with data or
// with files. Skipped where mounting is not allowed.
TEST(SettingsFaults, FullFileSystemKeepsTheOldFileAndTheNextSaveWorks)
{
    const std::string a = FileOf(StateA());
    const std::string b = FileOf(StateB());
    TempDir dir;
    const std::string mountPoint = dir.File("disk");
    fs::create_directory(mountPoint);

    for (const bool inodes : {false, true}) {
        SCOPED_TRACE(inodes ? "no inodes left" : "no blocks left");
        const ChildResult r = RunChild(
            [&](int fd) {
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tonolad-test", mountPoint.c_str(), "tmpfs", 0,
                            inodes ? "size=1m,nr_inodes=8" : "size=64k") != 0) {
                    WriteAllTo(fd, "skip:" + std::string(std::strerror(errno)));
                    return 0;
                }
                const std::string path = mountPoint + "/tonolad.dat";
                WriteBytes(path, a);
                // Fill the rest.
                for (int i = 0;; ++i) {
                    const std::string filler = mountPoint + "/filler" + std::to_string(i);
                    const int f = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    if (f < 0)
                        break;
                    const std::string block(4096, 'f');
                    bool full = false;
                    for (int k = 0; k < (inodes ? 0 : 1000) && !full; ++k)
                        full = ::write(f, block.data(), block.size()) != static_cast<ssize_t>(block.size());
                    ::close(f);
                    if (full && !inodes)
                        break;
                }
                const std::string error = SaveError(StateB(), path);
                const bool oldWhole = ReadBytes(path) == a;
                bool strays = false;
                for (const auto& entry : fs::directory_iterator(mountPoint))
                    strays |= entry.path().filename().string().rfind("tonolad.dat.tmp", 0) == 0;
                // Room again: the next save succeeds.
                for (int i = 0; fs::remove(mountPoint + "/filler" + std::to_string(i)); ++i) {
                }
                const std::string retry = SaveError(StateB(), path);
                const bool newWhole = ReadBytes(path) == b;
                WriteAllTo(fd, error + "|" + (oldWhole ? "old whole" : "old damaged") + "|" +
                                   (strays ? "temporary left" : "clean") + "|" + retry + "|" +
                                   (newWhole ? "new whole" : "new damaged"));
                return 0;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(r.finished) << "the child hung";
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "child status " << r.status;
        if (r.output.rfind("skip:", 0) == 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << r.output.substr(5);
        EXPECT_EQ(r.output, "I/O error " + std::to_string(ENOSPC) + "|old whole|clean||new whole");
    }
}

// ---- files that are no settings file -------------------------------------------

struct HostileFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool regular; // read as a file (true) or refused when opened (false)
};

void PrintTo(const HostileFile& f, std::ostream* os)
{
    *os << f.name;
}

void Sparse(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        throw std::runtime_error("cannot make a sparse file");
    ::close(fd);
}

class SettingsHostileFile : public ::testing::TestWithParam<HostileFile> {};

// The read ends, in bounded memory, with the defaults or some loaded values and
// either no message or a file or conversion message. Time is only bounded
// loosely (60 s, against a hang): a cold read of a gigabyte takes seconds here,
// more in sanitizer builds on a busy machine. The times are printed.
TEST_P(SettingsHostileFile, ReadStaysBoundedInTimeAndMemory)
{
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    GetParam().make(path);

    const ChildResult r = RunChild(
        [&](int fd) {
            const long before = MaxRssKb();
            SettingsControls controls;
            ParameterBlock block;
            const LoadOutcome outcome = LoadSettings(controls, block, path);
            const long grown = MaxRssKb() - before;
            WriteAllTo(fd, std::to_string(grown) + "|" + (outcome.fileRead ? "read" : "refused") + "|" +
                               outcome.error.value_or("") + "|" + std::to_string(controls.channel1.frequencyText.size()));
            return 0;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(r.finished) << "LoadSettings did not return within 60 s";
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "child status " << r.status;

    const size_t p1 = r.output.find('|');
    const size_t p2 = r.output.find('|', p1 + 1);
    const size_t p3 = r.output.rfind('|');
    ASSERT_TRUE(p1 != std::string::npos && p2 != std::string::npos && p3 > p2) << r.output;
    const long grownKb = std::stol(r.output.substr(0, p1));
    const std::string read = r.output.substr(p1 + 1, p2 - p1 - 1);
    const std::string message = r.output.substr(p2 + 1, p3 - p2 - 1);
    const size_t edit1Bytes = std::stoul(r.output.substr(p3 + 1));

    EXPECT_LT(grownKb, 64 * 1024) << "kB of peak memory added by the load";
    EXPECT_EQ(read, GetParam().regular ? "read" : "refused");
    EXPECT_LE(edit1Bytes, 64u * 4);
    // A conversion message quotes the line; a NUL in the line ends the message
    // there (it travels as a C string), leaving only its start.
    const bool conversion = !message.empty() && message.front() == '\'' &&
                            (message.find("' is not a valid integer value") == message.size() - 30 ||
                             message.size() <= 65);
    const bool known = message.empty() || message == "File access denied" ||
                       message.rfind("I/O error ", 0) == 0 || conversion;
    EXPECT_TRUE(known) << message;
    std::printf("%s: %.2f s, peak memory +%ld kB, message \"%s\"\n", GetParam().name, r.seconds, grownKb,
                message.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SettingsHostileFile,
    ::testing::Values(
        HostileFile{"Directory", [](const std::string& p) { fs::create_directory(p); }, false},
        HostileFile{"SymlinkLoop",
                    [](const std::string& p) {
                        fs::create_symlink(fs::path(p).filename().string() + ".b", p);
                        fs::create_symlink(fs::path(p).filename(), p + ".b");
                    },
                    false},
        HostileFile{"EndlessDevice", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, false},
        HostileFile{"FifoWithoutWriter", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
        HostileFile{"SparseGigabyte", [](const std::string& p) { Sparse(p, off_t{1} << 30); }, true},
        HostileFile{"HundredMegabytesWithoutLineEnds",
                    [](const std::string& p) {
                        std::ofstream out(p, std::ios::binary);
                        const std::string chunk(1 << 20, '7');
                        for (int i = 0; i < 100; ++i)
                            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                    },
                    true},
        HostileFile{"HundredThousandLongLines",
                    [](const std::string& p) {
                        std::ofstream out(p, std::ios::binary);
                        const std::string line = std::string(1000, '9') + "\r\n";
                        for (int i = 0; i < 100000; ++i)
                            out.write(line.data(), static_cast<std::streamsize>(line.size()));
                    },
                    true}),
    [](const ::testing::TestParamInfo<HostileFile>& info) { return info.param.name; });

// The message the user reads for each file error, on loading and saving alike.
TEST(SettingsFileErrors, MessagesByErrno)
{
    const std::pair<int, std::string> cases[] = {
        {ENOENT, "File not found"},      {ENAMETOOLONG, "Invalid filename"},
        {EINVAL, "Invalid filename"},    {ENOTDIR, "Invalid filename"},
        {EMFILE, "Too many open files"}, {ENFILE, "Too many open files"},
        {EACCES, "File access denied"},  {EPERM, "File access denied"},
        {EROFS, "File access denied"},   {EISDIR, "File access denied"},
        {ENOSPC, "I/O error 28"},        {EIO, "I/O error 5"},
        {ELOOP, "I/O error 40"},
    };
    for (const auto& [err, message] : cases)
        EXPECT_EQ(FileErrorMessage(err), message) << "errno " << err;
}

} // namespace
} // namespace tonolad
