// Figures of the stream in each format and rate: the processor time of 600 s
// of export (the whole of ExportWav into /dev/null: synthesis, layout,
// writes), and what steady play costs, as the synthesis of one buffer per
// second of sound it plays. 16 bits at 48 kHz is today's stream, beside 24
// bits at 96 kHz (twice the frames, 1.5 times the bytes) and the others.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/buffer_stream.h"
#include "engine/parameter_block.h"
#include "engine/stream_format.h"
#include "headless/export_wav.h"
#include "headless/start.h"
#include "synth/fill_channel.h"
#include "support/test_files.h"

namespace {

using namespace tonolad;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

const SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};

// A full-scale 1000 Hz sine on both channels, as the export benchmark of the
// program plays.
StartRequest FullScaleSine(const std::string& settings, SampleFormat format, int32_t rate)
{
    StartRequest r;
    r.settingsPath = settings;
    r.format = format;
    r.sampleRate = rate;
    r.channel1 = {.wave = WaveSine, .frequency = 1000, .amplitude = 100};
    r.channel2 = {.wave = WaveSine, .frequency = 1000, .amplitude = 100};
    return r;
}

// range(0): the format's number; range(1): the rate. One iteration is 600 s exported.
void BM_Export600Seconds(benchmark::State& state)
{
    const SampleFormat format = kFormats[state.range(0)];
    const auto rate = static_cast<int32_t>(state.range(1));
    testing::TempDir dir;
    testing::WriteSettings(dir.File("tonolad.dat"), testing::ExampleLines());
    double cpu = 0;
    for (auto _ : state) {
        PreparedStart start = headless::PrepareStart(FullScaleSine(dir.File("tonolad.dat"), format, rate));
        headless::ExportRequest request;
        request.path = "/dev/null";
        request.frames = headless::ExportFrames(600, rate);
        const double before = ProcessCpuSeconds();
        const std::string error = headless::ExportWav(start, request);
        cpu += ProcessCpuSeconds() - before;
        if (!error.empty())
            state.SkipWithError(error.c_str());
    }
    state.counters["cpu_s_per_600s"] = cpu / static_cast<double>(state.iterations());
    state.SetLabel(StreamFormatText(format, rate));
}
BENCHMARK(BM_Export600Seconds)
    ->ArgsProduct({{0}, {48000}})
    ->ArgsProduct({{1}, {48000, 96000, 192000}})
    ->ArgsProduct({{2, 3}, {96000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Steady play: one buffer synthesised as the worker makes it (the block read,
// both channels, the layout the device takes), its cost per second of sound.
void BM_PlayBufferPerSecondOfSound(benchmark::State& state)
{
    const SampleFormat format = kFormats[state.range(0)];
    const auto rate = static_cast<int32_t>(state.range(1));
    const PcmLayout layout = state.range(2) != 0 ? PcmLayout::S24_LE : PackedLayout(format);
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        SetStreamFormat(b, rate, format);
        b.OutWave1 = WaveSine;
        b.Freq1 = 997;
        b.Amp1 = 30000;
        b.OutWave2 = WaveTriangle;
        b.Freq2 = 440;
        b.Amp2 = 20000;
    });
    PrepareChannelSynthesis(rate);
    const int32_t frames = FramesPerBuffer(rate);
    std::vector<uint32_t> output(static_cast<size_t>(frames) * 2), one(static_cast<size_t>(frames)),
        two(static_cast<size_t>(frames));
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        SynthesiseBuffer(layout, output.data(), one.data(), two.data(), frames, rate);
        cpu += ProcessCpuSeconds() - before;
        benchmark::DoNotOptimize(output.data());
    }
    const double seconds = static_cast<double>(frames) / rate;
    state.counters["cpu_ms_per_s"] = cpu * 1e3 / static_cast<double>(state.iterations()) / seconds;
    state.SetLabel(StreamFormatText(format, rate) + (state.range(2) != 0 ? " in 4 bytes" : ""));
    Params().Reset();
}
BENCHMARK(BM_PlayBufferPerSecondOfSound)
    ->Args({0, 48000, 0})
    ->Args({1, 96000, 0})
    ->Args({1, 96000, 1})
    ->Args({3, 96000, 0})
    ->Args({1, 192000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
