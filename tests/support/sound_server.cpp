/*
 * Runs a private sound server for tests, reached through PulseAudio, PipeWire or PipeWire's pulse
 * service, with a null sink as its default output. The constructor makes a temporary directory and
 * writes the configuration into it; Start launches the processes in order of dependence and waits
 * until the sink is the default. Clients find the server through the environment built here, not
 * through the desktop's own settings. Kill, Pause and HideSocket then imitate failures of the
 * service. Errors pass through Fail, which keeps the message together with the ends of the server
 * logs.
 */
#include "support/sound_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tonolad::servers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* PathName(ServerPath path)
{
    switch (path) {
    case ServerPath::PulseAudio:
        return "pulseaudio";
    case ServerPath::PipeWire:
        return "pipewire";
    case ServerPath::PipeWirePulse:
        return "pipewire-pulse";
    }
    return "?";
}

std::optional<ServerPath> ParsePath(const std::string& name)
{
    // Comparing against PathName keeps the two functions in step: what one prints the other
    // accepts, with case counting. A new path has to be added to AllPaths as well, or its name is
    // not recognised here.
    for (ServerPath p : AllPaths())
        if (name == PathName(p))
            return p;
    return std::nullopt;
}

std::vector<ServerPath> AllPaths()
{
    return {ServerPath::PulseAudio, ServerPath::PipeWire, ServerPath::PipeWirePulse};
}

namespace {

// Whether something accepts connections on the unix socket at path.
bool Listening(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file can exist before its server listens, or stay behind after the server died, so
    // connecting is the test and not the file's presence.
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string Tail(const fs::path& path, size_t lines)
{
    std::ifstream in(path);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    std::string out;
    // With 20 lines read and 12 wanted the loop starts at index 8; with 5 lines it starts at 0.
    // Comparing first keeps the unsigned subtraction from wrapping.
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        out += "    " + all[i] + "\n";
    return out;
}

bool IsPulse(ServerPath path)
{
    return path != ServerPath::PipeWire;
}

} // namespace

std::string SoundServer::PipeWireAlsaPlugin()
{
    // A path from the variable wins and is returned without a look at the disk; Start checks that
    // the file exists before it launches PipeWire.
    if (const char* env = std::getenv("TONOLAD_PIPEWIRE_ALSA_PLUGIN"); env != nullptr && *env != '\0')
        return env;
    // The system's, where pipewire-alsa is installed; otherwise the copy that
    // scripts/install-deps.sh unpacked beside the sources (on Debian 12 the
    // package cannot be installed next to PulseAudio).
    const char* const name = "libasound_module_pcm_pipewire.so";
    std::vector<fs::path> roots{"/usr/lib"};
#ifdef TONOLAD_SOURCE_DIR
    roots.emplace_back(fs::path(TONOLAD_SOURCE_DIR) / ".cache/pipewire-alsa/usr/lib");
#endif
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (fs::exists(root / "alsa-lib" / name, ec))
            return root / "alsa-lib" / name;
        // With an error code given, a root that is missing or unreadable yields an empty range
        // instead of an exception, and the search goes on to the next root.
        for (const auto& entry : fs::directory_iterator(root, ec)) // the multiarch directories
            if (fs::exists(entry.path() / "alsa-lib" / name, ec))
                return entry.path() / "alsa-lib" / name;
    }
    // Empty means not found. The constructor still writes its ALSA file with that, and Start turns
    // it into an error on the PipeWire path.
    return {};
}

namespace {

// A test that was killed (or ended itself on a hang) could not remove its
// server's directory; its processes died with it. Directories whose owner is
// gone are removed by the next server's construction.
void RemoveAbandonedDirs(const fs::path& tmp)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        const std::string name = entry.path().filename().string();
        bool ours = false;
        // rfind with position 0 matches at the very start of the name, so this is a prefix test.
        for (ServerPath p : AllPaths())
            ours = ours || name.rfind(std::string("tonolad-") + PathName(p) + "-", 0) == 0;
        pid_t owner = 0;
        // A directory without a readable owner is left alone: another test may have just made it
        // and not yet written the file. Zero and negative numbers are refused because kill would
        // take them for process groups.
        if (!ours || !(std::ifstream(entry.path() / "owner") >> owner) || owner <= 0)
            continue;
        // Signal 0 delivers nothing and just asks whether the process exists. A failure with EPERM
        // means it is alive under another user, so ESRCH alone counts as gone.
        if (kill(owner, 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), ec);
    }
}

} // namespace

