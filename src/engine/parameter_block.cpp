#include "engine/parameter_block.h"

namespace tonolad {

ParameterBlock SharedParameters::Copy() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return block_;
}

BufferParams SharedParameters::TakeForBuffer() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    BufferParams p;
    p.SampleRate = block_.SampleRate;
    p.BufferSize = block_.BufferSize;
    p.OutWave1 = block_.OutWave1;
    p.Freq1 = block_.Freq1;
    p.Amp1 = block_.Amp1;
    p.Time1 = block_.Time1;
    p.OutWave2 = block_.OutWave2;
    p.Freq2 = block_.Freq2;
    p.Amp2 = block_.Amp2;
    p.Time2 = block_.Time2;
    p.SweepOn = block_.SweepOn;
    p.TimeEpoch = block_.TimeEpoch;
    return p;
}

void SharedParameters::StoreTimes(uint64_t epoch, double time1, double time2)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (block_.TimeEpoch != epoch)
        return;
    block_.Time1 = time1;
    block_.Time2 = time2;
}

void SharedParameters::Reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    block_ = ParameterBlock{};
}

SharedParameters& Params()
{
    static SharedParameters params;
    return params;
}

} // namespace tonolad
