#include "headless/start.h"

#include <cstdio>
#include <string>

#include "engine/parameter_block.h"
#include "headless/wave_names.h"

namespace tonolad::headless {
namespace {

// A real value as a person would write it: "0.01", "1.5", "20".
std::string Short(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string Voice(int32_t wave, int32_t frequency, int32_t percent)
{
    return WaveName(wave) + " " + std::to_string(frequency) + " Hz " + std::to_string(percent) + " %";
}

} // namespace

PreparedStart PrepareStart(const StartRequest& request)
{
    Params().Reset();
    return RunStartSequence(request);
}

std::optional<std::string> SettingsWarning(const PreparedStart& start)
{
    if (!start.loaded.error)
        return std::nullopt;
    std::string where = start.request.settingsPath;
    if (start.loaded.errorLine > 0)
        where += ", line " + std::to_string(start.loaded.errorLine);
    return where + ": " + *start.loaded.error;
}

std::string DescribeStart(const PreparedStart& start)
{
    const ParameterBlock b = Params().Copy();
    const ControlsState& c = start.controls;

    std::string channel1 = "channel 1 ";
    if (b.OutWave1 == 0) {
        channel1 += "off";
    } else if (!b.SweepOn) {
        channel1 += Voice(b.OutWave1, b.Freq1, c.channel1.amplitudePercent);
    } else if (!b.AmpSweep) {
        channel1 += WaveName(b.OutWave1) + " " + std::to_string(c.channel1.amplitudePercent) +
                    " %, frequency sweep " + std::to_string(b.SweepFreqFrom) + " to " +
                    std::to_string(b.SweepFreqTo) + " Hz growing by " + Short(b.SweepFreqStep) +
                    " of itself per buffer";
    } else {
        channel1 += WaveName(b.OutWave1) + " " + std::to_string(b.Freq1) + " Hz, amplitude sweep " +
                    Short(b.SweepAmpFrom) + " to " + Short(b.SweepAmpTo) + " % by " + Short(b.SweepAmpStep) +
                    " % per buffer";
    }

    std::string channel2 = "channel 2 ";
    if (b.OutWave2 == 0)
        channel2 += b.SweepOn ? "off during the sweep" : "off";
    else if (b.Linked && start.request.linkedDegrees && *start.request.linkedDegrees < 0)
        channel2 += "linked to channel 1, " + std::to_string(-*start.request.linkedDegrees) + " degrees ahead";
    else if (b.Linked)
        channel2 += "linked to channel 1, " + c.phaseText + " degrees behind";
    else
        channel2 += Voice(b.OutWave2, b.Freq2, c.channel2.amplitudePercent);
    return channel1 + ", " + channel2;
}

} // namespace tonolad::headless
