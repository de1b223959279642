// Figures of the worker: how long one refill takes against the playing time of
// a buffer (341.33 ms, the only deadline), and how long a stop takes when the
// worker waits for the device.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/parameter_block.h"
#include "engine/service_thread.h"
#include "support/test_sound_device.h"
#include "synth/wave_codes.h"

namespace {

using namespace tonolad;
using platform::TestSoundBackend;

void SetTone(int32_t wave1, int32_t wave2)
{
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        b.SampleRate = 48000;
        b.BufferSize = 65536;
        b.OutWave1 = wave1;
        b.Freq1 = 997;
        b.Amp1 = 30000;
        b.OutWave2 = wave2;
        b.Freq2 = 440;
        b.Amp2 = 20000;
        b.Time2 = 0.00075;
    });
}

// One iteration is one buffer refilled and queued by the running worker (the
// device hands buffers back at once), the locking and queuing included.
void BM_WorkerBufferRefill(benchmark::State& state)
{
    SetTone(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    auto device = std::make_shared<TestSoundBackend>();
    device->SetFastMode(true);
    auto worker = platform::WorkerThread::Create<TServiceThread>(device, nullptr);
    size_t next = 1;
    for (auto _ : state) {
        device->WaitForQueued(next, std::chrono::seconds(30));
        ++next;
    }
    worker.reset();
    state.counters["deadline_ms"] = 16384.0 / 48.0;
    state.SetLabel("wave codes " + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1)));
    Params().Reset();
}
BENCHMARK(BM_WorkerBufferRefill)
    ->Args({WaveSine, WaveSine})
    ->Args({WaveSquare, WaveTriangle})
    ->Args({WaveRisingRamp, WaveFallingRamp})
    ->Args({WaveOff, WaveOff})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From the stop request to the worker's end while it waits on the device.
void BM_StopWhileWaiting(benchmark::State& state)
{
    SetTone(WaveSine, WaveSine);
    for (auto _ : state) {
        auto device = std::make_shared<TestSoundBackend>();
        auto worker = platform::WorkerThread::Create<TServiceThread>(device, nullptr);
        device->WaitUntil([](const TestSoundBackend::Counts& c) { return c.queued == 2 && c.waiting == 1; });
        const auto begin = std::chrono::steady_clock::now();
        worker->Release();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    Params().Reset();
}
BENCHMARK(BM_StopWhileWaiting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
