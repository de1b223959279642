/*
 * Carries one choice of sample format and rate into the forms its users need: the block's fields,
 * display text, the request to a device or server, the byte layout and the peak amplitude.
 * DeviceFormat describes what to ask for before the open; DeviceLayout needs the format the device
 * reports afterwards. Only SetStreamFormat changes state, and it takes no lock itself.
 */
#include "engine/stream_format.h"

#include <cmath>

#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "synth/reference_rules.h"

namespace tonolad {

void SetStreamFormat(ParameterBlock& block, int32_t sampleRate, SampleFormat format)
{
    block.SampleRate = sampleRate;
    // Counts 4 bytes a frame whatever the format, since the worker divides by 4 to get its frames
    // back; real output sizes come from the layout.
    block.BufferSize = 4 * FramesPerBuffer(sampleRate);
    block.Format = format;
}

std::string FormatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16:
        return "s16";
    case SampleFormat::S24:
        return "s24";
    case SampleFormat::S32:
        return "s32";
    case SampleFormat::F32:
        return "f32";
    }
    return "?";
}

std::optional<SampleFormat> FormatNamed(const std::string& name)
{
    // Searching through FormatName keeps both directions in step; the match is exact, so "S16"
    // finds nothing.
    for (const SampleFormat f : {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32})
        if (FormatName(f) == name)
            return f;
    return std::nullopt;
}

std::string StreamFormatText(SampleFormat format, int32_t sampleRate)
{
    return FormatName(format) + " " + std::to_string(sampleRate) + " Hz";
}

PcmLayout PackedLayout(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S24:
        return PcmLayout::S24_3LE;
    case SampleFormat::S32:
        return PcmLayout::S32_LE;
    case SampleFormat::F32:
        return PcmLayout::FLOAT_LE;
    default:
        return PcmLayout::S16_LE;
    }
}

platform::AudioFormat DeviceFormat(SampleFormat format, int32_t sampleRate)
{
    platform::AudioFormat device;
    device.channels = 2;
    device.sampleRate = sampleRate;
    device.bitsPerSample = format == SampleFormat::F32 ? 32 : FormatBits(format);
    device.floatingPoint = format == SampleFormat::F32;
    return device;
}

PcmLayout DeviceLayout(SampleFormat format, const platform::AudioFormat& opened)
{
    // Only 24 bits has two containers: 100 stereo frames take 800 bytes in this one, 600 packed.
    if (format == SampleFormat::S24 && opened.containerBytes == 4)
        return PcmLayout::S24_LE;
    return PackedLayout(format);
}

platform::StreamSpec ServerStreamSpec(SampleFormat format, int32_t sampleRate)
{
    platform::StreamSpec spec;
    switch (format) {
    case SampleFormat::S16:
        spec.kind = platform::SampleKind::S16;
        break;
    case SampleFormat::S24:
        spec.kind = platform::SampleKind::S24;
        break;
    case SampleFormat::S32:
        spec.kind = platform::SampleKind::S32;
        break;
    case SampleFormat::F32:
        spec.kind = platform::SampleKind::F32;
        break;
    }
    spec.rate = static_cast<unsigned>(sampleRate);
    return spec;
}

double FormatAmplitude(SampleFormat format, int32_t raw)
{
    if (format == SampleFormat::S16)
        return raw;
    // Raw 16384 is 50.0015 percent and rounds to 50; the whole percent is used only if it converts
    // back to the same raw value, otherwise the unrounded one.
    const long double percent = rintl(static_cast<long double>(raw) * 100.0L / 32767.0L);
    if (PercentToRaw(percent) == raw)
        return reference::PercentPeak(format, percent);
    return reference::PercentPeak(format, static_cast<long double>(raw) * 100.0L / 32767.0L);
}

} // namespace tonolad
