#pragma once
// The stream of buffers a start plays: each buffer synthesised from the
// parameter block as it stands when its turn comes, and, while a sweep runs,
// one sweep step between two buffers. The worker plays this stream and the
// export writes it to a file; both go through these two calls, so a file holds
// the very samples a start on the same settings plays.
//
// The order is the worker's: buffer 0; then, for every further buffer, the
// sweep step (when SweepOn is set) and the buffer.
#include <cstdint>
#include <optional>

#include "engine/parameter_block.h"
#include "engine/stream_format.h"
#include "synth/pcm_layout.h"

namespace tonolad {

// Puts the program's own stream (engine/stream_format.h: 48000 Hz, 16 bits,
// 16384 frames a buffer) into the block.
void SetProgramStreamFormat(ParameterBlock& block);

// Synthesises the next buffer: values / 2 frames into output (interleaved,
// channel 1 first), from the buffer parameters of Params() taken now, and
// writes the advanced time positions back (unless the window has set new
// start times meanwhile). scratch1 and scratch2 hold values / 2 samples each;
// they must start silent and be kept from one buffer to the next, since a
// waveform code outside 0..5 leaves its block as the last buffer left it.
void SynthesiseBuffer(int16_t* output, int16_t* scratch1, int16_t* scratch2, int32_t values, int32_t sampleRate);

// The same in any format: `frames` frames into output in `layout`, whose
// format (LayoutFormat) must be the block's Format; scratch1 and scratch2
// hold `frames` samples of that format each (ChannelSampleBytes). In S16_LE
// the very bytes of the call above.
void SynthesiseBuffer(PcmLayout layout, void* output, void* scratch1, void* scratch2, int32_t frames,
                      int32_t sampleRate);

// What comes between two buffers: one sweep step on Params() when SweepOn is
// set, returning the progress bar's position (not yet clamped); nothing
// otherwise.
std::optional<int32_t> SweepBetweenBuffers();

} // namespace tonolad
