/*
 * Sets up a private desktop for accessibility tests: a virtual X display, a session D-Bus, the
 * AT-SPI bus and a window manager, with their files in one temporary directory. Start brings them
 * up in that order, as the accessibility bus needs both the display and the session bus's address,
 * and then points this process's own environment at them. The first step that fails ends the start
 * and leaves its reason in error_. Programs under test join through ProgramEnvironment and get
 * input through Keys and Type. SharedSession keeps one session, or its failure, for the whole
 * process.
 */
#include "support/access_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/accessible_tree.h"

namespace tonolad::access {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using servers::ChildProcess;
using servers::CommandResult;
using servers::Environment;
using servers::RunCommand;
using servers::SetVariable;
using servers::SpawnOptions;
using servers::WaitUntil;

namespace {

// A session bus that activates nothing: the accessibility bus is started by
// hand below, and no desktop service (portals, dconf) is to come up.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@PATH@</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// An empty TMPDIR counts as unset, and /tmp is used. The empty string returned on failure is what
// Start and the destructor test for.
std::string MakeDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tonolad-access-XXXXXX";
    // mkdtemp writes over the six X's in place, so it needs the string's own buffer; pattern then
    // holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

// Ends a process and whatever it started in its process group (the
// accessibility bus launcher's bus and registry). The leader is reaped only
// at the end, so the group's number stays ours until then.
void StopGroup(std::unique_ptr<ChildProcess>& process)
{
    if (!process)
        return;
    // A negative number makes kill signal the whole process group, not just its leader.
    const pid_t group = process->Pid();
    ::kill(-group, SIGTERM);
    // The group has 200 ms to end by itself before SIGKILL takes what is left.
    std::this_thread::sleep_for(200ms);
    ::kill(-group, SIGKILL);
    process.reset();
}

} // namespace

AccessSession::AccessSession() : dir_(MakeDir()) {}

// Goes in the reverse order of Start, clients before the buses they use. Parts that were never
// started are null and skipped, so this also clears up after a Start that failed halfway.
AccessSession::~AccessSession()
{
    windowManager_.reset();
    StopGroup(atspi_);
    StopGroup(bus_);
    if (!dir_.empty()) {
        // With an error_code a failed removal is reported there instead of thrown out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool AccessSession::Start()
{
    if (dir_.empty()) {
        error_ = "no temporary directory";
        return false;
    }
    fs::create_directories(fs::path(dir_) / "runtime");
    // A runtime directory is expected to be open to its owner alone.
    chmod((fs::path(dir_) / "runtime").c_str(), 0700);
    fs::create_directories(fs::path(dir_) / "home");
    if (!display_.Start()) {
        error_ = "Xvfb: " + display_.Error();
        return false;
    }
    if (!StartBus() || !StartAccessibilityBus() || !StartWindowManager())
        return false;

    // This process reads the tree as a screen reader would, from the same session.
    setenv("DISPLAY", display_.Display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (fs::path(dir_) / "runtime").c_str(), 1);
    // libatspi would take an inherited address before asking the session bus, and so reach another
    // desktop.
    unsetenv("AT_SPI_BUS_ADDRESS");
    // Comes last because libatspi finds its bus through the variables set above.
    InitAccessibility();
    return true;
}

// Call it after Start, which sets busAddress_. The home and configuration directories lie in the
// temporary directory, which keeps the user's own settings out of the test; XDG_CONFIG_HOME is set
// too, since an inherited one would win over HOME.
Environment AccessSession::ProgramEnvironment() const
{
    Environment env = display_.With(servers::CurrentEnvironment());
    SetVariable(env, "DBUS_SESSION_BUS_ADDRESS", busAddress_);
    SetVariable(env, "XDG_RUNTIME_DIR", (fs::path(dir_) / "runtime").string());
    SetVariable(env, "HOME", (fs::path(dir_) / "home").string());
    SetVariable(env, "XDG_CONFIG_HOME", (fs::path(dir_) / "home" / ".config").string());
    SetVariable(env, "GSETTINGS_BACKEND", "memory");
    SetVariable(env, "LANG", "C.UTF-8");
    // What a desktop with a screen reader running tells its programs.
    SetVariable(env, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    servers::RemoveVariable(env, "AT_SPI_BUS_ADDRESS");
    servers::RemoveVariable(env, "QT_ACCESSIBILITY");
    return env;
}

bool AccessSession::StartBus()
{
    const std::string socket = (fs::path(dir_) / "bus").string();
    std::string config = kBusConfig;
    // 6 is the length of "@PATH@", which stands once in the template.
    config.replace(config.find("@PATH@"), 6, socket);
    const std::string configPath = (fs::path(dir_) / "bus.conf").string();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(configPath) << config;
    busAddress_ = "unix:path=" + socket;

    SpawnOptions options;
    // With --nofork the daemon stays our direct child, and its pid is the one StopGroup signals.
    options.argv = {"dbus-daemon", "--config-file=" + configPath, "--nofork", "--nopidfile"};
    options.stdoutPath = (fs::path(dir_) / "dbus.log").string();
    options.stderrPath = options.stdoutPath;
    try {
        bus_ = std::make_unique<ChildProcess>(options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    Environment env = servers::CurrentEnvironment();
    // The process exists before its socket answers, so only a real call over the bus counts as up.
    const bool up = WaitUntil(
        10s,
        [&] {
            return RunCommand({"dbus-send", "--bus=" + busAddress_, "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"},
                              env, 2000ms)
                       .exitCode == 0;
        },
        20ms);
    if (!up)
        error_ = "the session bus did not answer (see " + options.stdoutPath + ")";
    return up;
}

bool AccessSession::StartAccessibilityBus()
{
    Environment env = display_.With(servers::CurrentEnvironment());
    SetVariable(env, "DBUS_SESSION_BUS_ADDRESS", busAddress_);
    SetVariable(env, "XDG_RUNTIME_DIR", (fs::path(dir_) / "runtime").string());
    SetVariable(env, "HOME", (fs::path(dir_) / "home").string());
    SetVariable(env, "GSETTINGS_BACKEND", "memory");

    SpawnOptions options;
    options.argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
    options.env = env;
    options.stdoutPath = (fs::path(dir_) / "at-spi.log").string();
    options.stderrPath = options.stdoutPath;
    try {
        atspi_ = std::make_unique<ChildProcess>(options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    // Up once it tells the accessibility bus's address.
    const bool up = WaitUntil(
        10s,
        [&] {
            const CommandResult r = RunCommand({"dbus-send", "--bus=" + busAddress_, "--print-reply",
                                                "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                                               env, 2000ms);
            // A reply without an address is not enough; the output must hold one, such as
            // "unix:path=...".
            return r.exitCode == 0 && r.output.find("unix:") != std::string::npos;
        },
        20ms);
    if (!up)
        error_ = "the accessibility bus did not come up (see " + options.stdoutPath + ")";
    return up;
}

bool AccessSession::StartWindowManager()
{
    windowManager_ = std::make_unique<servers::WindowManager>();
    if (windowManager_->Start(display_))
        return true;
    error_ = windowManager_->Error();
    return false;
}

// Takes xdotool's key names, such as "ctrl+a". True means that xdotool succeeded, not that the
// program has already handled the keys.
bool AccessSession::Keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> args{"key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    return display_.Xdotool(args).exitCode == 0;
}

bool AccessSession::Type(const std::string& text) const
{
    // "--": a text may begin with a minus ("-30").
    return display_.Xdotool({"type", "--delay", "60", "--", text}).exitCode == 0;
}

// The first call starts the session and later calls get the same pointer. After a failure each
// call returns null with the same text and does not try again.
AccessSession* SharedSession(std::string* error)
{
    static std::unique_ptr<AccessSession> session;
    static std::string failure;
    if (!session && failure.empty()) {
        auto started = std::make_unique<AccessSession>();
        if (started->Start())
            session = std::move(started);
        else
            failure = started->Error();
    }
    if (error != nullptr)
        *error = failure;
    return session.get();
}

} // namespace tonolad::access
