/*
 * Weaves two channel blocks into one run of stereo frames, channel 1 first, in the sample width of
 * the chosen layout. InterleaveFrames picks the routine, and the layout also settles how the
 * untyped blocks are read: int16_t for S16_LE, float for FLOAT_LE, int32_t for the others. The
 * caller provides dest with room for 4 bytes a frame for S16_LE, 6 for S24_3LE and 8 for the rest.
 * Samples go out little-endian whatever the host's byte order.
 */
#include "synth/pcm_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tonolad {
namespace {

// Keeps a value out of range from wrapping: 8388608 is 0x800000, which read as signed 24 bits
// would be -8388608, so it becomes 8388607.
int32_t Clamp24(int32_t v)
{
    return std::min(std::max(v, -8388608), 8388607);
}

void Store32(unsigned char* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (int j = 0; j < 4; ++j)
            p[j] = static_cast<unsigned char>(v >> (8 * j));
    }
}

// The two samples of a frame, 3 bytes each: the 48 bits written as one 64-bit
// little-endian word whose top 2 bytes the next frame overwrites; the last
// frame byte by byte, so nothing past the end is touched.
void Interleave3(unsigned char* dest, const int32_t* a, const int32_t* b, int32_t frames)
{
    int32_t i = 0;
    // Stops one frame early because each write is 8 bytes for a 6-byte frame: with 2 frames, bytes
    // 0 to 7 are written here, then 6 to 11 below. Frames must go in ascending order, or the spare
    // zero bytes would wipe the start of the next.
    for (; i + 1 < frames; ++i) {
        // The mask drops the sign bits above bit 23; without it a left sample of -1 would set bits
        // 24 to 31, which belong to the right one.
        const uint64_t word = (static_cast<uint64_t>(static_cast<uint32_t>(Clamp24(a[i]))) & 0xffffffu) |
                              ((static_cast<uint64_t>(static_cast<uint32_t>(Clamp24(b[i]))) & 0xffffffu) << 24);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(dest + 6 * i, &word, sizeof word);
        } else {
            for (int j = 0; j < 8; ++j)
                dest[6 * i + j] = static_cast<unsigned char>(word >> (8 * j));
        }
    }
    if (i < frames) {
        const auto left = static_cast<uint32_t>(Clamp24(a[i]));
        const auto right = static_cast<uint32_t>(Clamp24(b[i]));
        unsigned char* p = dest + 6 * i;
        for (int j = 0; j < 3; ++j) {
            p[j] = static_cast<unsigned char>(left >> (8 * j));
            p[3 + j] = static_cast<unsigned char>(right >> (8 * j));
        }
    }
}

// Four-byte samples: 32 bits as they are, or a 24-bit value sign-extended.
template <bool Clamp>
void Interleave4(unsigned char* dest, const int32_t* a, const int32_t* b, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        Store32(dest + 8 * i, static_cast<uint32_t>(Clamp ? Clamp24(a[i]) : a[i]));
        Store32(dest + 8 * i + 4, static_cast<uint32_t>(Clamp ? Clamp24(b[i]) : b[i]));
    }
}

// The bit patterns are copied unchanged, so values beyond full scale are not clamped here.
void InterleaveFloats(unsigned char* dest, const float* a, const float* b, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t left;
        uint32_t right;
        std::memcpy(&left, &a[i], sizeof left);
        std::memcpy(&right, &b[i], sizeof right);
        Store32(dest + 8 * i, left);
        Store32(dest + 8 * i + 4, right);
    }
}

void Interleave2(unsigned char* dest, const int16_t* a, const int16_t* b, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const auto left = static_cast<uint16_t>(a[i]);
        const auto right = static_cast<uint16_t>(b[i]);
        unsigned char* p = dest + 4 * i;
        p[0] = static_cast<unsigned char>(left);
        p[1] = static_cast<unsigned char>(left >> 8);
        p[2] = static_cast<unsigned char>(right);
        p[3] = static_cast<unsigned char>(right >> 8);
    }
}

} // namespace

void InterleaveFrames(PcmLayout layout, void* dest, const void* channel1, const void* channel2, int32_t frames)
{
    // A zero or negative count leaves dest untouched.
    if (frames <= 0)
        return;
    auto* out = static_cast<unsigned char*>(dest);
    switch (layout) {
    case PcmLayout::S16_LE:
        return Interleave2(out, static_cast<const int16_t*>(channel1), static_cast<const int16_t*>(channel2), frames);
    case PcmLayout::S24_3LE:
        return Interleave3(out, static_cast<const int32_t*>(channel1), static_cast<const int32_t*>(channel2), frames);
    case PcmLayout::S24_LE:
        return Interleave4<true>(out, static_cast<const int32_t*>(channel1), static_cast<const int32_t*>(channel2),
                                 frames);
    case PcmLayout::S32_LE:
        return Interleave4<false>(out, static_cast<const int32_t*>(channel1), static_cast<const int32_t*>(channel2),
                                  frames);
    case PcmLayout::FLOAT_LE:
        return InterleaveFloats(out, static_cast<const float*>(channel1), static_cast<const float*>(channel2), frames);
    }
}

} // namespace tonolad
