// Speed of the channel synthesis: the plain extended-precision rules against
// the fast kernel, per waveform and for the whole stereo buffer the worker
// builds (sine 1000 Hz on channel 1, square 440 Hz on channel 2, 16384 samples
// each, interleaved).
//
//   synth_fast_bench                       all figures
//   synth_fast_bench --benchmark_filter=Ratio   just the side-by-side ratios
//
// All figures come from CPU time, so a busy machine disturbs them little.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <vector>

#include "synth/fast_fill_channel.h"
#include "synth/fill_channel.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

constexpr int32_t kN = 32768; // BufferSize / 2, as the worker passes it
constexpr int32_t kH = kN / 2;

using Fill = void (*)(int16_t*, int32_t, int32_t, int32_t, int32_t, double&, int32_t);

int32_t FrequencyFor(int32_t code) { return code == WaveSine ? 1000 : 440; }

// Arguments: code, 0 plain / 1 fast, start time (s), amplitude.
void BM_Channel(benchmark::State& state)
{
    const auto code = static_cast<int32_t>(state.range(0));
    const Fill fill = state.range(1) ? &FillChannel : &ReferenceFillChannel;
    double time = static_cast<double>(state.range(2));
    const auto amplitude = static_cast<int32_t>(state.range(3));
    std::vector<int16_t> block(kH);
    for (auto _ : state) {
        fill(block.data(), code, FrequencyFor(code), amplitude, kN, time, 48000);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kH);
    // Seconds per sample, printed with its SI prefix (e.g. "4.5ns").
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(kH), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Channel)
    ->ArgNames({"code", "fast", "start", "amp"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}, {3600}, {16384}})
    ->Unit(benchmark::kMicrosecond);

// The worker's buffer: both channels and the interleave.
void StereoBuffer(bool fast, double& t1, double& t2, int32_t amplitude, int16_t* left, int16_t* right,
                  int16_t* out)
{
    const Fill fill = fast ? &FillChannel : &ReferenceFillChannel;
    fill(left, WaveSine, 1000, amplitude, kN, t1, 48000);
    fill(right, WaveSquare, 440, amplitude, kN, t2, 48000);
    InterleaveChannels(out, left, right, kN);
}

// Arguments: 0 plain / 1 fast, start time (s), amplitude.
void BM_Stereo(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    double t1 = static_cast<double>(state.range(1));
    double t2 = t1;
    const auto amplitude = static_cast<int32_t>(state.range(2));
    std::vector<int16_t> left(kH), right(kH), out(kN);
    for (auto _ : state) {
        StereoBuffer(fast, t1, t2, amplitude, left.data(), right.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per stereo frame (two samples and their interleave).
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(kH), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stereo)
    ->ArgNames({"fast", "start", "amp"})
    ->ArgsProduct({{0, 1}, {0, 3600}, {16384, 32767}})
    ->Unit(benchmark::kMillisecond);

// CPU time of this thread: on a shared machine wall time also counts the
// moments the thread was waiting for a core.
double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Plain and fast side by side over the same sequence of blocks, timed by the
// thread's CPU clock. Counters: mean ns per sample of each, fast / plain of the
// means and of the best blocks. Arguments: code, start time, amplitude.
void BM_CodeRatio(benchmark::State& state)
{
    const auto code = static_cast<int32_t>(state.range(0));
    const double start = static_cast<double>(state.range(1));
    const auto amplitude = static_cast<int32_t>(state.range(2));
    std::vector<int16_t> block(kH);
    double tPlain = start, tFast = start;
    double sumPlain = 0, sumFast = 0, bestPlain = 1e30, bestFast = 1e30;
    for (auto _ : state) {
        const double a = Now();
        ReferenceFillChannel(block.data(), code, FrequencyFor(code), amplitude, kN, tPlain, 48000);
        const double b = Now();
        FillChannel(block.data(), code, FrequencyFor(code), amplitude, kN, tFast, 48000);
        const double c = Now();
        benchmark::DoNotOptimize(block.data());
        sumPlain += (b - a);
        sumFast += (c - b);
        bestPlain = std::min(bestPlain, (b - a));
        bestFast = std::min(bestFast, (c - b));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ns"] = sumPlain / n / kH * 1e9;
    state.counters["fast_ns"] = sumFast / n / kH * 1e9;
    state.counters["ratio"] = sumFast / sumPlain;
    state.counters["best_ratio"] = bestFast / bestPlain;
}
BENCHMARK(BM_CodeRatio)
    ->ArgNames({"code", "start", "amp"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {3600}, {16384}})
    ->Unit(benchmark::kMillisecond);

// The whole stereo buffer, plain and fast side by side (see BM_CodeRatio).
// Arguments: start time, amplitude.
void BM_StereoRatio(benchmark::State& state)
{
    const double start = static_cast<double>(state.range(0));
    const auto amplitude = static_cast<int32_t>(state.range(1));
    std::vector<int16_t> left(kH), right(kH), out(kN);
    double p1 = start, p2 = start, f1 = start, f2 = start;
    double sumPlain = 0, sumFast = 0, bestPlain = 1e30, bestFast = 1e30;
    for (auto _ : state) {
        const double a = Now();
        StereoBuffer(false, p1, p2, amplitude, left.data(), right.data(), out.data());
        const double b = Now();
        StereoBuffer(true, f1, f2, amplitude, left.data(), right.data(), out.data());
        const double c = Now();
        benchmark::DoNotOptimize(out.data());
        sumPlain += (b - a);
        sumFast += (c - b);
        bestPlain = std::min(bestPlain, (b - a));
        bestFast = std::min(bestFast, (c - b));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = sumPlain / n * 1e3;
    state.counters["fast_ms"] = sumFast / n * 1e3;
    state.counters["ratio"] = sumFast / sumPlain;
    state.counters["best_ratio"] = bestFast / bestPlain;
}
BENCHMARK(BM_StereoRatio)
    ->ArgNames({"start", "amp"})
    ->ArgsProduct({{0, 3600, 86400}, {16384, 32767}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tonolad
