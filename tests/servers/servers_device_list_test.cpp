// The device list on a desktop with two sound servers, PulseAudio and
// PipeWire, each private with its null sink, on the system's ALSA
// configuration as installed (libasound2-plugins': jack, oss, pulse, upmix,
// ...) plus PipeWire's PCM. While the program plays on one server, listing the
// devices (as every opening of the window's menu does) says nothing on
// standard error and makes no client of the other server: the other server's
// clients are counted as it shows them, between a marker before and one after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine/output_devices.h"
#include "platform/sound_device.h"
#include "support/child_process.h"
#include "support/sound_server.h"
#include "support/test_files.h"

namespace tonolad::servers {
namespace {

using namespace std::chrono_literals;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    if (what.empty())
        return 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// What a server shows of its clients as they come: a monitor's output as it
// prints (PulseAudio's subscription) or the server's own log (PipeWire at
// the info level). A marker command, itself a client, shows that everything
// before it has been shown.
class ClientWatch {
public:
    struct Kind {
        std::vector<std::string> monitor; // empty: the log is read instead
        std::string log;
        std::vector<std::string> marker;
        std::string markerSeen; // shown once per marker; empty: the marker's end is enough
        std::string newClient;  // shown once per client
    };

    ClientWatch(const Kind& kind, const Environment& env) : kind_(kind), env_(env)
    {
        if (kind.monitor.empty())
            return;
        SpawnOptions options;
        options.argv = {"stdbuf", "-oL"};
        options.argv.insert(options.argv.end(), kind.monitor.begin(), kind.monitor.end());
        options.env = env;
        options.captureStdout = true;
        monitor_ = std::make_unique<ChildProcess>(options);
        ::fcntl(monitor_->StdoutFd(), F_SETFL, O_NONBLOCK);
    }

    // Runs the marker and waits until it is shown, `within` each time, up to
    // `tries` times (a monitor that has only just started may not listen
    // yet); how many clients have been shown by then.
    size_t ClientsAtMarker(int tries = 1, std::chrono::milliseconds within = 5000ms)
    {
        bool seen = false;
        for (int t = 0; t < tries && !seen; ++t) {
            const size_t markers = Count(Shown(), kind_.markerSeen) + 1;
            const CommandResult marked = RunCommand(kind_.marker, env_, 5000ms);
            EXPECT_EQ(marked.exitCode, 0) << kind_.marker.front();
            seen = kind_.markerSeen.empty() ||
                   WaitUntil(within, [&] { return Count(Shown(), kind_.markerSeen) >= markers; });
        }
        EXPECT_TRUE(seen) << "the marker was not shown:\n" << Shown();
        return Count(Shown(), kind_.newClient);
    }

private:
    const std::string& Shown()
    {
        if (!monitor_) {
            shown_ = tonolad::testing::ReadBytes(kind_.log);
            return shown_;
        }
        char buffer[4096];
        for (ssize_t n; (n = ::read(monitor_->StdoutFd(), buffer, sizeof buffer)) > 0;)
            shown_.append(buffer, static_cast<size_t>(n));
        return shown_;
    }

    Kind kind_;
    Environment env_;
    std::unique_ptr<ChildProcess> monitor_;
    std::string shown_;
};

// Standard error of this process (fd 2, where libraries print) into a file
// for the life of the object.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path)
    {
        saved_ = ::dup(2);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StderrCapture() { Restore(); }
    std::string Text()
    {
        Restore();
        return tonolad::testing::ReadBytes(path_);
    }

private:
    void Restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    int saved_ = -1;
};

std::vector<std::string> Names(const std::vector<OutputDeviceInfo>& devices)
{
    std::vector<std::string> names;
    for (const OutputDeviceInfo& device : devices)
        names.push_back(device.name);
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(DeviceList, IsQuietAndLeavesTheServerNotPlayedOnAlone)
{
    SoundServer pulse(ServerPath::PulseAudio);
    SoundServer pipewire(ServerPath::PipeWire);
    ASSERT_TRUE(pulse.Start()) << pulse.Error();
    // PipeWire logs each client it accepts at the info level; this process's
    // own PipeWire client must not log to its standard error.
    setenv("PIPEWIRE_DEBUG", "3", 1);
    const bool pipewireStarted = pipewire.Start();
    unsetenv("PIPEWIRE_DEBUG");
    ASSERT_TRUE(pipewireStarted) << pipewire.Error();

    // The system's configuration with PipeWire's PCM as pipewire-alsa
    // defines it; "default" is then PulseAudio's, through libasound2-plugins'
    // hook, as on a desktop that runs PulseAudio.
    tonolad::testing::TempDir dir;
    const std::string plugin = SoundServer::PipeWireAlsaPlugin();
    tonolad::testing::WriteBytes(dir.File("asound.conf"),
                                 "</usr/share/alsa/alsa.conf>\n"
                                 "pcm_type.pipewire { lib \"" + plugin + "\" }\n"
                                 "pcm.pipewire { type pipewire hint { show on description \"PipeWire Sound Server\" } }\n");
    const Environment pulseClient = pulse.ClientEnvironment();
    const Environment pipewireClient = pipewire.ClientEnvironment();
    setenv("ALSA_CONFIG_PATH", dir.File("asound.conf").c_str(), 1);
    setenv("PULSE_SERVER", Variable(pulseClient, "PULSE_SERVER").c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", Variable(pipewireClient, "PIPEWIRE_RUNTIME_DIR").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Variable(pipewireClient, "XDG_RUNTIME_DIR").c_str(), 1);

    const ClientWatch::Kind pulseClients{{"pactl", "subscribe"},
                                         "",
                                         {"pactl", "set-sink-mute", SoundServer::kSinkName, "toggle"},
                                         "Event 'change' on sink #",
                                         "Event 'new' on client #"};
    const ClientWatch::Kind pipewireClients{
        {}, pipewire.Dir() + "/pipewire.log", {"pw-cli", "info", "0"}, "", "client_new()"};
    const struct {
        const char* inUse;           // the PCM played on
        const char* otherPcm;        // the other server's, offered without being opened
        const ClientWatch::Kind* kind;
        const Environment* other;
    } cases[] = {
        {"pipewire", "pulse", &pulseClients, &pulseClient},
        {"pulse", "pipewire", &pipewireClients, &pipewireClient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("playing on ") + c.inUse);
        // Playing: the device held open, as the worker holds it.
        const platform::AudioFormat format;
        const std::unique_ptr<platform::SoundDevice> device =
            platform::MakeAlsaBackend(c.inUse)->OpenForPlayback(format);
        ASSERT_NE(device, nullptr);

        ClientWatch watch(*c.kind, *c.other);
        const size_t before = watch.ClientsAtMarker(25, 200ms);
        std::vector<std::string> offered;
        std::string printed;
        {
            StderrCapture capture(dir.File("stderr.txt"));
            for (int opening = 0; opening < 2; ++opening)
                offered = Names(PlayableOutputDevices(c.inUse));
            printed = capture.Text();
        }
        EXPECT_EQ(watch.ClientsAtMarker() - before, 1u) << "the listing connected to the other server";
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(Has(offered, c.inUse));
        EXPECT_TRUE(Has(offered, c.otherPcm)) << "its socket is there";
        EXPECT_FALSE(Has(offered, "jack")) << "no JACK server runs";
    }
}

} // namespace
} // namespace tonolad::servers
