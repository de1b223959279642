// What playing costs: the processor share and resident memory of the program
// while the worker streams into the test device playing in real time (48000
// frames per second, two buffers in flight, as a card), and how long a restart
// takes from the request to the new worker's first queued buffer.
//
// Figures come as counters:
//   BM_PlaybackResources: cpu_percent (of one core, all threads), rss_mb_max and
//     rss_mb_mean sampled every 100 ms, rss_mb_growth (last minus first sample),
//     buffers, underruns (a buffer queued after the previous one had run out).
//   BM_RestartToFirstBuffer: the iteration time is the request-to-first-buffer
//     time with no pause; stop_ms is the part spent stopping the old worker.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/derive_parameters.h"
#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "support/program_setup.h"
#include "support/test_sound_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tonolad;

// The generator as the program sets it up: the built-in settings, 48000 Hz,
// 65536-byte buffers, both channels sounding; with `sweep`, channel 1 swept in
// frequency from the built-in start so the sweep step is paid too.
struct Setup {
    ControlsState controls;
    std::shared_ptr<platform::TestSoundBackend> backend = std::make_shared<platform::TestSoundBackend>();

    explicit Setup(bool sweep)
    {
        // A card's pace; the bytes are not kept, their memory would count as ours.
        backend->SetRealTime(true);
        backend->SetKeepBytes(false);
        controls = testing::ProgramSetup();
        GeneratorHooks hooks;
        hooks.ApplyControls = [this] { DeriveParameters(controls); };
        hooks.ShowProgress = [](int32_t) {};
        SetGeneratorHooks(hooks);
        SetSoundBackend(backend);
        StartGenerator();
        if (sweep)
            Params().Locked([](ParameterBlock& b) {
                b.SweepOn = true;
                b.Freq1 = b.SweepFreqFrom;
                b.OutWave2 = 0;
            });
    }
    ~Setup()
    {
        StopGenerator();
        SetGeneratorHooks({});
        SetSoundBackend(nullptr);
        Params().Reset();
    }
};

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_PlaybackResources(benchmark::State& state)
{
    const auto seconds = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        Setup setup(state.range(1) != 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past the start-up
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        const auto stats0 = setup.backend->Snapshot();
        double rssMax = 0, rssSum = 0, rssFirst = 0, rssLast = 0;
        int samples = 0;
        while (Clock::now() - t0 < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            rssLast = ResidentMb();
            if (samples == 0)
                rssFirst = rssLast;
            rssMax = std::max(rssMax, rssLast);
            rssSum += rssLast;
            ++samples;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        const auto stats = setup.backend->Snapshot();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["rss_mb_max"] = rssMax;
        state.counters["rss_mb_mean"] = rssSum / samples;
        state.counters["rss_mb_growth"] = rssLast - rssFirst;
        state.counters["buffers"] = static_cast<double>(stats.queued - stats0.queued);
        state.counters["underruns"] = static_cast<double>(stats.underruns - stats0.underruns);
    }
}
// Arguments: seconds of playback, sweep running (1) or not (0).
BENCHMARK(BM_PlaybackResources)->Args({30, 0})->Args({30, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RestartToFirstBuffer(benchmark::State& state)
{
    Setup setup(false);
    double stopTotal = 0;
    for (auto _ : state) {
        // Let the worker settle into its wait for the playing buffer, at a
        // different point of that buffer each time.
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * (state.iterations() % 9)));
        const int opensBefore = setup.backend->Snapshot().opens;
        const auto request = Clock::now();
        StopGenerator();
        const auto stopped = Clock::now();
        StartGenerator();
        setup.backend->WaitUntil([&](const auto& k) { return k.opens > opensBefore && k.firstQueueSinceOpen; });
        const auto first = *setup.backend->Snapshot().firstQueueSinceOpen;
        state.SetIterationTime(std::chrono::duration<double>(first - request).count());
        stopTotal += std::chrono::duration<double, std::milli>(stopped - request).count();
    }
    state.counters["stop_ms"] = benchmark::Counter(stopTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestartToFirstBuffer)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
