// tonolad_sound_server PATH [COMMAND ARGS...]
//
// Starts a private sound server for one of the paths (pulseaudio, pipewire,
// pipewire-pulse) with its null sink, then runs COMMAND with the environment of
// a client of it (ALSA "default" goes to the server), or, without a command, a
// shell. Everything is ended when the command ends. For trying the program or
// another player against a server by hand, e.g.
//   tonolad_sound_server pipewire speaker-test -c 2 -t sine
//   tonolad_sound_server pulseaudio sh -c 'parec -d "$TONOLAD_MONITOR" --raw | ...'
// TONOLAD_CLOCK_RATES="96000 192000" lets PipeWire's clock switch to those rates.
// TONOLAD_MONITOR names the monitor to record (pulse paths), and
// TONOLAD_SERVER_DIR the server's directory (logs there).
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sound_server.h"

using namespace tonolad::servers;

int main(int argc, char** argv)
{
    const auto path = argc > 1 ? ParsePath(argv[1]) : std::nullopt;
    if (!path) {
        std::fprintf(stderr, "usage: %s pulseaudio|pipewire|pipewire-pulse [COMMAND ARGS...]\n", argv[0]);
        return 2;
    }
    // The command's end, or a signal to this wrapper, ends everything; the
    // children are ended by their destructors on the way out.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    SoundServer server(*path);
    if (const char* rates = std::getenv("TONOLAD_CLOCK_RATES"); rates != nullptr) {
        std::vector<unsigned> list;
        for (char* end = nullptr; *rates != '\0'; rates = end) {
            list.push_back(static_cast<unsigned>(std::strtoul(rates, &end, 10)));
            if (end == rates)
                break;
        }
        if (!server.AllowClockRates(list)) {
            std::fprintf(stderr, "%s\n", server.Error().c_str());
            return 1;
        }
    }
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    std::fprintf(stderr, "%s ready in %lld ms in %s\n", argv[1], static_cast<long long>(server.StartTime().count()),
                 server.Dir().c_str());

    SpawnOptions options;
    for (int i = 2; i < argc; ++i)
        options.argv.emplace_back(argv[i]);
    if (options.argv.empty())
        options.argv = {std::getenv("SHELL") ? std::getenv("SHELL") : "/bin/sh"};
    options.env = server.ClientEnvironment();
    SetVariable(options.env, "TONOLAD_MONITOR", std::string(SoundServer::kSinkName) + ".monitor");
    SetVariable(options.env, "TONOLAD_SERVER_DIR", server.Dir());
    options.inheritStdio = true;
    ChildProcess command(options);
    for (;;) {
        if (const auto status = command.WaitFor(std::chrono::milliseconds(100)))
            return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
        timespec none{};
        if (sigtimedwait(&signals, nullptr, &none) > 0) {
            command.Stop();
            return 130;
        }
    }
}
