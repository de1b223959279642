#include "headless/start.h"

#include <cstdio>
#include <string>

#include "engine/buffer_stream.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "engine/sweep.h"

namespace tonolad::headless {
namespace {

struct NamedWave {
    const char* name;
    int32_t code;
};

// Named by what they sound like, as the window's buttons are hinted.
constexpr NamedWave kWaves[] = {
    {"sine", WaveSine},           {"square", WaveSquare},           {"triangle", WaveTriangle},
    {"ramp-up", WaveRisingRamp}, {"ramp-down", WaveFallingRamp},
};

// A channel's override as the window's controls would take it.
void Override(const ChannelOverrides& o, int32_t& wave, std::string& frequencyText, std::string& amplitudeLabel,
              int32_t& amplitudePosition, bool& on)
{
    if (o.wave)
        wave = *o.wave;
    if (o.frequency)
        frequencyText = std::to_string(*o.frequency);
    if (o.amplitude) {
        amplitudePosition = *o.amplitude;
        amplitudeLabel = std::to_string(*o.amplitude);
    }
    if (o.off)
        on = false;
}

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

std::optional<int32_t> WaveCodeNamed(const std::string& name)
{
    for (const NamedWave& w : kWaves)
        if (name == w.name)
            return w.code;
    return std::nullopt;
}

std::string WaveName(int32_t code)
{
    for (const NamedWave& w : kWaves)
        if (code == w.code)
            return w.name;
    return "waveform " + std::to_string(code);
}

PreparedStart PrepareStart(const StartRequest& request)
{
    PreparedStart start;
    start.request = request;

    // No worker exists yet, so the settings load straight into the block.
    Params().Reset();
    LoadOutcome outcome;
    Params().Locked([&](ParameterBlock& b) {
        outcome = LoadSettings(start.settings, b, request.settingsPath);
        SetProgramStreamFormat(b);
    });
    start.settingsFileRead = outcome.fileRead;
    if (outcome.error) {
        std::string where = request.settingsPath;
        if (outcome.errorLine > 0)
            where += ", line " + std::to_string(outcome.errorLine);
        start.warnings.push_back(where + ": " + *outcome.error);
    }

    SettingsControls& s = start.settings;
    Params().Locked([&](ParameterBlock& b) {
        Override(request.channel1, b.Wave1, s.Edit1, s.Label4, s.UpDown4, s.CheckBox2);
        Override(request.channel2, b.Wave2, s.Edit2, s.Label8, s.UpDown6, s.CheckBox1);
        // Channel 2's box, the mode button, then the phase confirmed in its
        // field: linked mode is asked for to be heard, and with channel 2's
        // box unchecked (as the file may have it) it would not be.
        if (request.linkedDegrees) {
            if (!request.channel2.off)
                s.CheckBox1 = true;
            b.Linked = true;
            s.Edit3 = std::to_string(*request.linkedDegrees);
        }
    });
    start.controls = ControlsAfterLoading(s);
    return start;
}

void ApplyStart(PreparedStart& start)
{
    // The window applies the controls once before its start and once inside
    // it; each derivation sets every value the next one sets, so the one made
    // here, inside the start, is the one that counts.
    DeriveParameters(start.controls);
    if (!start.request.sweep)
        return;
    const SettingsControls& s = start.settings;
    Params().Locked([&](ParameterBlock& b) {
        b.SweepOn = true;
        ReadSweepField(b, SweepField::Start, s.Edit4, kSweepStartCut);
        ReadSweepField(b, SweepField::End, s.Edit5, kSweepStartCut);
        ReadSweepField(b, SweepField::Step, s.Edit6, kSweepStartCut);
        SetChannelsForSweepStart(b);
    });
}

std::string DescribeStart(const PreparedStart& start)
{
    const ParameterBlock b = Params().Copy();
    const ControlsState& c = start.controls;

    std::string channel1 = "channel 1 ";
    if (b.OutWave1 == 0) {
        channel1 += "off";
    } else if (!b.SweepOn) {
        channel1 += Voice(b.OutWave1, b.Freq1, c.UpDown4);
    } else if (!b.AmpSweep) {
        channel1 += WaveName(b.OutWave1) + " " + std::to_string(c.UpDown4) + " %, frequency sweep " +
                    std::to_string(b.SweepFreqFrom) + " to " + std::to_string(b.SweepFreqTo) + " Hz growing by " +
                    Short(b.SweepFreqStep) + " of itself per buffer";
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
        channel2 += "linked to channel 1, " + c.Edit3 + " degrees behind";
    else
        channel2 += Voice(b.OutWave2, b.Freq2, c.UpDown6);
    return channel1 + ", " + channel2;
}

} // namespace tonolad::headless
