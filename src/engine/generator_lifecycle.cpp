#include "engine/generator_lifecycle.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "engine/errors.h"
#include "engine/parameter_block.h"
#include "engine/service_thread.h"

namespace tonolad {
namespace {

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
    if (!backend->Probe(format)) {
        if (hooks.ShowDeviceError)
            hooks.ShowDeviceError();
        return;
    }
    if (hooks.ApplyControls)
        hooks.ApplyControls(); // an error leaves here, before any worker exists
    try {
        State().worker = platform::WorkerThread::Create<TServiceThread>(
            backend, hooks.ShowProgress, TServiceThread::kDefaultWaitBound, hooks.DeviceStopped);
    } catch (const std::system_error& e) {
        // The platform says why in its own terms; the user reads the program's message.
        throw Error(std::string("Thread creation error: ") + e.code().message());
    }
    State().failureTold = false;
}

void StopGenerator()
{
    std::unique_ptr<TServiceThread> worker = std::move(State().worker);
    if (!worker)
        return;
    worker->RequestStop();
    worker->Release(); // waits for the thread's end: the device is closed by then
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

bool GeneratorPlaying()
{
    return State().worker != nullptr && !State().worker->Finished();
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
