#pragma once
// The RIFF/WAVE form of the program's stream: 2 channels, interleaved, left
// first, little-endian, in one "data" chunk after the header. 16 bits are
// plain PCM in a 44-byte header, as every reader takes them; 24 and 32 bits
// and 32-bit float are WAVE_FORMAT_EXTENSIBLE (68 bytes: the subformat PCM or
// IEEE float, the valid bits, front left + front right), as readers expect
// for more than 16 bits, 24 bits packed in 3 bytes.
#include <cstdint>
#include <vector>

#include "synth/sample_format.h"

namespace tonolad::headless {

// Bytes of the header and of one frame in the file.
int WavHeaderBytes(SampleFormat format);
int WavFrameBytes(SampleFormat format);

// RIFF keeps sizes in 32 bits: the RIFF chunk (the header after its size
// field, and the data) must stay below 4 GiB, so at most this many frames
// fit: a little over 6 h 12 min of 16 bits at 48000 frames per second, half
// of that at 32 bits.
int64_t WavMaxFrames(SampleFormat format);

// The header of a file of `frames` frames (0..WavMaxFrames).
std::vector<uint8_t> WavHeader(int64_t frames, int32_t sampleRate, SampleFormat format = SampleFormat::S16);

} // namespace tonolad::headless
