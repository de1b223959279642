#pragma once
#include <cstdint>

namespace tonolad {

// Computes h = n / 2 samples of one channel into block, starting at the time
// position `time` (seconds), and leaves `time` at the first sample of the next
// block. Code 0 zeroes the block and the time; codes outside 0..5 touch nothing.
void FillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                 double& time, int32_t sampleRate = 48000);

// The same, computed plainly by the extended-precision rules one sample at a
// time: the definition FillChannel's faster kernel is held to, sample for sample.
void ReferenceFillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                          double& time, int32_t sampleRate = 48000);

// dest[2i] = channel1[i], dest[2i + 1] = channel2[i] for i < count / 2.
void InterleaveChannels(int16_t* dest, const int16_t* channel1, const int16_t* channel2,
                        int32_t count);

} // namespace tonolad
