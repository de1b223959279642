#pragma once
// The RIFF/WAVE form of the program's stream: PCM, 2 channels of signed 16-bit
// little-endian samples, 48000 frames per second, in one "data" chunk after a
// 44-byte header.
#include <array>
#include <cstdint>

namespace tonolad::headless {

inline constexpr int kWavHeaderBytes = 44;
inline constexpr int kWavFrameBytes = 4;

// RIFF keeps sizes in 32 bits: the RIFF chunk (36 bytes of header after its
// size field, and the data) must stay below 4 GiB, so at most this many
// frames fit, a little over 6 h 12 min at 48000 frames per second.
inline constexpr int64_t kWavMaxFrames = (int64_t{0xFFFFFFFF} - 36) / kWavFrameBytes;

// The header of a file of `frames` frames (0..kWavMaxFrames).
std::array<uint8_t, kWavHeaderBytes> WavHeader(int64_t frames, int32_t sampleRate);

} // namespace tonolad::headless