SoundServer::SoundServer(ServerPath path, int clockRate) : path_(path), clockRate_(clockRate)
{
    const char* env = std::getenv("TMPDIR");
    const std::string tmp = env != nullptr && *env != '\0' ? env : "/tmp";
    RemoveAbandonedDirs(tmp);
    std::string pattern = tmp + "/tonolad-" + PathName(path) + "-XXXXXX";
    // mkdtemp replaces the six X in place, so afterwards pattern holds the real name of the new
    // directory.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    dir_ = pattern;
    // From here on another test's RemoveAbandonedDirs can tell that this directory has a living
    // owner.
    WriteText(fs::path(dir_) / "owner", std::to_string(getpid()) + "\n");
    WriteConfiguration();
}

SoundServer::~SoundServer()
{
    // Clients of the servers (recorders, players) belong to their owners; the
    // servers go first, then the bus, then the files.
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it)
        it->child.reset();
    servers_.clear();
    bus_.reset();
    std::error_code ignored;
    // Setting the variable is enough, even to an empty value. Without its owner file the directory
    // is passed over by RemoveAbandonedDirs, so the logs stay for reading.
    if (std::getenv("TONOLAD_KEEP_SERVER_DIR") == nullptr)
        fs::remove_all(dir_, ignored);
    else
        fs::remove(fs::path(dir_) / "owner", ignored); // kept on purpose, not abandoned
}

std::string SoundServer::PulseSocket() const
{
    // PulseAudio is told this path in pulse.pa. For pipewire-pulse it is the usual place under
    // XDG_RUNTIME_DIR, which ServerEnvironment sets to run, so the two must keep agreeing.
    return dir_ + "/run/pulse/native";
}

std::string SoundServer::PipeWireSocket() const
{
    return dir_ + "/run/pipewire-0";
}

