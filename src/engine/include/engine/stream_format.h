#pragma once
// The stream's rate and sample format: the rates a start may play at, how
// long a buffer is at each, the highest frequency each carries, the formats
// by name, and a 16-bit amplitude as it reads in another format.
//
// A buffer keeps its length in time at every rate, 16384 frames at 48000 Hz
// (341.33 ms): its frames are 16384 × rate / 48000, rounded to the nearest
// frame (15053 at 44100 Hz, 341.34 ms; exact at 48000, 96000 and 192000). So
// everything counted in buffers keeps its time: the sweep, which takes one
// step per buffer, runs through the same steps in the same seconds at every
// rate (13 ppm slower in the 44.1 kHz family), and a change is heard after
// the same delay.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/server_format.h"
#include "platform/sound_device.h"
#include "synth/pcm_layout.h"
#include "synth/sample_format.h"

namespace tonolad {

// The program's stream when nothing else is asked: 48000 frames per second,
// two channels of 16 bits, buffers of 16384 frames (65536 bytes).
inline constexpr int32_t kProgramSampleRate = 48000;
inline constexpr int32_t kProgramBufferSize = 65536;
inline constexpr SampleFormat kProgramSampleFormat = SampleFormat::S16;

// The rates a start plays at, lowest first.
inline constexpr int32_t kStreamRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

constexpr bool IsStreamRate(int32_t rate)
{
    for (const int32_t r : kStreamRates)
        if (r == rate)
            return true;
    return false;
}

// Frames of one buffer at the rate: 16384 at 48000 Hz, the same time at the others.
constexpr int32_t FramesPerBuffer(int32_t sampleRate)
{
    return static_cast<int32_t>((int64_t{16384} * sampleRate + 24000) / 48000);
}

// The highest frequency the rate carries in the controls and on the command
// line: 22000 Hz at 44100 and 48000 (still below the Nyquist frequency of
// 44.1 kHz), 0.45 × rate above (43200 Hz at 96000, 86400 at 192000), where
// the images and the devices' filters stay away from the tone.
constexpr int32_t MaxFrequency(int32_t sampleRate)
{
    return sampleRate <= 48000 ? 22000 : static_cast<int32_t>(int64_t{sampleRate} * 45 / 100);
}

// Puts the rate, the format and the buffer of that rate into the block, as a
// start does before the worker's first run.
struct ParameterBlock;
void SetStreamFormat(ParameterBlock& block, int32_t sampleRate, SampleFormat format);

// The formats by the names the command line and the lines printed use:
// "s16", "s24", "s32", "f32".
std::string FormatName(SampleFormat format);
std::optional<SampleFormat> FormatNamed(const std::string& name);

// What the stream is made in, for the line headless play prints: "s24 96000 Hz".
std::string StreamFormatText(SampleFormat format, int32_t sampleRate);

// The byte layout a file takes the format in: S16_LE, S24_3LE, S32_LE, FLOAT_LE.
PcmLayout PackedLayout(SampleFormat format);

// What a device is opened with for the format at the rate: two channels, the
// container left to the device.
platform::AudioFormat DeviceFormat(SampleFormat format, int32_t sampleRate);

// The layout the worker makes its buffers in for a device opened with
// DeviceFormat(format, ...) and agreed on `opened` (SoundDevice::Opened()):
// 24 bits packed or in 4 bytes as the device took them.
PcmLayout DeviceLayout(SampleFormat format, const platform::AudioFormat& opened);

// The stream as a sound server is asked about it (platform/server_format.h).
platform::StreamSpec ServerStreamSpec(SampleFormat format, int32_t sampleRate);

// The amplitude a raw 16-bit value (the block's Amp1 and Amp2, which the %
// fields and the amplitude sweep set) stands for in another format. A whole
// percent's raw value (PercentToRaw) is taken back to its percent p and gets
// the peak p × FS / 100 (reference::PercentPeak), as if the percent had been
// given in that format; any other (a sweep's step between two whole
// percents) the same part of the full scale, raw × FS / 32767, rounded as a
// percent's peak is. At 16 bits the raw value itself.
double FormatAmplitude(SampleFormat format, int32_t raw);

} // namespace tonolad
