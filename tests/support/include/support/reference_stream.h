#pragma once
// What the worker should have queued and the export should have written,
// computed on the side with the synthesis routines alone, for comparing the
// bytes a device received or a file holds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/fill_channel.h"

namespace tonolad::testing {

struct Voice {
    int32_t wave1 = 0, freq1 = 0, amp1 = 0;
    int32_t wave2 = 0, freq2 = 0, amp2 = 0;
};

// Synthesises buffer after buffer from one set of values, carrying the time
// positions on as the worker does. The scratch blocks persist and start silent.
class StreamSynth {
public:
    StreamSynth(int32_t bufferSize, int32_t sampleRate, double time1, double time2)
        : bufferSize_(bufferSize), sampleRate_(sampleRate), time1_(time1), time2_(time2),
          scratch1_(static_cast<size_t>(bufferSize) / 4), scratch2_(static_cast<size_t>(bufferSize) / 4)
    {
    }

    std::vector<uint8_t> Next(const Voice& v)
    {
        const int32_t values = bufferSize_ / 2;
        FillChannel(scratch1_.data(), v.wave1, v.freq1, v.amp1, values, time1_, sampleRate_);
        FillChannel(scratch2_.data(), v.wave2, v.freq2, v.amp2, values, time2_, sampleRate_);
        std::vector<int16_t> frames(static_cast<size_t>(values));
        InterleaveChannels(frames.data(), scratch1_.data(), scratch2_.data(), values);
        std::vector<uint8_t> bytes(static_cast<size_t>(bufferSize_));
        std::memcpy(bytes.data(), frames.data(), bytes.size()); // little-endian host
        return bytes;
    }

    double Time1() const { return time1_; }
    double Time2() const { return time2_; }

private:
    int32_t bufferSize_;
    int32_t sampleRate_;
    double time1_;
    double time2_;
    std::vector<int16_t> scratch1_;
    std::vector<int16_t> scratch2_;
};

// Frames in one of the program's buffers of 65536 bytes.
inline constexpr int64_t kBufferFrames = 16384;

// The program's stream's bytes, buffer after buffer: voices[k] plays in buffer
// k, each channel's time carried on from the one before; cut to `frames`
// frames.
inline std::string ExpectedStream(const std::vector<Voice>& voices, double time2, int64_t frames)
{
    StreamSynth synth(65536, 48000, 0.0, time2);
    std::string bytes;
    for (const Voice& v : voices) {
        const std::vector<uint8_t> buffer = synth.Next(v);
        bytes.append(buffer.begin(), buffer.end());
    }
    bytes.resize(static_cast<size_t>(frames) * 4);
    return bytes;
}

// The buffers that hold `frames` frames.
inline size_t BuffersFor(int64_t frames)
{
    return static_cast<size_t>((frames + kBufferFrames - 1) / kBufferFrames);
}

} // namespace tonolad::testing
