// What one buffer of sound costs: FillChannel per sample for each waveform, and a
// whole refill (two channels and the interleave) against the playing time of a
// buffer, which is the only deadline the generator has.
//
// Wall-clock time is measured, as the deadline is a wall-clock one. The console
// shows counters with SI prefixes: a deadline_fraction of "1.7m" is 0.0017.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "synth/fill_channel.h"
#include "synth/wave_codes.h"

namespace {

constexpr int32_t kN = 32768;                       // values of one stereo buffer
constexpr int32_t kSamples = kN / 2;                // samples of one channel block
constexpr double kDeadlineSeconds = 16384.0 / 48000.0; // 341.33 ms

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

using FillFn = void (*)(int16_t*, int32_t, int32_t, int32_t, int32_t, double&, int32_t);

void FillPerSample(benchmark::State& state, FillFn fill)
{
    const auto code = static_cast<int32_t>(state.range(0));
    std::vector<int16_t> block(kSamples);
    double time = 0.0;
    double total = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        fill(block.data(), code, 997, 32767, kN, time, 48000);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        const double elapsed = Seconds(start, Clock::now());
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double calls = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["ns_per_sample"] = total * 1e9 / (calls * kSamples);
}

// What the worker calls.
void BM_FillChannel(benchmark::State& state)
{
    FillPerSample(state, &tonolad::FillChannel);
}
BENCHMARK(BM_FillChannel)
    ->ArgName("code")
    ->DenseRange(tonolad::WaveSine, tonolad::WaveFallingRamp)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The plain rules it is held to, for comparison.
void BM_ReferenceFillChannel(benchmark::State& state)
{
    FillPerSample(state, &tonolad::ReferenceFillChannel);
}
BENCHMARK(BM_ReferenceFillChannel)
    ->ArgName("code")
    ->DenseRange(tonolad::WaveSine, tonolad::WaveFallingRamp)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The worker's refill: channel 1, channel 2, interleave. Sine on both channels
// is the dearest pair.
void BM_Refill(benchmark::State& state)
{
    const auto code1 = static_cast<int32_t>(state.range(0));
    const auto code2 = static_cast<int32_t>(state.range(1));
    std::vector<int16_t> channel1(kSamples), channel2(kSamples), out(kN);
    double time1 = 0.0, time2 = 0.00075;
    double total = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        tonolad::FillChannel(channel1.data(), code1, 1000, 16384, kN, time1, 48000);
        tonolad::FillChannel(channel2.data(), code2, 440, 16384, kN, time2, 48000);
        tonolad::InterleaveChannels(out.data(), channel1.data(), channel2.data(), kN);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double elapsed = Seconds(start, Clock::now());
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double refill = total / static_cast<double>(state.iterations());
    state.counters["refill_ms"] = refill * 1e3;
    // Must stay well below 1 for gap-free sound.
    state.counters["deadline_fraction"] = refill / kDeadlineSeconds;
}
BENCHMARK(BM_Refill)
    ->ArgNames({"code1", "code2"})
    ->Args({tonolad::WaveSine, tonolad::WaveSine})
    ->Args({tonolad::WaveTriangle, tonolad::WaveSquare})
    ->Args({tonolad::WaveRisingRamp, tonolad::WaveFallingRamp})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
