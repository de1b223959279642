#pragma once
// A private sound server with a 48 kHz stereo null sink, reachable as the ALSA
// PCM "default" through the plugin a desktop would use, for tests and
// benchmarks without a desktop or a sound card.
//
// Three paths:
//   pulseaudio      PulseAudio; ALSA "default" is libasound2-plugins' pulse plugin
//   pipewire        PipeWire + WirePlumber; ALSA "default" is PipeWire's own plugin
//   pipewire-pulse  PipeWire + WirePlumber + pipewire-pulse; ALSA "default" is
//                   the pulse plugin talking to PipeWire's PulseAudio service
//
// Everything lives in one directory of its own: the runtime directory (sockets),
// a home, the configuration the servers read, the logs and the ALSA
// configuration file that clients name with ALSA_CONFIG_PATH. WirePlumber gets a
// session bus of its own, and its device monitors are off, so a developer's
// sound card is never touched. Every process started here is killed when the
// object goes, and also when the process that owns it dies (see ChildProcess).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tonolad::servers {

enum class ServerPath { PulseAudio, PipeWire, PipeWirePulse };

const char* PathName(ServerPath path);
std::optional<ServerPath> ParsePath(const std::string& name);
std::vector<ServerPath> AllPaths();

class SoundServer {
public:
    // The null sink's name; its monitor is "<name>.monitor" on a pulse server.
    static constexpr const char* kSinkName = "tonolad_null";

    // Makes the directory (under $TMPDIR, or /tmp) and writes the configuration;
    // Start() starts the processes.
    // clockRate: the rate the server runs at (PipeWire's clock, the only one
    // it allows; the null sink's on either server), 48000 as a desktop's.
    explicit SoundServer(ServerPath path, int clockRate = 48000);
    ~SoundServer(); // kills every process and removes the directory
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // PipeWire's paths: the rates its clock may switch to for a stream that
    // plays at one of them (default.clock.allowed-rates), besides 48000 which
    // stays the default. Before Start(); false with Error() set on another path.
    bool AllowClockRates(const std::vector<unsigned>& rates);

    ServerPath Path() const { return path_; }
    const std::string& Dir() const { return dir_; }

    // Starts the servers and waits until a client can play to the null sink
    // (socket up, sink there and, on PipeWire, chosen as the default). Starting
    // again after Kill() reuses the directory and sockets, as a server that a
    // desktop restarts would. Returns false with Error() set when it failed or
    // took longer than the timeout; the log files are named there.
    bool Start(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // How long the last successful Start() took until ready.
    std::chrono::milliseconds StartTime() const { return startTime_; }

    // SIGKILL to the sound server processes (not the session bus): the server
    // has crashed, as far as its clients can tell. A hidden socket stays
    // hidden, and gone: Start() makes a new one.
    void Kill();
    // SIGSTOP / SIGCONT to the sound server processes.
    void Pause();
    void Resume();
    // The sound server processes' ids (for measuring them or pinning them).
    std::vector<pid_t> ServerPids() const;
    bool Running() const;

    // What a client needs: XDG_RUNTIME_DIR, PULSE_SERVER or PIPEWIRE_RUNTIME_DIR,
    // ALSA_CONFIG_PATH, with the caller's environment otherwise.
    Environment ClientEnvironment() const;
    // What the harness's own tools (the monitor's recorder) use: the same,
    // but naming the socket by its other name while it is hidden.
    Environment HarnessEnvironment() const;

    // Renames the socket that ClientSocket() names aside, so that clients
    // find no server there, as before a server's return, while the harness's
    // tools still reach it by the other name (HarnessEnvironment): a
    // recorder can be heard from before the program finds the server again.
    // RevealSocket() gives it its name back. False with Error() set when the
    // rename fails.
    bool HideSocket();
    bool RevealSocket();
    // The same set into this process's environment, before its first ALSA call
    // (alsa-lib reads ALSA_CONFIG_PATH once it loads its configuration).
    void ExportToThisProcess() const;
    // The ALSA configuration file written for this path.
    const std::string& AlsaConfig() const { return alsaConfig_; }

    // The command that records the null sink's monitor as raw s16le 48 kHz
    // stereo on its standard output.
    std::vector<std::string> MonitorCommand() const;

    // The last error and the tails of the server logs.
    std::string Error() const { return error_; }
    std::string LogTails() const;

    // The socket that this path's ALSA plugin connects to: PipeWire's own, or
    // the PulseAudio protocol's (PulseAudio, pipewire-pulse).
    std::string ClientSocket() const { return path_ == ServerPath::PipeWire ? PipeWireSocket() : PulseSocket(); }

    // The ALSA plugin of PipeWire: a build-time path, or TONOLAD_PIPEWIRE_ALSA_PLUGIN.
    static std::string PipeWireAlsaPlugin();

private:
    struct Proc {
        std::string label;
        std::unique_ptr<ChildProcess> child;
    };
    bool StartProcess(const std::string& label, const std::vector<std::string>& argv);
    bool WaitReady(const std::string& what, const std::chrono::steady_clock::time_point& end,
                   const std::function<bool()>& ready);
    bool Fail(const std::string& why);
    void WriteConfiguration();
    Environment ServerEnvironment() const;
    std::string PulseSocket() const;
    std::string PipeWireSocket() const;

    ServerPath path_;
    int clockRate_ = 48000;
    std::string dir_;
    std::string alsaConfig_;
    std::string error_;
    std::chrono::milliseconds startTime_{0};
    bool hidden_ = false;
    std::unique_ptr<ChildProcess> bus_;
    std::vector<Proc> servers_;
};

} // namespace tonolad::servers
