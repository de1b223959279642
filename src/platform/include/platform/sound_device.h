#pragma once
// The sound device layer: what the worker needs of an output device, with an
// ALSA implementation (the PCM "default") and a test device.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_fault.h"

namespace tonolad::platform {

struct AudioFormat {
    int32_t channels = 2;
    int32_t sampleRate = 48000;
    int32_t bitsPerSample = 16; // signed little-endian: 16, 24 or 32; or 32 with floatingPoint
    bool floatingPoint = false; // IEEE single precision, little-endian
    // Bytes one sample takes in a frame: 0 asks for whatever the device takes
    // (24 bits: 3 bytes packed, or the low 3 of 4); after the open the one it took.
    int32_t containerBytes = 0;
};

// The same samples asked for: channels, rate, bits and kind, and the
// container where both name one.
bool SameSamples(const AudioFormat& a, const AudioFormat& b);

enum class WaitResult {
    Completed, // the open notification or a finished buffer
    Woken,     // Wake() was called (a stop request)
    TimedOut,  // the wait's bound ran out with nothing finished and nothing failed
    Failed,    // a device error: end the run
};

// One run's device. Used by the worker thread only, except Wake().
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Opens the device for playback. On success one completion is pending at once
    // (as if a buffer had finished), so the first Wait() returns immediately.
    virtual bool Open(const AudioFormat& format) = 0;
    // Queues one buffer behind those queued before; it plays without a gap. The
    // device may read the bytes until the buffer has finished, so they stay
    // unchanged until a later Wait() has handed it back.
    virtual bool Queue(const void* data, size_t bytes) = 0;
    // Queues `frames` of silence behind what is queued, to play before the
    // buffer queued next: the start of a sound that is due a while from now
    // (a restart's pause), so that the device is running when it is due and
    // the time a start takes falls into the silence instead of after it. Not
    // a buffer of ours: it has no completion of its own and does not count
    // among the two; the completion of the open may come only once it has
    // played.
    virtual bool QueueSilence(size_t frames) = 0;
    // Waits until a queued buffer has finished (at most one of ours stays queued
    // behind the playing one), or Wake() is called, or the bound runs out. A
    // device that stands still (a sound server that is stopped) is no failure:
    // the wait runs out, and playing goes on when the device does.
    virtual WaitResult Wait(std::chrono::milliseconds bound) = 0;
    // Any thread: makes a pending or the next Wait() return Woken.
    virtual void Wake() = 0;
    // Stops playback at once and drops everything queued.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    // What the open agreed on with the device (ALSA's negotiated format and
    // rate); with containerBytes 0 the open's own format, packed.
    virtual AudioFormat Opened() const { return {}; }
    // What the last failure was, e.g. "snd_pcm_hw_params_set_rate_near: Invalid
    // argument"; empty when nothing has failed since Open(). For tests and
    // diagnostics only: nothing is shown to the user.
    virtual std::string LastError() const { return {}; }
    // The kind of the last failure; None when nothing has failed since Open().
    virtual DeviceFault LastFault() const { return LastError().empty() ? DeviceFault::None : DeviceFault::Other; }
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Can a device be opened for playback in this format? Opens and closes at once.
    virtual bool Probe(const AudioFormat& format) = 0;
    virtual std::unique_ptr<SoundDevice> CreateDevice() = 0;
    // The probe that keeps what it opened: a device open for playback in this
    // format, ready to queue, or nothing when it does not open (why in
    // LastError()). A start asks this once and plays on what it got, so it
    // connects to a sound server once, not once to ask and again to play.
    virtual std::unique_ptr<SoundDevice> OpenForPlayback(const AudioFormat& format);
    // Why the last Probe() or OpenForPlayback() failed; empty after a successful one.
    virtual std::string LastError() const { return {}; }
    // Its kind; None after a successful one.
    virtual DeviceFault LastFault() const { return LastError().empty() ? DeviceFault::None : DeviceFault::Other; }
};

// The ALSA backend on the PCM "default".
std::shared_ptr<SoundBackend> MakeAlsaBackend(const std::string& pcmName = "default");

} // namespace tonolad::platform
