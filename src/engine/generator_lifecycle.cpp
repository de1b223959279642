#include "engine/generator_lifecycle.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/errors.h"
#include "engine/parameter_block.h"
#include "engine/service_thread.h"

namespace tonolad {
namespace {

using namespace std::chrono_literals;

// How long a stop waits for a worker inside a call of its sound device. A
// sound server that is stopped (SIGSTOP) holds the pulse plugin's drop and
// close until it moves again, for ever if need be; a device that answers
// takes a few milliseconds. A worker that is not back by then is left behind,
// so that no stop, restart or end of the program hangs on the device.
constexpr auto kDeviceAnswer = 300ms;
// However a stopping worker spends its time, no stop waits longer than this.
constexpr auto kLongestStop = 2000ms;
// How long a start waits for the device's probe. The pulse plugin's open
// waits for a stopped server (30 s, then gives up); a probe that does not
// answer in time counts as passed, and the worker's own open waits for the
// server, on its own thread.
constexpr auto kProbeAnswer = 400ms;

struct Generator {
    std::mutex mutex; // guards hooks and backend; the worker is the window thread's alone
    GeneratorHooks hooks;
    std::shared_ptr<platform::SoundBackend> backend;
    std::string device = "default"; // the PCM of the ALSA backend made on demand
    std::unique_ptr<TServiceThread> worker;
    bool failureTold = false; // of this worker; window thread only, as the worker pointer
};

Generator& State()
{
    // The parameter block is built first so that it is destroyed last: a worker
    // still running when the program ends is joined while the block exists.
    Params();
    static Generator generator;
    return generator;
}

GeneratorHooks Hooks()
{
    std::lock_guard lock(State().mutex);
    return State().hooks;
}

} // namespace

void SetGeneratorHooks(GeneratorHooks hooks)
{
    std::lock_guard lock(State().mutex);
    State().hooks = std::move(hooks);
}

void SetSoundBackend(std::shared_ptr<platform::SoundBackend> backend)
{
    std::lock_guard lock(State().mutex);
    State().backend = std::move(backend);
}

void SetOutputDevice(const std::string& pcmName)
{
    std::lock_guard lock(State().mutex);
    State().device = pcmName;
    State().backend = platform::MakeAlsaBackend(pcmName);
}

std::string OutputDevice()
{
    std::lock_guard lock(State().mutex);
    return State().device;
}

std::shared_ptr<platform::SoundBackend> CurrentSoundBackend()
{
    std::lock_guard lock(State().mutex);
    if (!State().backend)
        State().backend = platform::MakeAlsaBackend(State().device);
    return State().backend;
}

void StartGenerator()
{
    // At most one worker: a start over a running one ends it first, before the
    // probe, which would otherwise find the device taken.
    StopGenerator();
    const std::shared_ptr<platform::SoundBackend> backend = CurrentSoundBackend();
    const GeneratorHooks hooks = Hooks();
    platform::AudioFormat format; // what the worker will open: 2 × 16 bits at SampleRate
    const int32_t rate = Params().Locked([](const ParameterBlock& b) { return b.SampleRate; });
    if (rate > 0)
        format.sampleRate = rate;
    // The probe's answer: 1 opened, 0 refused; -1 while it has none.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    platform::RunWithin(kProbeAnswer, [backend, format, answer] { answer->store(backend->Probe(format) ? 1 : 0); });
    if (answer->load() == 0) {
        if (hooks.ShowDeviceError)
            hooks.ShowDeviceError();
        return;
    }
    if (hooks.ApplyControls)
        hooks.ApplyControls(); // an error leaves here, before any worker exists
    try {
        State().worker = platform::WorkerThread::Create<TServiceThread>(
            backend, hooks.ShowProgress, TServiceThread::kDefaultWaitSlice, hooks.DeviceStopped);
    } catch (const std::system_error& e) {
        // The platform says why in its own terms; the user reads the program's message.
        throw Error(std::string("Thread creation error: ") + e.code().message());
    }
    State().failureTold = false;
}

namespace {

// Waits for a stopping worker's end, but not for a device that does not answer.
bool WorkerEnds(TServiceThread& worker)
{
    const auto asked = std::chrono::steady_clock::now();
    for (;;) {
        if (worker.WaitForEnd(5ms))
            return true;
        const auto now = std::chrono::steady_clock::now();
        const auto since = worker.InDeviceCallSince();
        if ((since && now - std::max(*since, asked) >= kDeviceAnswer) || now - asked >= kLongestStop)
            return false;
    }
}

} // namespace

void StopGenerator()
{
    std::unique_ptr<TServiceThread> worker = std::move(State().worker);
    if (!worker)
        return;
    worker->RequestStop();
    if (WorkerEnds(*worker)) {
        worker->Release(); // the device is closed by now
        return;
    }
    // It can never play again: the stop request keeps it from queuing, and
    // cut off it touches nothing it shares with the next worker. It closes
    // its device and ends whenever the device lets it.
    worker->Disown();
    platform::WorkerThread::LeaveBehind(std::move(worker));
}

void RestartGenerator(int32_t pauseMs)
{
    StopGenerator();
    if (pauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    StartGenerator();
}

bool GeneratorRunning()
{
    return State().worker != nullptr;
}

bool GeneratorLeftThreadsBehind()
{
    return platform::ThreadsLeftBehind() > 0;
}

void EndNowIfTheDeviceHangs(int status)
{
    if (!GeneratorLeftThreadsBehind())
        return;
    std::fprintf(stderr, "tonolad: the sound device \"%s\" did not answer; ending without waiting for it\n",
                 OutputDevice().c_str());
    std::fflush(nullptr);
    ::_exit(status);
}

std::string TakeGeneratorFailure()
{
    Generator& g = State();
    if (!g.worker || g.failureTold)
        return {};
    std::string failure = g.worker->Failure();
    if (!failure.empty())
        g.failureTold = true;
    return failure;
}

} // namespace tonolad
