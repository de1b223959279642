/*
 * Prepares the start and puts it into words. PrepareStart fills the shared parameter block and the
 * PreparedStart; DescribeStart later reads both, the block for what sounds and the controls for
 * levels and phase as they were set. It therefore has to run after ApplyStart, or the block does
 * not yet hold the start.
 */
#include "headless/start.h"

#include <cstdio>
#include <string>

#include "engine/levels.h"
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

// A channel's amplitude: its percent, or its level in dBFS and, with a
// calibration, in volts as well: "-20.00 dBFS (-7.78 dBu, 0.3162 V)".
std::string Amplitude(const ChannelControls& channel, const std::optional<double>& calibrationVrms)
{
    // A level, when there is one, takes precedence over the percentage.
    if (!channel.levelDbfs)
        return std::to_string(channel.amplitudePercent) + " %";
    const double dbfs = *channel.levelDbfs;
    std::string text = LevelText(dbfs, LevelUnit::Dbfs);
    if (calibrationVrms)
        text += " (" + LevelText(FromDbfs(dbfs, LevelUnit::Dbu, *calibrationVrms), LevelUnit::Dbu) + ", " +
                LevelText(FromDbfs(dbfs, LevelUnit::Vrms, *calibrationVrms), LevelUnit::Vrms) + ")";
    return text;
}

std::string Voice(int32_t wave, int32_t frequency, const std::string& amplitude)
{
    return WaveName(wave) + " " + std::to_string(frequency) + " Hz " + amplitude;
}

} // namespace

PreparedStart PrepareStart(const StartRequest& request)
{
    // Comes first, so values left from an earlier run in the same process do not leak into this
    // start.
    Params().Reset();
    return RunStartSequence(request);
}

std::optional<std::string> SettingsWarning(const PreparedStart& start)
{
    if (!start.loaded.error)
        return std::nullopt;
    std::string where = start.request.settingsPath;
    // Without a line number above 0 the message names the file alone, as "lab.dat: reason".
    if (start.loaded.errorLine > 0)
        where += ", line " + std::to_string(start.loaded.errorLine);
    return where + ": " + *start.loaded.error;
}

std::string DescribeStart(const PreparedStart& start)
{
    // One copy for the whole line, so its parts all describe the same state of the block.
    const ParameterBlock b = Params().Copy();
    const ControlsState& c = start.controls;
    const std::optional<double>& calibration = start.request.calibrationVrms;

    std::string channel1 = "channel 1 ";
    // Looked at before the sweep, so a silent channel 1 reads "off" even with a sweep switched on.
    if (b.OutWave1 == 0) {
        channel1 += "off";
    } else if (!b.SweepOn) {
        channel1 += Voice(b.OutWave1, b.Freq1, Amplitude(c.channel1, calibration));
    } else if (!b.AmpSweep) {
        // The frequency step is a ratio, the amplitude step below a plain difference in percent: a
        // step of 0.01 reads "growing by 0.01 of itself", which takes 1000 Hz to 1010 Hz.
        channel1 += WaveName(b.OutWave1) + " " + Amplitude(c.channel1, calibration) +
                    ", frequency sweep " + std::to_string(b.SweepFreqFrom) + " to " +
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
        channel2 += Voice(b.OutWave2, b.Freq2, Amplitude(c.channel2, calibration));
    std::string line = channel1 + ", " + channel2;
    if (b.Dither)
        line += ", TPDF dither (seed " + std::to_string(b.DitherSeed) + ")";
    return line;
}

} // namespace tonolad::headless
