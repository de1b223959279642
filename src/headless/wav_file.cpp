/*
 * Builds the header of a stereo WAV file in memory and gives the sizes that go with it. The sample
 * format decides the layout: S16 gets the plain 44-byte header, any other the extensible 68-byte
 * one, and the container's width sets the bytes per frame. The size fields are filled in from the
 * frame count, so it must be final beforehand and within WavMaxFrames().
 */
#include "headless/wav_file.h"

#include <cstring>

namespace tonolad::headless {
namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kIeeeFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
constexpr uint32_t kFrontLeftRight = 0x1 | 0x2;
// The tail every subformat GUID shares after its first two bytes (the format code).
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // Takes a four-letter literal, held to that length by its array type, and leaves out the
    // terminating zero.
    void Text(const char (&four)[5]) { bytes_.insert(bytes_.end(), four, four + 4); }
    // Little-endian whatever the host.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U16(uint16_t v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }

private:
    std::vector<uint8_t>& bytes_;
};

bool Extensible(SampleFormat format)
{
    return format != SampleFormat::S16;
}

// Bits a sample takes in the file: its container, 3 bytes for 24 bits.
uint16_t ContainerBits(SampleFormat format)
{
    return format == SampleFormat::F32 ? 32 : static_cast<uint16_t>(FormatBits(format));
}

} // namespace

int WavHeaderBytes(SampleFormat format)
{
    return Extensible(format) ? 68 : 44;
}

int WavFrameBytes(SampleFormat format)
{
    return 2 * ContainerBits(format) / 8;
}

int64_t WavMaxFrames(SampleFormat format)
{
    // The RIFF size counts the data and the header less its first 8 bytes, and must fit in 32
    // bits. For F32: (4294967295 - 60) / 8 = 536870904 whole frames.
    return (int64_t{0xFFFFFFFF} - (WavHeaderBytes(format) - 8)) / WavFrameBytes(format);
}

std::vector<uint8_t> WavHeader(int64_t frames, int32_t sampleRate, SampleFormat format)
{
    constexpr uint16_t channels = 2;
    const uint16_t bits = ContainerBits(format);
    const auto frameBytes = static_cast<uint16_t>(WavFrameBytes(format));
    // Multiplied in 64 bits, then cut to 32: a count above WavMaxFrames() would wrap a size field.
    const auto data = static_cast<uint32_t>(frames * frameBytes);
    const int header = WavHeaderBytes(format);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(header));
    Writer w(bytes);
    w.Text("RIFF");
    w.U32(static_cast<uint32_t>(header - 8) + data);
    w.Text("WAVE");
    w.Text("fmt ");
    // 40 is the plain 16, the 2-byte extension size and its 22 bytes (2 + 4 + 2 + 14).
    w.U32(Extensible(format) ? 40 : 16);
    w.U16(Extensible(format) ? kExtensible : kPcm);
    w.U16(channels);
    w.U32(static_cast<uint32_t>(sampleRate));
    w.U32(static_cast<uint32_t>(sampleRate) * frameBytes);
    w.U16(frameBytes);
    w.U16(bits);
    if (Extensible(format)) {
        w.U16(22);   // the extension's size
        w.U16(bits); // valid bits: all of the container
        w.U32(kFrontLeftRight);
        w.U16(format == SampleFormat::F32 ? kIeeeFloat : kPcm);
        w.Bytes(kGuidTail, sizeof kGuidTail);
    }
    w.Text("data");
    w.U32(data);
    return bytes;
}

} // namespace tonolad::headless
