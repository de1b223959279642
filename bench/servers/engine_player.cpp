// tonolad_engine_player: the generator engine alone on ALSA "default", for the
// benchmark against real sound servers (a process of its own, so that its
// processor time, wake-ups and memory can be measured as the program's would).
//
// It starts playing at once: channel 1 a 1000 Hz sine at 50 %, channel 2 a
// 440 Hz triangle at 25 % (the example settings). Commands on standard input,
// one a line, each answered with one line on standard output:
//   freq N    channel 1 to N Hz and a restart with the window's 100 ms pause
//             (what Enter in the frequency field does)  -> "ok"
//   restart   stop, then start again                    -> "ok" or "not started"
//   stop      stop                                      -> "ok"
//   status    "playing", "ended: <reason>" (the run ended by itself) or "stopped"
//   quit      ends the program (so does the end of input or SIGTERM)
// When a run ends on a device failure, "device stopped" is written at once.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "engine/generator_lifecycle.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "platform/sound_device.h"
#include "synth/wave_codes.h"

using namespace tonolad;

namespace {

std::mutex g_output;
std::atomic<int32_t> g_freq1{1000};
// The current run ended by itself: its device failed (the only way a run ends
// without a stop), which DeviceStopped tells. Every start begins a new run.
std::atomic<bool> g_runEnded{false};

void Say(const std::string& line)
{
    std::lock_guard lock(g_output);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_freq1 = std::atoi(argv[1]);
    std::signal(SIGPIPE, SIG_IGN);

    GeneratorHooks hooks;
    hooks.ApplyControls = [] {
        g_runEnded = false;
        Params().Locked([](ParameterBlock& b) {
            b.SampleRate = 48000;
            b.BufferSize = 65536;
            b.OutWave1 = WaveSine;
            b.Freq1 = g_freq1.load();
            b.Amp1 = PercentToRaw(50);
            b.OutWave2 = WaveTriangle;
            b.Freq2 = 440;
            b.Amp2 = PercentToRaw(25);
            b.Time1 = 0.0;
            b.Time2 = 0.0;
        });
    };
    hooks.ShowDeviceError = [] { Say("device error"); };
    hooks.DeviceStopped = [] {
        g_runEnded = true;
        Say("device stopped");
    };
    SetGeneratorHooks(hooks);
    SetSoundBackend(platform::MakeAlsaBackend());

    // SIGTERM ends the input loop through a closed standard input.
    struct sigaction action {};
    action.sa_handler = [](int) { close(0); };
    sigaction(SIGTERM, &action, nullptr);

    StartGenerator();
    Say(GeneratorRunning() ? "started" : "not started");

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("freq ", 0) == 0) {
            g_freq1 = std::atoi(line.c_str() + 5);
            RestartGenerator(100);
            Say("ok");
        } else if (line == "restart") {
            StopGenerator();
            StartGenerator();
            Say(GeneratorRunning() ? "ok" : "not started");
        } else if (line == "stop") {
            StopGenerator();
            Say("ok");
        } else if (line == "status") {
            if (GeneratorRunning() && !g_runEnded)
                Say("playing");
            else if (GeneratorRunning())
                Say("ended: " + TakeGeneratorFailure());
            else
                Say("stopped");
        } else if (line == "quit") {
            break;
        } else {
            Say("unknown command");
        }
    }
    StopGenerator();
    SetGeneratorHooks({});
    return 0;
}
