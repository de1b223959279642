// What playing costs: the processor share and resident memory of the program
// while the worker streams into a device paced like a real one (48000 frames per
// second, two buffers in flight), and how long a restart takes from the request
// to the new worker's first queued buffer.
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
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/derive_parameters.h"
#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "platform/sound_device.h"
#include "support/program_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tonolad;

// A device that plays in real time: each queued buffer lasts frames / 48000 s
// from the end of the one before (or from now, when the device ran dry).
class PacedBackend : public platform::SoundBackend, public std::enable_shared_from_this<PacedBackend> {
public:
    bool Probe(const platform::AudioFormat&) override { return true; }
    std::unique_ptr<platform::SoundDevice> CreateDevice() override;

    struct Stats {
        int devices = 0;
        size_t buffers = 0;
        int underruns = 0;
        std::optional<Clock::time_point> firstQueueOfLastDevice;
    };
    Stats Snapshot()
    {
        std::lock_guard lock(mutex);
        return stats;
    }
    // Waits until the device opened after `devicesBefore` others has queued a buffer.
    Clock::time_point WaitFirstQueue(int devicesBefore)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stats.devices > devicesBefore && stats.firstQueueOfLastDevice; });
        return *stats.firstQueueOfLastDevice;
    }

    std::mutex mutex;
    std::condition_variable changed;
    Stats stats;
};

class PacedDevice : public platform::SoundDevice {
public:
    explicit PacedDevice(std::shared_ptr<PacedBackend> backend) : b_(std::move(backend)) {}

    bool Open(const platform::AudioFormat& format) override
    {
        std::lock_guard lock(b_->mutex);
        rate_ = format.sampleRate;
        frameBytes_ = format.channels * format.bitsPerSample / 8;
        signalled_ = true;
        ++b_->stats.devices;
        b_->stats.firstQueueOfLastDevice.reset();
        b_->changed.notify_all();
        return true;
    }
    bool Queue(const void*, size_t bytes) override
    {
        std::lock_guard lock(b_->mutex);
        const auto now = Clock::now();
        const auto length = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes / frameBytes_) / rate_));
        if (lastEnd_ && now > *lastEnd_)
            ++b_->stats.underruns;
        const auto start = lastEnd_ ? std::max(now, *lastEnd_) : now;
        lastEnd_ = start + length;
        ends_.push_back(*lastEnd_);
        ++b_->stats.buffers;
        if (!b_->stats.firstQueueOfLastDevice)
            b_->stats.firstQueueOfLastDevice = now;
        b_->changed.notify_all();
        return true;
    }
    platform::WaitResult Wait(std::chrono::milliseconds bound) override
    {
        std::unique_lock lock(b_->mutex);
        const auto deadline = Clock::now() + bound;
        for (;;) {
            if (woken_) {
                woken_ = false;
                return platform::WaitResult::Woken;
            }
            // Finished buffers merge into one signal, as with an auto-reset event.
            const auto now = Clock::now();
            while (!ends_.empty() && ends_.front() <= now) {
                ends_.pop_front();
                signalled_ = true;
            }
            if (signalled_) {
                signalled_ = false;
                return platform::WaitResult::Completed;
            }
            if (now >= deadline)
                return platform::WaitResult::TimedOut;
            const auto until = ends_.empty() ? deadline : std::min(deadline, ends_.front());
            b_->changed.wait_until(lock, until);
        }
    }
    void Wake() override
    {
        std::lock_guard lock(b_->mutex);
        woken_ = true;
        b_->changed.notify_all();
    }
    void Reset() override
    {
        std::lock_guard lock(b_->mutex);
        ends_.clear();
        lastEnd_.reset();
    }
    void Close() override { Reset(); }

private:
    std::shared_ptr<PacedBackend> b_;
    int32_t rate_ = 48000;
    int32_t frameBytes_ = 4;
    bool signalled_ = false;
    bool woken_ = false;
    std::deque<Clock::time_point> ends_;
    std::optional<Clock::time_point> lastEnd_;
};

std::unique_ptr<platform::SoundDevice> PacedBackend::CreateDevice()
{
    return std::make_unique<PacedDevice>(shared_from_this());
}

// The generator as the program sets it up: the built-in settings, 48000 Hz,
// 65536-byte buffers, both channels sounding; with `sweep`, channel 1 swept in
// frequency from the built-in start so the sweep step is paid too.
struct Setup {
    ControlsState controls;
    std::shared_ptr<PacedBackend> backend = std::make_shared<PacedBackend>();

    explicit Setup(bool sweep)
    {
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
        state.counters["buffers"] = static_cast<double>(stats.buffers - stats0.buffers);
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
        const int devicesBefore = setup.backend->Snapshot().devices;
        const auto request = Clock::now();
        StopGenerator();
        const auto stopped = Clock::now();
        StartGenerator();
        const auto first = setup.backend->WaitFirstQueue(devicesBefore);
        state.SetIterationTime(std::chrono::duration<double>(first - request).count());
        stopTotal += std::chrono::duration<double, std::milli>(stopped - request).count();
    }
    state.counters["stop_ms"] = benchmark::Counter(stopTotal, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestartToFirstBuffer)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
