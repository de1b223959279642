#pragma once
// Starting, stopping and restarting the worker that plays the parameter block.
// Window thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sound_device.h"
#include "synth/sample_format.h"

namespace tonolad {

struct GeneratorHooks {
    // The window's ApplyControls; may raise tonolad::Error (then no worker starts).
    std::function<void()> ApplyControls;
    // Shows the modal "Ошибка аудиоустройства" box.
    std::function<void()> ShowDeviceError;
    // Called on the worker thread after each sweep step with the bar position
    // (not yet clamped to 0..100), outside every lock; must not block (the window
    // queues it to its own thread). Never called once StopGenerator has returned.
    // The worker keeps the hook it was started with.
    std::function<void(int32_t)> ShowProgress;
    // Called on the worker thread when its run ended because the sound device
    // failed (a server gone, a card unplugged), never after
    // a stop request; must not block (the window queues it to its own thread
    // and asks TakeGeneratorFailure there). The worker keeps the hook it was
    // started with, so a late call may belong to a worker already replaced.
    // A device that fails while it plays (a sound server gone) does not end
    // the run: the run waits for it (DeviceNews).
    std::function<void()> DeviceStopped;
    // Called on the worker thread when its run lost its device and waits for
    // it, and when a device of the run has played its first buffer; must not
    // block (the window queues it to its own thread and asks
    // TakeGeneratorDeviceNews there). Kept by the worker, as DeviceStopped.
    std::function<void()> DeviceNews;
};

void SetGeneratorHooks(GeneratorHooks hooks);

// The sound backend the generator probes and plays through; ALSA "default"
// unless a test sets another (nullptr goes back to ALSA "default").
void SetSoundBackend(std::shared_ptr<platform::SoundBackend> backend);
std::shared_ptr<platform::SoundBackend> CurrentSoundBackend();

// The ALSA PCM the generator plays on: "default" until set. Setting it makes
// the ALSA backend on that PCM the current one (replacing a test's); it takes
// effect at the next start, so a caller that wants it heard at once restarts.
void SetOutputDevice(const std::string& pcmName);
std::string OutputDevice();

// The rate and sample format the next start plays at (the window's choice for
// its device): put into the block by that start once the worker before it has
// stopped, before the device is asked, so no worker ever sees the block's
// stream change under it. Taken by that one start; later starts play what the
// block then holds.
void SetNextStartStreamFormat(int32_t sampleRate, SampleFormat format);

// Probe; on failure ShowDeviceError and nothing else. Then ApplyControls, then a
// new running worker. A start that replaces a worker waiting for its device
// (the same device) waits on in the same way when the probe is refused for a
// reason that waiting may mend, instead of telling the device error: the
// sound comes back when the device does, with the new values. Raises what ApplyControls raises, and
// "Thread creation error: %s" when the thread cannot be created. A worker that
// still runs is stopped first, so there is never more than one that plays.
// The probe opens the device and the worker plays on what it opened (one
// connection per start). A probe that gives no answer within a fraction of a
// second (a sound server that is stopped) counts as passed: the worker waits
// for that open, and plays once it has opened.
void StartGenerator();
// The same, with `beforePlaying` run after ApplyControls, before the worker
// exists: what the block is to hold from the first buffer on (a sweep that
// starts with this start). It may raise, as ApplyControls may.
void StartGenerator(const std::function<void()>& beforePlaying);
// Stop request, wait for the worker's end, release it. Harmless without a
// worker. Returns within a fraction of a second whatever the device does: a
// worker stuck in a call of a device that does not answer is left behind,
// cut off from everything it shared, to close its device and end by itself
// (see GeneratorLeftThreadsBehind).
void StopGenerator();
// StopGenerator, a pause of pauseMs, StartGenerator. The pause is silence of
// its own length: the new run starts as soon as the old one has stopped, and
// its device plays silence until the pause is over, so the new sound comes
// back when the pause ends, not the pause plus the time a start takes. The
// calling thread is held for the pause, and what the start tells (the device
// error, an error of ApplyControls) comes after it, as after a slept pause. A
// device that refuses inside the pause is asked again at its end (it may have
// been freed meanwhile); only that answer counts.
void RestartGenerator(int32_t pauseMs);

// Whether a worker object exists (its thread may have ended early: a run that
// its device ended tells so through the DeviceStopped hook).
bool GeneratorRunning();
// Whether a worker's run goes on: it plays, or waits for its device to come
// back. False without a worker and once its run has ended by itself.
bool GeneratorRunGoesOn();
// Whether a worker or a probe that a stop or a start stopped waiting for is
// still stuck in a call of its sound device.
bool GeneratorLeftThreadsBehind();
// For the very end of the program, after its last StopGenerator: when
// GeneratorLeftThreadsBehind() still holds after the time a device that
// answers takes (a call given up on just now may be about to return), writes one line on standard error naming the
// device that did not answer and ends the process at once with `status`,
// without waiting for the device and without running destructors under a
// thread that may still be inside the device's library. Otherwise returns.
void EndNowIfTheDeviceHangs(int status);

// Why the current worker's run ended on a device failure, the first time it is
// asked; empty after that, while it plays, and without a worker. So a failure
// is told once, and never one of a worker that a restart has replaced.
std::string TakeGeneratorFailure();

// What the user has not been told yet of the sound: that the device stopped
// and the generator waits for it (Lost, with the device's reason), or that
// it plays again (Back). Each once: Lost once for a wait, across the
// restarts made during it, and Back once when the sound is out again; never
// of a worker that a restart has replaced.
struct DeviceNews {
    enum class Kind { None, Lost, Back };
    Kind kind = Kind::None;
    std::string reason; // Lost's
};
DeviceNews TakeGeneratorDeviceNews();

} // namespace tonolad
