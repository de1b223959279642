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

namespace tonolad {

struct ParameterBlock {
    // Read by the worker.
    int32_t SampleRate = 0;
    int32_t BufferSize = 0;
    int32_t OutWave1 = 0;
    int32_t OutWave2 = 0;
    int32_t Freq1 = 0;
    int32_t Freq2 = 0;
    int32_t Amp1 = 0;
    int32_t Amp2 = 0;
    double Time1 = 0.0;
    double Time2 = 0.0;
    bool SweepOn = false;
    bool AmpSweep = false;
    int32_t SweepFreqFrom = 0;
    int32_t SweepFreqTo = 0;
    double SweepFreqStep = 0.0;
    double SweepAmpFrom = 0.0;
    double SweepAmpTo = 0.0;
    double SweepAmpStep = 0.0;

    // Used by the window thread only.
    int32_t Wave1 = 0;
    int32_t Wave2 = 0;
    bool Linked = false;
    int32_t BaseFreq1 = 0;
    int32_t BaseAmp1 = 0;
    bool Ready = false;
    int32_t FreqStep = 0;
    int32_t AmpStep = 0;
    std::string StartDir;

    // Bumped whenever the window thread sets the time positions, so that the
    // worker's write-back of a block that was in synthesis at that moment cannot
    // overwrite the fresh start times.
    uint64_t TimeEpoch = 0;
};

// One buffer's worth of parameters, taken by the worker in one piece.
struct BufferParams {
    int32_t SampleRate = 0;
    int32_t BufferSize = 0;
    int32_t OutWave1 = 0;
    int32_t Freq1 = 0;
    int32_t Amp1 = 0;
    double Time1 = 0.0;
    int32_t OutWave2 = 0;
    int32_t Freq2 = 0;
    int32_t Amp2 = 0;
    double Time2 = 0.0;
    bool SweepOn = false;
    uint64_t TimeEpoch = 0;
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
    // window thread has set new start times since the buffer was taken.
    void StoreTimes(uint64_t epoch, double time1, double time2);

    // Back to the all-zero state of program start.
    void Reset();

private:
    mutable std::mutex mutex_;
    ParameterBlock block_;
};

// The program's one parameter block.
SharedParameters& Params();

} // namespace tonolad
