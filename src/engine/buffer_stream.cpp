#include "engine/buffer_stream.h"

#include "engine/sweep.h"
#include "synth/fill_channel.h"

namespace tonolad {

void SetProgramStreamFormat(ParameterBlock& block)
{
    block.SampleRate = kProgramSampleRate;
    block.BufferSize = kProgramBufferSize;
}

void SynthesiseBuffer(int16_t* output, int16_t* scratch1, int16_t* scratch2, int32_t values, int32_t sampleRate)
{
    const BufferParams p = Params().TakeForBuffer();
    double time1 = p.Time1;
    double time2 = p.Time2;
    FillChannel(scratch1, p.OutWave1, p.Freq1, p.Amp1, values, time1, sampleRate);
    FillChannel(scratch2, p.OutWave2, p.Freq2, p.Amp2, values, time2, sampleRate);
    InterleaveChannels(output, scratch1, scratch2, values);
    // Dropped when the window set new start times meanwhile: those are where
    // the next buffer begins.
    Params().StoreTimes(p.TimeEpoch, time1, time2);
}

std::optional<int32_t> SweepBetweenBuffers()
{
    return Params().Locked([](ParameterBlock& block) -> std::optional<int32_t> {
        if (!block.SweepOn)
            return std::nullopt;
        return SweepStep(block);
    });
}

} // namespace tonolad
