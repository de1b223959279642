// Which sound server a PCM plays through, read from a configuration of the
// test's own through the real library, and whether a server's socket is where
// its client library would look, with sockets and environments of the test's
// own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pcm_server.h"
#include "support/test_files.h"

namespace tonolad::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the named namespace,
// outside the unnamed one below. The kind is printed as its number.
void PrintTo(const PcmServer& server, std::ostream* out)
{
    *out << "{" << static_cast<int>(server.kind) << " \"" << server.address << "\"}";
}

namespace {

using K = SoundServerKind;
using tonolad::testing::TempDir;

// Every row asks for one PCM of a single configuration, from plugins that talk to a server
// directly to definitions that reach one through others.
TEST(ServerOfPcm, FollowsTheConfigurationToTheServerPlugin)
{
    TempDir dir;
    // The definitions name their slave in different ways: by a string, inline, through pcm_slave,
    // as a52's slavepcm, or by an argument. "by_slave" goes to to_pulse, then p, and so to
    // PulseAudio. "asymmetric" has j for playback and p for capture, and the playback side must
    // win. loop_a and loop_b name each other, so a walk without a bound would never return.
    tonolad::testing::WriteBytes(
        dir.File("asound.conf"),
        "pcm.p { type pulse }\n"
        "pcm.p_remote { type pulse server \"tcp:studio\" device \"sink\" }\n"
        "pcm.w { type pipewire server \"pipewire-1\" }\n"
        "pcm.j { type jack playback_ports { 0 system:playback_1 } }\n"
        "pcm.plugged { type plug slave.pcm \"p\" }\n"
        "pcm.inline { type rate slave { pcm { type jack } rate 48000 } }\n"
        "pcm.alias \"w\"\n"
        "pcm.asymmetric { type asym playback.pcm \"j\" capture.pcm \"p\" }\n"
        "pcm_slave.to_pulse { pcm \"p\" }\n"
        "pcm.by_slave { type plug slave to_pulse }\n"
        "pcm.encoder { type a52 slavepcm \"w\" }\n"
        "pcm.chosen { @args [ TO ] @args.TO { type string default \"p\" } type plug slave.pcm $TO }\n"
        "pcm.card { type hw card 0 }\n"
        "pcm.nothing { type null }\n"
        "pcm.loop_a { type plug slave.pcm \"loop_b\" }\n"
        "pcm.loop_b { type plug slave.pcm \"loop_a\" }\n");
    // Has to be set before the first ServerOfPcm below, since alsa-lib reads this variable when it
    // loads its configuration.
    setenv("ALSA_CONFIG_PATH", dir.File("asound.conf").c_str(), 1);

    const struct {
        const char* pcm;
        // The address is the definition's own server string, unchanged, and empty where it gives
        // none. For p_remote that is "tcp:studio", and its device "sink" plays no part.
        PcmServer expected;
    } cases[] = {
        {"p", {K::PulseAudio, ""}},
        {"p_remote", {K::PulseAudio, "tcp:studio"}},
        {"w", {K::PipeWire, "pipewire-1"}},
        {"j", {K::Jack, ""}},
        {"plugged", {K::PulseAudio, ""}},
        {"inline", {K::Jack, ""}},
        {"alias", {K::PipeWire, "pipewire-1"}},
        {"asymmetric", {K::Jack, ""}},
        {"by_slave", {K::PulseAudio, ""}},
        {"encoder", {K::PipeWire, "pipewire-1"}},
        {"chosen", {K::PulseAudio, ""}},
        {"chosen:TO=j", {K::Jack, ""}},
        {"card", {K::None, ""}},
        {"nothing", {K::None, ""}},
        {"loop_a", {K::None, ""}},
        {"nosuch", {K::None, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerOfPcm(c.pcm), c.expected) << c.pcm;
}

// A listening socket at `path`, for the life of the object.
class Listening {
public:
    // A failure doesn't throw but is kept for Ok(), which the test has to ask before relying on
    // the socket.
    explicit Listening(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed first, and the copy below stops one byte short of the array, so the path always
        // ends in a null.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 4) == 0;
        path_ = path;
    }
    // Closing a Unix socket leaves its file behind. The JACK one lies in /dev/shm, outside the
    // temporary directory, so it has to be unlinked here.
    ~Listening()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool Ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string path_;
};

TEST(ServerSocketPresent, LooksWhereTheClientLibraryWouldWithoutConnecting)
{
    TempDir dir;
    // bind creates the socket's file but not its directories, so these must exist first.
    std::filesystem::create_directories(dir.Path() / "run/pulse");
    const std::string pulse = dir.File("run/pulse/native");
    const std::string pipewire = dir.File("run/pipewire-0");
    const std::string remote = dir.File("other-remote");
    // The process id keeps runs at the same time apart. With process 4321 and user 1000 the path
    // is /dev/shm/jack_tonolad-test-4321_1000_0.
    const std::string jackName = "tonolad-test-" + std::to_string(::getpid());
    const std::string jack = "/dev/shm/jack_" + jackName + "_" + std::to_string(::getuid()) + "_0";
    Listening pulseSocket(pulse), pipewireSocket(pipewire), remoteSocket(remote), jackSocket(jack);
    ASSERT_TRUE(pulseSocket.Ok() && pipewireSocket.Ok() && remoteSocket.Ok() && jackSocket.Ok());
    // A file that exists but isn't a socket must count as absent.
    tonolad::testing::WriteBytes(dir.File("plain-file"), "not a socket");
    const std::string missing = dir.File("missing");
    const std::string run = dir.File("run");

    // Every variable a row sets must be listed here, or it would leak into the rows after it. The
    // others are cleared so that the caller's environment can't change an answer.
    const char* const variables[] = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "PIPEWIRE_REMOTE",
                                     "PIPEWIRE_RUNTIME_DIR", "USERPROFILE", "JACK_DEFAULT_SERVER",
                                     "JACK_PROMISCUOUS_SERVER"};
    // True doesn't always mean a socket was found: a TCP host and a PCM without a server expect it
    // too. Some rows check precedence: PULSE_RUNTIME_PATH points at a missing path and must win,
    // although XDG_RUNTIME_DIR would lead to run/pulse/native.
    const struct {
        const char* name;
        PcmServer server;
        std::vector<std::pair<const char*, std::string>> environment;
        bool expected;
    } cases[] = {
        {"pulse: PULSE_SERVER's socket", {K::PulseAudio, ""}, {{"PULSE_SERVER", "unix:" + pulse}}, true},
        {"pulse: PULSE_SERVER's bare path, gone", {K::PulseAudio, ""}, {{"PULSE_SERVER", missing}}, false},
        {"pulse: PULSE_SERVER names a file", {K::PulseAudio, ""}, {{"PULSE_SERVER", dir.File("plain-file")}}, false},
        {"pulse: a list, the second there", {K::PulseAudio, ""},
         {{"PULSE_SERVER", "unix:" + missing + " {machine}unix:" + pulse}}, true},
        {"pulse: a host", {K::PulseAudio, ""}, {{"PULSE_SERVER", "tcp:studio:4713"}}, true},
        {"pulse: the runtime directory", {K::PulseAudio, ""}, {{"XDG_RUNTIME_DIR", run}}, true},
        {"pulse: PULSE_RUNTIME_PATH before it", {K::PulseAudio, ""},
         {{"PULSE_RUNTIME_PATH", missing}, {"XDG_RUNTIME_DIR", run}}, false},
        {"pulse: nothing there", {K::PulseAudio, ""}, {{"XDG_RUNTIME_DIR", missing}}, false},
        {"pulse: the PCM's own address first", {K::PulseAudio, "unix:" + missing},
         {{"PULSE_SERVER", "unix:" + pulse}}, false},
        {"pipewire: its runtime directory", {K::PipeWire, ""}, {{"PIPEWIRE_RUNTIME_DIR", run}}, true},
        {"pipewire: XDG_RUNTIME_DIR", {K::PipeWire, ""}, {{"XDG_RUNTIME_DIR", run}}, true},
        {"pipewire: another remote", {K::PipeWire, "pipewire-1"}, {{"XDG_RUNTIME_DIR", run}}, false},
        {"pipewire: PIPEWIRE_REMOTE as a path", {K::PipeWire, ""}, {{"PIPEWIRE_REMOTE", remote}}, true},
        {"pipewire: no runtime directory", {K::PipeWire, ""}, {}, false},
        {"jack: the server's socket", {K::Jack, ""}, {{"JACK_DEFAULT_SERVER", jackName}}, true},
        {"jack: another server", {K::Jack, ""}, {{"JACK_DEFAULT_SERVER", jackName + "-other"}}, false},
        {"no server", {K::None, ""}, {}, true},
    };
    for (const auto& c : cases) {
        // The environment belongs to the whole process, so each row starts by clearing it and then
        // sets only its own variables.
        for (const char* name : variables)
            unsetenv(name);
        for (const auto& [name, value] : c.environment)
            setenv(name, value.c_str(), 1);
        EXPECT_EQ(ServerSocketPresent(c.server), c.expected) << c.name;
    }
}

} // namespace
} // namespace tonolad::platform
