#include "engine/generator_lifecycle.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/errors.h"
#include "engine/parameter_block.h"
#include "engine/service_thread.h"
#include "engine/stream_format.h"
#include "platform/device_opening.h"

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
    bool lostTold = false;    // the user knows the sound is gone and not yet that it is back; the same
    std::optional<std::pair<int32_t, SampleFormat>> nextFormat; // for the next start; window thread only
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

void SetNextStartStreamFormat(int32_t sampleRate, SampleFormat format)
{
    State().nextFormat = std::pair{sampleRate, format};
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

namespace {

// What a start plays in: two channels of the block's Format at its SampleRate.
platform::AudioFormat StartFormat()
{
    const auto [rate, sampleFormat] =
        Params().Locked([](const ParameterBlock& b) { return std::pair{b.SampleRate, b.Format}; });
    return DeviceFormat(sampleFormat, rate > 0 ? rate : kProgramSampleRate);
}

using Clock = std::chrono::steady_clock;

void StopWorker();

// Whether a start now goes on with the wait of the worker it replaces: that
// worker waits for its device, or the user was told it did and not yet that
// it is back, and the start plays on the same device.
bool ContinuesAWait()
{
    const Generator& g = State();
    if (!g.worker || g.worker->Backend() != CurrentSoundBackend())
        return false;
    return g.lostTold || g.worker->LostDevice().has_value();
}

// A start whose sound is due at soundAt (a restart's): what it tells the user,
// a box or an error, comes no earlier than that, where a start after a slept
// pause would have told it. continuesAWait: see ContinuesAWait.
void Start(std::optional<Clock::time_point> soundAt, bool continuesAWait,
           const std::function<void()>& beforePlaying = {})
{
    // At most one worker: a start over a running one ends it first, before the
    // probe, which would otherwise find the device taken.
    StopWorker();
    if (const auto next = std::exchange(State().nextFormat, std::nullopt))
        Params().Locked([&](ParameterBlock& b) { SetStreamFormat(b, next->first, next->second); });
    const std::shared_ptr<platform::SoundBackend> backend = CurrentSoundBackend();
    const GeneratorHooks hooks = Hooks();
    const platform::AudioFormat format = StartFormat();
    const auto afterPause = [&soundAt] {
        if (soundAt)
            std::this_thread::sleep_until(*soundAt);
    };
    // The probe opens the device on a thread of its own and keeps it open for
    // the worker: one connection to a sound server per start.
    std::shared_ptr<platform::DeviceOpening> opening = platform::DeviceOpening::Begin(backend, format);
    // Abandoned on every way out that starts no worker: the device is closed.
    struct Unused {
        std::shared_ptr<platform::DeviceOpening>* opening;
        ~Unused()
        {
            if (*opening)
                (*opening)->Abandon();
        }
    } unused{&opening};
    while (opening->AnsweredWithin(kProbeAnswer) && !opening->Opened()) {
        // The worker asks on by itself, as the one before it did.
        if (continuesAWait && platform::WaitingMayMend(opening->Fault()))
            break;
        if (!soundAt || Clock::now() >= *soundAt) {
            afterPause();
            State().lostTold = false; // the box tells what there is to tell now
            if (hooks.ShowDeviceError)
                hooks.ShowDeviceError();
            return;
        }
        // Refused inside the pause: a card that another program, or a run
        // left behind, still held may be free by its end. Asked again then,
        // as a start after a slept pause would ask.
        opening->Abandon();
        afterPause();
        opening = platform::DeviceOpening::Begin(backend, format);
    }
    try {
        if (hooks.ApplyControls)
            hooks.ApplyControls(); // an error leaves here, before any worker exists
        if (beforePlaying)
            beforePlaying();
    } catch (...) {
        afterPause();
        throw;
    }
    try {
        State().worker = platform::WorkerThread::Create<TServiceThread>(
            backend, hooks.ShowProgress, TServiceThread::kDefaultWaitSlice, hooks.DeviceStopped,
            TServiceThread::kDefaultSlowOpen, opening, soundAt, hooks.DeviceNews, continuesAWait);
    } catch (const std::system_error& e) {
        afterPause();
        // The platform says why in its own terms; the user reads the program's message.
        throw Error(std::string("Thread creation error: ") + e.code().message());
    }
    opening = nullptr; // the worker's now
    State().failureTold = false;
}

} // namespace

void StartGenerator()
{
    Start(std::nullopt, ContinuesAWait());
}

void StartGenerator(const std::function<void()>& beforePlaying)
{
    Start(std::nullopt, ContinuesAWait(), beforePlaying);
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

// StopGenerator's stop, for a start that follows it at once.
void StopWorker()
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

} // namespace

void StopGenerator()
{
    StopWorker();
    State().lostTold = false; // nothing plays any more that could come back
}

void RestartGenerator(int32_t pauseMs)
{
    const bool continuesAWait = ContinuesAWait();
    StopWorker();
    if (pauseMs <= 0) {
        Start(std::nullopt, continuesAWait);
        return;
    }
    // The pause is played, not slept: the new run starts at once and its
    // device plays silence until the pause is over, so the connection to a
    // sound server, the stream's set-up and the first buffer all happen inside
    // the pause instead of after it, and the sound comes back when the pause
    // ends. The calling thread is held for the pause all the same.
    const Clock::time_point soundAt = Clock::now() + std::chrono::milliseconds(pauseMs);
    Start(soundAt, continuesAWait);
    std::this_thread::sleep_until(soundAt);
}

bool GeneratorRunning()
{
    return State().worker != nullptr;
}

bool GeneratorRunGoesOn()
{
    return State().worker != nullptr && !State().worker->Finished();
}

bool GeneratorLeftThreadsBehind()
{
    return platform::ThreadsLeftBehind() > 0;
}

void EndNowIfTheDeviceHangs(int status)
{
    // A call given up on a moment ago (an open under way as the stop came) is
    // usually about to return: only one still inside after the time a device
    // that answers takes counts as a device that does not answer.
    const auto givenUpBy = Clock::now() + kDeviceAnswer;
    while (GeneratorLeftThreadsBehind() && Clock::now() < givenUpBy)
        std::this_thread::sleep_for(5ms);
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
    if (!failure.empty()) {
        g.failureTold = true;
        g.lostTold = false; // this is the last word on that sound
    }
    return failure;
}

DeviceNews TakeGeneratorDeviceNews()
{
    Generator& g = State();
    if (!g.worker || g.failureTold)
        return {};
    if (std::optional<std::string> lost = g.worker->LostDevice()) {
        if (g.lostTold)
            return {};
        g.lostTold = true;
        return {DeviceNews::Kind::Lost, std::move(*lost)};
    }
    if (g.lostTold && g.worker->Played()) {
        g.lostTold = false;
        return {DeviceNews::Kind::Back, {}};
    }
    return {};
}

} // namespace tonolad
