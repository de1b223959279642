#pragma once
// The byte layouts a device or a file takes two channels' samples in, and the
// one step from two channel blocks (synth/fill_channel.h) to those bytes.
// Interleaved, channel 1 (left) first in every frame, little-endian, as ALSA
// names them.
#include <cstdint>

#include "synth/sample_format.h"

namespace tonolad {

// The numbers are what the program may keep in its configuration: they never move.
enum class PcmLayout : int32_t {
    S16_LE = 0,   // 16 bits in 2 bytes
    S24_3LE = 1,  // 24 bits in 3 bytes (as in WAV)
    S24_LE = 2,   // 24 bits in the low 3 bytes of 4, the top byte the sign's (as ALSA's own conversions write it)
    S32_LE = 3,   // 32 bits in 4 bytes
    FLOAT_LE = 4, // IEEE single precision in 4 bytes
};

// The format whose channel blocks the layout takes.
constexpr SampleFormat LayoutFormat(PcmLayout layout)
{
    switch (layout) {
    case PcmLayout::S24_3LE:
    case PcmLayout::S24_LE:
        return SampleFormat::S24;
    case PcmLayout::S32_LE:
        return SampleFormat::S32;
    case PcmLayout::FLOAT_LE:
        return SampleFormat::F32;
    default:
        return SampleFormat::S16;
    }
}

// Bytes of one sample in the layout: 2, 3, 4, 4, 4 (a frame holds two).
constexpr int32_t LayoutSampleBytes(PcmLayout layout)
{
    switch (layout) {
    case PcmLayout::S24_3LE:
        return 3;
    case PcmLayout::S24_LE:
    case PcmLayout::S32_LE:
    case PcmLayout::FLOAT_LE:
        return 4;
    default:
        return 2;
    }
}

// `frames` frames into dest (2 * frames * LayoutSampleBytes bytes) from two
// channel blocks of LayoutFormat(layout). A 24-bit value outside 24 bits
// (never made by the synthesis) is saturated, not wrapped. S16_LE is
// InterleaveChannels's own layout, the same bytes.
void InterleaveFrames(PcmLayout layout, void* dest, const void* channel1, const void* channel2, int32_t frames);

} // namespace tonolad
