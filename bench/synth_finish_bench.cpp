// What a level and the dither cost per sample on top of today's synthesis
// (FillChannel with a whole amplitude and no dither): each iteration fills the
// same block both ways, so the figures share the machine's state of the
// moment. extra_ns is the dither's cost with the level's (which is none: the
// kernel takes a real amplitude as it takes a whole one). The plain rules with
// a level and the dither, for the margin to real time where the kernel is not
// built: deadline_fraction of one stereo buffer's 341 ms.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "synth/fill_channel.h"
#include "synth/reference_rules.h"
#include "synth/wave_codes.h"

namespace {

using tonolad::ChannelFinish;

constexpr int32_t kN = 32768;
constexpr int32_t kSamples = kN / 2;
constexpr double kDeadlineSeconds = 16384.0 / 48000.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The thread's own CPU time: the comparison of the three fills should not
// count what other processes on a shared machine take meanwhile.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_DitherCost(benchmark::State& state)
{
    const auto code = static_cast<int32_t>(state.range(0));
    std::vector<int16_t> block(kSamples);
    // Times of their own, so that each fill forms its sample times (none takes
    // the ones another kept) as the worker's first channel does.
    double timeBase = 0.0;
    double timeFine = 0.001;
    double timeDither = 0.002;
    uint64_t index = 0;
    double base = 0.0;
    double fine = 0.0;
    double dithered = 0.0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        tonolad::FillChannel(block.data(), code, 997, 16384, kN, timeBase, 48000);
        benchmark::DoNotOptimize(block.data());
        const double t1 = CpuSeconds();
        const ChannelFinish level{.amplitude = tonolad::reference::LevelPeak(-6.02)};
        tonolad::FillFinishedChannel(block.data(), code, 997, level, kN, timeFine, 48000);
        benchmark::DoNotOptimize(block.data());
        const double t2 = CpuSeconds();
        const ChannelFinish both{.amplitude = level.amplitude, .dither = true, .seed = 1, .channel = 0,
                                 .index = index};
        tonolad::FillFinishedChannel(block.data(), code, 997, both, kN, timeDither, 48000);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        const double t3 = CpuSeconds();
        index += kSamples;
        base += t1 - t0;
        fine += t2 - t1;
        dithered += t3 - t2;
    }
    const double samples = static_cast<double>(state.iterations()) * kSamples;
    state.counters["base_ns"] = base * 1e9 / samples;
    state.counters["level_ns"] = fine * 1e9 / samples;
    state.counters["dither_ns"] = dithered * 1e9 / samples;
    state.counters["extra_ns"] = (dithered - base) * 1e9 / samples;
}
BENCHMARK(BM_DitherCost)->ArgName("code")->DenseRange(tonolad::WaveSine, tonolad::WaveFallingRamp);

// The dither's values alone, as the kernel forms them: the floor of its cost.
void BM_DitherValues(benchmark::State& state)
{
    const uint64_t key = tonolad::reference::DitherKey(1, 0);
    std::vector<double> d(kSamples);
    uint64_t index = 0;
    for (auto _ : state) {
        for (int32_t k = 0; k < kSamples; k += 2) {
            const uint64_t bits = tonolad::reference::DitherPairBits(key, (index + static_cast<uint64_t>(k)) >> 1);
            d[static_cast<size_t>(k)] = tonolad::reference::DitherValue(static_cast<uint32_t>(bits));
            d[static_cast<size_t>(k) + 1] = tonolad::reference::DitherValue(static_cast<uint32_t>(bits >> 32));
        }
        benchmark::DoNotOptimize(d.data());
        index += kSamples;
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSamples,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DitherValues);

void BM_PlainRulesWithLevelAndDither(benchmark::State& state)
{
    const auto code = static_cast<int32_t>(state.range(0));
    std::vector<int16_t> block(kSamples);
    double time = 0.0;
    uint64_t index = 0;
    double total = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const ChannelFinish both{.amplitude = tonolad::reference::LevelPeak(-6.02), .dither = true, .seed = 1,
                                 .channel = 0, .index = index};
        tonolad::ReferenceFillFinishedChannel(block.data(), code, 997, both, kN, time, 48000);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        const double elapsed = Seconds(start, Clock::now());
        state.SetIterationTime(elapsed);
        total += elapsed;
        index += kSamples;
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["ns_per_sample"] = total * 1e9 / (calls * kSamples);
    // Two channels make a buffer.
    state.counters["deadline_fraction"] = 2.0 * total / calls / kDeadlineSeconds;
}
BENCHMARK(BM_PlainRulesWithLevelAndDither)
    ->ArgName("code")
    ->DenseRange(tonolad::WaveSine, tonolad::WaveFallingRamp)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

} // namespace