void SoundServer::WriteConfiguration()
{
    const fs::path d(dir_);
    for (const char* sub : {"run", "run/pulse", "home", "config", "state", "cache", "data"})
        fs::create_directories(d / sub);
    // Runtime directories must be private, or the servers refuse them.
    chmod((d / "run").c_str(), 0700);
    chmod((d / "run/pulse").c_str(), 0700);

    const std::string sink = kSinkName;
    std::string alsa;
    if (path_ == ServerPath::PulseAudio) {
        // Start passes -n, so this is the whole startup script. The sink comes before the socket,
        // so a client that can connect finds it already there, and auth-anonymous spares clients
        // the server's cookie.
        WriteText(d / "pulse.pa", "load-module module-null-sink sink_name=" + sink +
                                      " rate=" + std::to_string(clockRate_) +
                                      " channels=2 sink_properties=device.description=Tonolad-test-sink\n"
                                      "set-default-sink " + sink + "\n"
                                      "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                      PulseSocket() + "\n");
    } else {
        // The null sink is created by PipeWire itself; WirePlumber makes it the
        // default, as the only sink there is.
        fs::create_directories(d / "config/pipewire/pipewire.conf.d");
        WriteText(d / "config/pipewire/pipewire.conf.d/50-tonolad-null-sink.conf",
                  "context.objects = [\n"
                  "  { factory = adapter\n"
                  "    args = {\n"
                  "      factory.name = support.null-audio-sink\n"
                  "      node.name = " + sink + "\n"
                  "      node.description = \"Tonolad test sink\"\n"
                  "      media.class = Audio/Sink\n"
                  "      object.linger = true\n"
                  "      audio.position = [ FL FR ]\n"
                  "      audio.rate = " + std::to_string(clockRate_) + "\n"
                  "      monitor.channel-volumes = true\n"
                  "    }\n"
                  "  }\n"
                  "]\n");
        // 48000 is PipeWire's own default and needs no file. For 44100, say, both the default and
        // the list of allowed rates become 44100, so a client's stream cannot make the clock
        // switch.
        if (clockRate_ != 48000)
            WriteText(d / "config/pipewire/pipewire.conf.d/40-tonolad-clock.conf",
                      "context.properties = {\n"
                      "  default.clock.rate = " + std::to_string(clockRate_) + "\n"
                      "  default.clock.allowed-rates = [ " + std::to_string(clockRate_) + " ]\n"
                      "}\n");
        // No device monitors: the private session must never take a real card
        // (or a Bluetooth headset) from the desktop it runs on.
        fs::create_directories(d / "config/wireplumber/main.lua.d");
        fs::create_directories(d / "config/wireplumber/bluetooth.lua.d");
        WriteText(d / "config/wireplumber/main.lua.d/51-tonolad-no-devices.lua",
                  "alsa_monitor.enabled = false\n"
                  "v4l2_monitor.enabled = false\n"
                  "libcamera_monitor.enabled = false\n");
        WriteText(d / "config/wireplumber/bluetooth.lua.d/51-tonolad-no-devices.lua", "bluez_monitor.enabled = false\n");
    }

    // This file replaces the system's whole alsa.conf for the clients.
    if (IsPulse(path_)) {
        // alsa-lib finds the pulse plugin by its type name in its own plugin directory. The
        // PipeWire plugin may lie elsewhere, so the other branch names its library files in full.
        alsa = "pcm.!default { type pulse }\n"
               "ctl.!default { type pulse }\n";
    } else {
        const std::string plugin = PipeWireAlsaPlugin();
        // The control plugin is taken from the PCM plugin's directory, so the two come from the
        // same installation.
        const std::string ctl = fs::path(plugin).parent_path() / "libasound_module_ctl_pipewire.so";
        alsa = "pcm_type.pipewire { lib \"" + plugin + "\" }\n"
               "ctl_type.pipewire { lib \"" + ctl + "\" }\n"
               "pcm.!default { type pipewire }\n"
               "ctl.!default { type pipewire }\n";
    }
    alsaConfig_ = (d / "asound.conf").string();
    WriteText(alsaConfig_, alsa);
}

// Has to be called before Start, because PipeWire reads these files as it starts. The rates 44100
// and 96000 give the list "48000 44100 96000". The file's number 60 puts it after the 40 of the
// clock file, so its list replaces the single rate there, while the default rate written there
// stands.
bool SoundServer::AllowClockRates(const std::vector<unsigned>& rates)
{
    if (path_ == ServerPath::PulseAudio)
        return Fail("a PulseAudio sink has no clock to switch");
    std::string list = "48000";
    for (unsigned rate : rates)
        list += " " + std::to_string(rate);
    WriteText(fs::path(dir_) / "config/pipewire/pipewire.conf.d/60-tonolad-clock-rates.conf",
              "context.properties = {\n  default.clock.allowed-rates = [ " + list + " ]\n}\n");
    return true;
}

Environment SoundServer::ServerEnvironment() const
{
    Environment env = CurrentEnvironment();
    // These would lead the server to the desktop's sound service, bus or configuration. The bus
    // address is set again below for the PipeWire paths; PulseAudio runs here without a session
    // bus.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                             "PULSE_COOKIE", "PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                             "PIPEWIRE_CONFIG_DIR", "PIPEWIRE_CONFIG_NAME", "WIREPLUMBER_CONFIG_DIR",
                             "ALSA_CONFIG_PATH", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_DIRS"})
        RemoveVariable(env, name);
    SetVariable(env, "HOME", dir_ + "/home");
    SetVariable(env, "XDG_RUNTIME_DIR", dir_ + "/run");
    SetVariable(env, "XDG_CONFIG_HOME", dir_ + "/config");
    SetVariable(env, "XDG_STATE_HOME", dir_ + "/state");
    SetVariable(env, "XDG_CACHE_HOME", dir_ + "/cache");
    SetVariable(env, "XDG_DATA_HOME", dir_ + "/data");
    if (path_ != ServerPath::PulseAudio)
        SetVariable(env, "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/run/bus");
    return env;
}

Environment SoundServer::ClientEnvironment() const
{
    Environment env = CurrentEnvironment();
    for (const char* name : {"PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"})
        RemoveVariable(env, name);
    // Set on the pulse paths too: on pipewire-pulse the directory also holds the PipeWire socket,
    // for tools that speak to PipeWire directly.
    SetVariable(env, "XDG_RUNTIME_DIR", dir_ + "/run");
    if (IsPulse(path_))
        SetVariable(env, "PULSE_SERVER", "unix:" + PulseSocket());
    else
        SetVariable(env, "PIPEWIRE_RUNTIME_DIR", dir_ + "/run");
    SetVariable(env, "ALSA_CONFIG_PATH", alsaConfig_);
    return env;
}

// For the test's own tools, which must still reach the server while HideSocket keeps the program
// away from it. While nothing is hidden it equals the client's environment.
Environment SoundServer::HarnessEnvironment() const
{
    Environment env = ClientEnvironment();
    if (!hidden_)
        return env;
    // Only the socket the program's plugin uses is hidden: on pipewire-pulse
    // the recorder's PipeWire socket keeps its name.
    if (IsPulse(path_))
        SetVariable(env, "PULSE_SERVER", "unix:" + PulseSocket() + ".hidden");
    else
        SetVariable(env, "PIPEWIRE_REMOTE", fs::path(PipeWireSocket()).filename().string() + ".hidden");
    return env;
}

bool SoundServer::HideSocket()
{
    if (hidden_)
        return true;
    std::error_code ec;
    // Renaming a unix socket leaves the listener and its open connections as they are; new clients
    // merely no longer find the name. The flag changes after a successful rename, so it keeps
    // matching the disk.
    fs::rename(ClientSocket(), ClientSocket() + ".hidden", ec);
    if (ec)
        return Fail("could not hide " + ClientSocket() + ": " + ec.message());
    hidden_ = true;
    return true;
}

bool SoundServer::RevealSocket()
{
    if (!hidden_)
        return true;
    std::error_code ec;
    fs::rename(ClientSocket() + ".hidden", ClientSocket(), ec);
    if (ec)
        return Fail("could not reveal " + ClientSocket() + ": " + ec.message());
    hidden_ = false;
    return true;
}

// Changes the environment of the calling process, for sound clients that run inside it. setenv
// must not run while another thread reads the environment, so this belongs before such threads
// start.
void SoundServer::ExportToThisProcess() const
{
    for (const char* name : {"PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"})
        unsetenv(name);
    const Environment env = ClientEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "PULSE_SERVER", "PIPEWIRE_RUNTIME_DIR", "ALSA_CONFIG_PATH"}) {
        const std::string value = Variable(env, name);
        // ClientEnvironment sets either PULSE_SERVER or PIPEWIRE_RUNTIME_DIR, not both; the one it
        // left out was unset above and stays so.
        if (!value.empty())
            setenv(name, value.c_str(), 1);
    }
}

