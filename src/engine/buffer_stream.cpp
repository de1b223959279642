/*
 * Turns the shared parameter block into interleaved two-channel sound, one buffer at a time. Each
 * buffer works from a copy of the parameters taken under the lock, fills one scratch block per
 * channel, interleaves them and hands the advanced times back to the block. The sweep step changes
 * the block itself, so its effect is heard from the next buffer's copy on.
 */
#include "engine/buffer_stream.h"

#include "engine/sweep.h"
#include "synth/fill_channel.h"

namespace tonolad {

void SetProgramStreamFormat(ParameterBlock& block)
{
    SetStreamFormat(block, kProgramSampleRate, kProgramSampleFormat);
}

void SynthesiseBuffer(int16_t* output, int16_t* scratch1, int16_t* scratch2, int32_t values, int32_t sampleRate)
{
    // Values count both channels: 32768 values make 16384 frames.
    SynthesiseBuffer(PcmLayout::S16_LE, output, scratch1, scratch2, values / 2, sampleRate);
}

void SynthesiseBuffer(PcmLayout layout, void* output, void* scratch1, void* scratch2, int32_t frames,
                      int32_t sampleRate)
{
    const SampleFormat format = LayoutFormat(layout);
    bool ampSweep = false;
    // The sweep flags are read under the same lock as the copy, so both describe one state; the
    // synthesis below runs without the lock.
    const BufferParams p = Params().Locked([&](ParameterBlock& b) {
        ampSweep = b.SweepOn && b.AmpSweep;
        return static_cast<BufferParams>(b);
    });
    double time1 = p.Time1;
    double time2 = p.Time2;
    // The amplitude sweep plays channel 1 in percent; a level it passes over
    // comes back when the sweep stops.
    const bool fine1 = p.Fine1 && !ampSweep;
    const ChannelFinish finish1{.amplitude = fine1 ? p.Peak1 : FormatAmplitude(format, p.Amp1),
                                .dither = p.Dither, .seed = p.DitherSeed, .channel = 0, .index = p.Frame};
    // Channel 2 keeps its fine peak during an amplitude sweep. Both channels share seed and frame
    // index, and only the channel number tells their dither apart.
    const ChannelFinish finish2{.amplitude = p.Fine2 ? p.Peak2 : FormatAmplitude(format, p.Amp2),
                                .dither = p.Dither, .seed = p.DitherSeed, .channel = 1, .index = p.Frame};
    FillFormatChannel(format, scratch1, p.OutWave1, p.Freq1, finish1, frames, time1, sampleRate);
    FillFormatChannel(format, scratch2, p.OutWave2, p.Freq2, finish2, frames, time2, sampleRate);
    // This call counts values, the other one frames: 16384 frames are passed as 32768 here.
    if (layout == PcmLayout::S16_LE)
        InterleaveChannels(static_cast<int16_t*>(output), static_cast<const int16_t*>(scratch1),
                           static_cast<const int16_t*>(scratch2), 2 * frames);
    else
        InterleaveFrames(layout, output, scratch1, scratch2, frames);
    // Dropped when the window set new start times meanwhile: those are where
    // the next buffer begins.
    Params().StoreTimes(p.TimeEpoch, time1, time2, static_cast<uint64_t>(frames));
}

std::optional<int32_t> SweepBetweenBuffers()
{
    return Params().Locked([](ParameterBlock& block) -> std::optional<int32_t> {
        // Tested under the lock that also covers the step, so a sweep switched off in between is
        // not stepped.
        if (!block.SweepOn)
            return std::nullopt;
        return SweepStep(block);
    });
}

} // namespace tonolad
