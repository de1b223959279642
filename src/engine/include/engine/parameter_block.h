#pragma once
// The generator parameter block: what the window tells the worker to play.
//
// The window thread writes it, the worker reads it once per buffer and, during a
// sweep, moves Freq1 or Amp1 and advances the time positions. Every access goes
// through SharedParameters, whose lock is held only for copying values in or out,
// never while anyone waits on the sound device or on the other thread.
#include <cstdint>
#include <mutex>
#include <string>

#include "synth/sample_format.h" // the format the stream's samples are made in
#include "synth/wave_codes.h" // the codes the Wave and OutWave members hold

namespace tonolad {

// One buffer's worth of parameters: what the worker takes in one piece
// (TakeForBuffer) before it synthesises a buffer.
struct BufferParams {
    int32_t SampleRate = 0;
    int32_t BufferSize = 0; // 4 × the frames of one buffer: its bytes in 16 bits (engine/stream_format.h)
    SampleFormat Format = SampleFormat::S16; // the samples' format; the device's layout is the worker's
    int32_t OutWave1 = 0;   // waveform code channel 1 plays (0: silent)
    int32_t Freq1 = 0;      // Hz
    int32_t Amp1 = 0;       // raw, 0..32767 for 0..100 %
    double Time1 = 0.0;     // seconds: where the next buffer of channel 1 starts
    int32_t OutWave2 = 0;
    int32_t Freq2 = 0;
    int32_t Amp2 = 0;
    double Time2 = 0.0;
    bool SweepOn = false;

    // A level set for a channel: its peak in Format's units
    // (synth/reference_rules.h LevelPeak) in place of the amplitude of the %
    // field, which is raw 16 bits in every format (FormatAmplitude). The amplitude sweep moves
    // Amp1 in percent and plays it, the level kept for when the sweep stops.
    bool Fine1 = false;
    double Peak1 = 0.0;
    bool Fine2 = false;
    double Peak2 = 0.0;
    // TPDF dither of both channels with this seed.
    bool Dither = false;
    uint64_t DitherSeed = 0;
    // Frames synthesised since the block was reset: the dither's counter.
    uint64_t Frame = 0;

    // Bumped whenever the window thread sets the time positions, so that the
    // worker's write-back of a block that was in synthesis at that moment cannot
    // overwrite the fresh start times.
    uint64_t TimeEpoch = 0;
};

// The sweep of channel 1 in each kind, one step per buffer: the frequency
// from start to end (Hz), growing by step times itself; the amplitude from
// start to end by step (all in %).
struct SweepValues {
    int32_t SweepFreqFrom = 0;
    int32_t SweepFreqTo = 0;
    double SweepFreqStep = 0.0;
    double SweepAmpFrom = 0.0;
    double SweepAmpTo = 0.0;
    double SweepAmpStep = 0.0;
};

// What the settings file keeps of the block: the sweep values and the choices
// the window puts into the block directly.
struct SettingsValues : SweepValues {
    int32_t Wave1 = 0;    // waveform chosen for channel 1, whether it sounds or not
    int32_t Wave2 = 0;
    int32_t FreqStep = 0; // Hz per click of a frequency up-down
    int32_t AmpStep = 0;  // % per click of an amplitude up-down
    bool AmpSweep = false; // the sweep moves the amplitude, not the frequency
};

// The whole block. The worker reads the buffer parameters once per buffer
// and, during a sweep, AmpSweep and the sweep values; the rest is the window
// thread's alone.
struct ParameterBlock : BufferParams, SettingsValues {
    bool Linked = false;    // channel 2 repeats channel 1 with the phase shift
    int32_t BaseFreq1 = 0;  // channel 1's frequency as last set from the controls (a sweep moves Freq1 only)
    int32_t BaseAmp1 = 0;   // the same for its amplitude
    bool Ready = false;     // start-up has finished: the channel switches apply the controls
    std::string StartDir;   // the directory the program started in
};

class SharedParameters {
public:
    // Runs f(ParameterBlock&) with the lock held and returns its result. Keep f
    // short: it must not call back into the window, wait or allocate much.
    template <class F>
    decltype(auto) Locked(F&& f)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return f(block_);
    }

    // A copy of the whole block (tests, diagnostics, start-up).
    ParameterBlock Copy() const;

    // The worker's view of the next buffer.
    BufferParams TakeForBuffer() const;

    // The worker's write-back of the advanced time positions; ignored when the
    // window thread has set new start times since the buffer was taken. The
    // frame counter moves on by `frames` all the same: the dither never
    // repeats within a run.
    void StoreTimes(uint64_t epoch, double time1, double time2, uint64_t frames = 0);

    // Back to the all-zero state of program start.
    void Reset();

private:
    mutable std::mutex mutex_;
    ParameterBlock block_;
};

// The program's one parameter block.
SharedParameters& Params();

} // namespace tonolad