bool SoundServer::Fail(const std::string& why)
{
    // The log ends are read now, since a later Start may write to the same files. The constant
    // false lets callers write "return Fail(...)".
    error_ = std::string(PathName(path_)) + ": " + why + "\n" + LogTails();
    return false;
}

bool SoundServer::StartProcess(const std::string& label, const std::vector<std::string>& argv)
{
    SpawnOptions options;
    options.argv = argv;
    options.env = ServerEnvironment();
    options.workDir = dir_;
    // The label is also the log's name, so a new label has to be added to the list in LogTails for
    // its output to show in errors.
    options.stdoutPath = dir_ + "/" + label + ".log";
    options.stderrPath = options.stdoutPath;
    try {
        servers_.push_back(Proc{label, std::make_unique<ChildProcess>(options)});
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return true;
}

// Polls until ready holds, a server ends or the time is up. Readiness is tested first, so a
// condition that holds wins over a passed deadline. The end is a point in time shared by the waits
// of one Start, so their lengths do not add up. It is looked at between calls of ready, so a slow
// command inside ready can overrun it.
bool SoundServer::WaitReady(const std::string& what, const std::chrono::steady_clock::time_point& end,
                            const std::function<bool()>& ready)
{
    for (;;) {
        if (ready())
            return true;
        // Just the processes in servers_ are watched here; the bus is not among them, which is why
        // its own wait in Start tests for its end.
        for (Proc& p : servers_)
            if (!p.child->Running())
                return Fail(p.label + " ended (" + DescribeStatus(p.child->Status().value_or(-1)) + ") while waiting for " +
                            what);
        if (std::chrono::steady_clock::now() >= end)
            return Fail("timed out waiting for " + what);
        std::this_thread::sleep_for(5ms);
    }
}

bool SoundServer::Start(std::chrono::milliseconds timeout)
{
    error_.clear();
    if (hidden_) { // what was hidden belonged to the server that is gone
        std::error_code ignored;
        fs::remove(ClientSocket() + ".hidden", ignored);
        hidden_ = false;
    }
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + timeout;
    // Last started goes first, so pipewire-pulse and WirePlumber go before the PipeWire they are
    // clients of.
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it)
        it->child.reset();
    servers_.clear();
    const Environment client = ClientEnvironment();
    // Asks over the client's own route, so success proves both that the server answers and that
    // the sink has become the default. Until then pactl fails or names another sink, and WaitReady
    // asks again.
    auto defaultSinkIsOurs = [&] {
        const CommandResult r = RunCommand({"pactl", "info"}, client, 2000ms);
        return r.exitCode == 0 && r.output.find(std::string("Default Sink: ") + kSinkName) != std::string::npos;
    };

    if (path_ == ServerPath::PulseAudio) {
        // Without daemonizing, the server stays this process's direct child and can be signalled
        // by its pid. The idle time of -1 keeps it from leaving while no client is connected.
        if (!StartProcess("pulseaudio", {"pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "-n", "-F", dir_ + "/pulse.pa", "--log-target=stderr"}))
            return false;
        const std::string socket = PulseSocket();
        if (!WaitReady("the PulseAudio socket", end, [&] { return Listening(socket); }) ||
            !WaitReady("the null sink as the default", end, defaultSinkIsOurs))
            return false;
    } else {
        // The bus outlives a restart: Kill and the clearing above touch servers_ alone, so a bus
        // that still runs is used again.
        if (!bus_ || !bus_->Running()) {
            bus_.reset();
            SpawnOptions options;
            options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir_ + "/run/bus"};
            options.env = ServerEnvironment();
            options.workDir = dir_;
            options.stdoutPath = dir_ + "/dbus.log";
            options.stderrPath = options.stdoutPath;
            try {
                bus_ = std::make_unique<ChildProcess>(options);
            } catch (const std::exception& e) {
                return Fail(e.what());
            }
            const std::string socket = dir_ + "/run/bus";
            // The condition also holds when the bus has ended, which stops the wait early; the
            // second test then tells a dead bus from a listening one.
            if (!WaitReady("the session bus", end, [&] { return Listening(socket) || !bus_->Running(); }) ||
                !bus_->Running())
                return Fail("the session bus did not start");
        }
        const std::string plugin = PipeWireAlsaPlugin();
        // Clients on pipewire-pulse go through ALSA's pulse plugin, so a missing PipeWire plugin
        // matters on the PipeWire path alone.
        if (path_ == ServerPath::PipeWire && (plugin.empty() || !fs::exists(plugin)))
            return Fail("PipeWire's ALSA plugin is missing (" + plugin +
                        "); scripts/install-deps.sh unpacks it, or name it in TONOLAD_PIPEWIRE_ALSA_PLUGIN");
        if (!StartProcess("pipewire", {"pipewire"}))
            return false;
        const std::string socket = PipeWireSocket();
        if (!WaitReady("the PipeWire socket", end, [&] { return Listening(socket); }))
            return false;
        // WirePlumber is a client of PipeWire, so it starts once that socket accepts connections.
        if (!StartProcess("wireplumber", {"wireplumber"}))
            return false;
        if (!WaitReady("WirePlumber choosing the null sink", end, [&] {
                const CommandResult r = RunCommand({"pw-metadata", "-n", "default", "0", "default.audio.sink"}, client,
                                                   2000ms);
                // The quotes make the whole name match, so a sink whose name merely begins with
                // ours does not pass.
                return r.exitCode == 0 && r.output.find(std::string("\"") + kSinkName + "\"") != std::string::npos;
            }))
            return false;
        if (path_ == ServerPath::PipeWirePulse) {
            if (!StartProcess("pipewire-pulse", {"pipewire-pulse"}))
                return false;
            const std::string pulse = PulseSocket();
            if (!WaitReady("the pipewire-pulse socket", end, [&] { return Listening(pulse); }) ||
                !WaitReady("the null sink as the pulse default", end, defaultSinkIsOurs))
                return false;
        }
    }
    // Set on success alone and counts the waits too; a failed start leaves the earlier value in
    // place.
    startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    return true;
}

void SoundServer::Kill()
{
    // All at once, as a crash of the sound service would look to its clients.
    for (Proc& p : servers_)
        p.child->Signal(SIGKILL);
    // The entries stay in servers_, so Running reports false afterwards until Start clears them
    // and launches anew. The session bus is not touched.
    for (Proc& p : servers_)
        p.child->Kill();
}

void SoundServer::Pause()
{
    // Stopped servers keep their sockets open, so to clients the service hangs instead of
    // vanishing: connections stay up but nothing is answered until Resume.
    for (Proc& p : servers_)
        p.child->Signal(SIGSTOP);
}

void SoundServer::Resume()
{
    for (Proc& p : servers_)
        p.child->Signal(SIGCONT);
}

std::vector<pid_t> SoundServer::ServerPids() const
{
    std::vector<pid_t> pids;
    // A child without an exit status counts as alive, so servers already known to have ended are
    // left out.
    for (const Proc& p : servers_)
        if (!p.child->Status())
            pids.push_back(p.child->Pid());
    return pids;
}

bool SoundServer::Running() const
{
    // Before the first Start there is nothing to check, and the loop alone would report true.
    if (servers_.empty())
        return false;
    for (const Proc& p : servers_)
        if (!const_cast<ChildProcess&>(*p.child).Running())
            return false;
    return true;
}

std::vector<std::string> SoundServer::MonitorCommand() const
{
    // A latency of 20 ms, asked for explicitly: at parec's default the server
    // drops the first seconds and the sink renders far ahead of its place in
    // time, so when a sound was heard could not be told; a recorder's latency
    // also sets the server's period for everyone (PipeWire's quantum,
    // PulseAudio's sink latency), and at 20 ms every path and every player is
    // read at the same short one.
    if (IsPulse(path_))
        return {"parec", std::string("--device=") + kSinkName + ".monitor", "--raw", "--format=s16le", "--rate=48000",
                "--channels=2", "--latency-msec=20"};
    // Like parec above, this writes raw 16-bit stereo at 48000 Hz to its standard output, 192000
    // bytes a second, so a reader can treat both alike. The rate stays the same when clockRate_
    // differs, and the server then resamples. stream.capture.sink makes it record what the sink
    // plays instead of a source.
    return {"pw-record", "--target", kSinkName, "-P", "{ stream.capture.sink = true }", "--rate", "48000",
            "--channels", "2", "--format", "s16", "--latency", "20ms", "-"};
}

std::string SoundServer::LogTails() const
{
    std::ostringstream out;
    // Listed in the order the processes are started. Those that do not belong to the path have no
    // log file and are passed over.
    for (const char* log : {"dbus", "pulseaudio", "pipewire", "wireplumber", "pipewire-pulse"}) {
        const fs::path file = fs::path(dir_) / (std::string(log) + ".log");
        if (fs::exists(file))
            out << "  " << file.string() << ":\n" << Tail(file, 12);
    }
    return out.str();
}

} // namespace tonolad::servers
