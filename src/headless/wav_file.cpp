/*
 * Builds the 44-byte WAV header in memory, field by field in file order, through a small cursor
 * that WavHeader drives. The sizes follow from the frame count alone, so the header can be written
 * before any sample.
 */
#include "headless/wav_file.h"

#include <cstring>

namespace tonolad::headless {
namespace {

class Writer {
public:
    explicit Writer(std::array<uint8_t, kWavHeaderBytes>& bytes) : bytes_(bytes) {}
    void Text(const char (&four)[5])
    {
        // Copies four characters and leaves out the literal's terminating null.
        std::memcpy(bytes_.data() + at_, four, 4);
        at_ += 4;
    }
    // Little-endian whatever the host.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void U16(uint16_t v)
    {
        bytes_[at_++] = static_cast<uint8_t>(v);
        bytes_[at_++] = static_cast<uint8_t>(v >> 8);
    }

private:
    std::array<uint8_t, kWavHeaderBytes>& bytes_;
    size_t at_ = 0;
};

} // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(int64_t frames, int32_t sampleRate)
{
    constexpr uint16_t channels = 2;
    constexpr uint16_t bits = 16;
    // Up to kWavMaxFrames neither this nor 36 + data wraps in 32 bits. 48000 frames give 192000,
    // stored as the bytes 00 EE 02 00.
    const auto data = static_cast<uint32_t>(frames * kWavFrameBytes);
    std::array<uint8_t, kWavHeaderBytes> bytes{};
    Writer w(bytes);
    w.Text("RIFF");
    w.U32(36 + data);
    w.Text("WAVE");
    w.Text("fmt ");
    w.U32(16); // the PCM format chunk
    w.U16(1);  // PCM
    w.U16(channels);
    w.U32(static_cast<uint32_t>(sampleRate));
    w.U32(static_cast<uint32_t>(sampleRate) * kWavFrameBytes);
    w.U16(kWavFrameBytes);
    w.U16(bits);
    w.Text("data");
    w.U32(data);
    return bytes;
}

} // namespace tonolad::headless
