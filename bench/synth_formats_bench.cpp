// Speed of the synthesis in each sample format at 48 and 96 kHz, against
// today's 16 bits at 48 kHz, plain rules and fast kernel; and the synthesis
// share of the export of 600 s of 24-bit 96 kHz stereo.
//
//   synth_formats_bench                              all figures
//   synth_formats_bench --benchmark_filter=Buffer    a stereo buffer per format and rate
//   synth_formats_bench --benchmark_filter=Export    the export's synthesis share
//
// A buffer is what the worker and the export make: 341.33 ms of both
// channels (a 1000 Hz full-scale sine on each, as the export benchmark
// plays it) and their frames in the device's or the file's layout. Each
// iteration makes one in the format under test and one of today's 16/48
// beside it, timed by the thread's CPU clock, so the ratio shares the
// machine's moment. ns_per_sample counts channel samples (two per frame).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/stream_format.h"
#include "synth/fill_channel.h"
#include "synth/pcm_layout.h"
#include "synth/reference_rules.h"
#include "synth/sample_format.h"
#include "synth/wave_codes.h"

namespace {

using namespace tonolad;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One stereo stream in a format and rate: its blocks, its bytes, its times.
struct Stream {
    SampleFormat format;
    int32_t rate;
    int32_t frames;
    bool plain;
    std::vector<int16_t> s16[2]; // the channel blocks, in the format's own type
    std::vector<int32_t> s32[2];
    std::vector<float> f32[2];
    std::vector<unsigned char> bytes;
    double t1 = 3600.0, t2 = 3600.0; // an hour into a run
    uint64_t index = 0;

    Stream(SampleFormat f, int32_t r, bool p)
        : format(f), rate(r), frames(static_cast<int32_t>(std::lround(16384.0 * r / 48000.0))), plain(p),
          bytes(static_cast<size_t>(2 * frames * LayoutSampleBytes(PackedLayout(f))))
    {
        for (int c = 0; c < 2; ++c) {
            if (f == SampleFormat::S16)
                s16[c].resize(static_cast<size_t>(frames));
            else if (f == SampleFormat::F32)
                f32[c].resize(static_cast<size_t>(frames));
            else
                s32[c].resize(static_cast<size_t>(frames));
        }
        PrepareChannelSynthesis(r);
    }

    void* Block(int c)
    {
        return format == SampleFormat::S16   ? static_cast<void*>(s16[c].data())
               : format == SampleFormat::F32 ? static_cast<void*>(f32[c].data())
                                             : static_cast<void*>(s32[c].data());
    }

    // One buffer: both channels and their frames.
    void Buffer()
    {
        const auto fill = plain ? &ReferenceFillFormatChannel : &FillFormatChannel;
        const ChannelFinish finish{.amplitude = reference::PercentPeak(format, 100.0L), .index = index};
        fill(format, Block(0), WaveSine, 1000, finish, frames, t1, rate);
        fill(format, Block(1), WaveSine, 1000, finish, frames, t2, rate);
        InterleaveFrames(PackedLayout(format), bytes.data(), Block(0), Block(1), frames);
        index += static_cast<uint64_t>(frames);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
};

// Arguments: format (0 s16, 1 s24, 2 s32, 3 f32), rate, 0 plain / 1 fast.
// Counters: ns per channel sample of the format under test and of today's
// 16/48 (fast) beside it, and their ratio.
void BM_Buffer(benchmark::State& state)
{
    const auto format = static_cast<SampleFormat>(state.range(0));
    const auto rate = static_cast<int32_t>(state.range(1));
    Stream tested(format, rate, state.range(2) == 0);
    Stream today(SampleFormat::S16, 48000, false);
    double testedSeconds = 0.0;
    double todaySeconds = 0.0;
    for (auto _ : state) {
        const double a = CpuSeconds();
        tested.Buffer();
        const double b = CpuSeconds();
        today.Buffer();
        const double c = CpuSeconds();
        testedSeconds += b - a;
        todaySeconds += c - b;
    }
    const double n = static_cast<double>(state.iterations());
    const double testedNs = testedSeconds / n / (2.0 * tested.frames) * 1e9;
    const double todayNs = todaySeconds / n / (2.0 * today.frames) * 1e9;
    state.counters["ns_per_sample"] = testedNs;
    state.counters["s16_48k_fast_ns"] = todayNs;
    state.counters["ratio"] = testedNs / todayNs;
}
BENCHMARK(BM_Buffer)
    ->ArgNames({"format", "rate", "fast"})
    ->ArgsProduct({{0, 1, 2, 3}, {48000, 96000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The export of 600 s of 24-bit 96 kHz stereo (S24_3LE, as its WAV holds
// it) against today's 16/48 (S16_LE): the synthesis and the packing of its
// buffers, timed buffer by buffer and scaled to the 600 s. The whole export
// (the file, the program around it) is measured end to end elsewhere; its
// target is 0.6 s of CPU.
void BM_ExportShare(benchmark::State& state)
{
    Stream wanted(SampleFormat::S24, 96000, false);
    Stream today(SampleFormat::S16, 48000, false);
    wanted.t1 = wanted.t2 = today.t1 = today.t2 = 0.0; // an export starts the run
    double wantedSeconds = 0.0;
    double todaySeconds = 0.0;
    for (auto _ : state) {
        const double a = CpuSeconds();
        wanted.Buffer();
        const double b = CpuSeconds();
        today.Buffer();
        const double c = CpuSeconds();
        wantedSeconds += b - a;
        todaySeconds += c - b;
    }
    const double n = static_cast<double>(state.iterations());
    const double buffers = 600.0 / (16384.0 / 48000.0);
    state.counters["s24_96k_600s_cpu_s"] = wantedSeconds / n * buffers;
    state.counters["s16_48k_600s_cpu_s"] = todaySeconds / n * buffers;
    state.counters["s24_96k_ns_per_sample"] = wantedSeconds / n / (2.0 * wanted.frames) * 1e9;
}
BENCHMARK(BM_ExportShare)->Unit(benchmark::kMillisecond);

// Each waveform alone, fast, per format and rate (one channel, an hour in):
// ns per sample. Arguments: code, format, rate.
void BM_Waveform(benchmark::State& state)
{
    const auto code = static_cast<int32_t>(state.range(0));
    const auto format = static_cast<SampleFormat>(state.range(1));
    const auto rate = static_cast<int32_t>(state.range(2));
    Stream stream(format, rate, false);
    double time = 3600.0;
    const ChannelFinish finish{.amplitude = reference::LevelPeak(format, -1.0)};
    for (auto _ : state) {
        FillFormatChannel(format, stream.Block(0), code, code == WaveSine ? 1000 : 440, finish, stream.frames, time,
                          rate);
        benchmark::DoNotOptimize(stream.Block(0));
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(stream.frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Waveform)
    ->ArgNames({"code", "format", "rate"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1, 2, 3}, {48000, 96000}})
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
