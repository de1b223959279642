#include "start/start_sequence.h"

#include "engine/buffer_stream.h"
#include "engine/errors.h"
#include "engine/levels.h"
#include "engine/parameter_block.h"
#include "engine/sweep.h"

namespace tonolad {
namespace {

// A channel's changes as the window's controls would take them: its waveform
// button, a frequency confirmed in its field, its amplitude spinner (and the
// label beside it), its switch.
void PutChanges(const ChannelChanges& changes, int32_t& wave, ChannelSettings& channel)
{
    if (changes.wave)
        wave = *changes.wave;
    if (changes.frequency)
        channel.frequencyText = std::to_string(*changes.frequency);
    if (changes.amplitude || changes.levelDbfs) {
        const int32_t percent = changes.levelDbfs ? LevelPercent(*changes.levelDbfs) : *changes.amplitude;
        channel.amplitudePercent = percent;
        channel.amplitudeText = std::to_string(percent);
    }
    if (changes.off)
        channel.on = false;
}

} // namespace

PreparedStart RunStartSequence(const StartRequest& request)
{
    PreparedStart start;
    start.request = request;

    // No worker plays yet, so the settings load straight into the block.
    SettingsControls& s = start.settings;
    Params().Locked([&](ParameterBlock& b) {
        start.loaded = LoadSettings(s, b, request.settingsPath);
        PutChanges(request.channel1, b.Wave1, s.channel1);
        PutChanges(request.channel2, b.Wave2, s.channel2);
        // Channel 2's switch, the mode button, then the phase confirmed in its
        // field: linked mode is asked for to be heard, and with channel 2
        // switched off (as the file may have it) it would not be.
        if (request.linkedDegrees) {
            if (!request.channel2.off)
                s.channel2.on = true;
            b.Linked = true;
            s.phaseText = std::to_string(*request.linkedDegrees);
        }
        SetStreamFormat(b, request.sampleRate, request.format);
    });
    start.controls = ControlsAfterLoading(s);
    start.controls.channel1.levelDbfs = request.channel1.levelDbfs;
    start.controls.channel2.levelDbfs = request.channel2.levelDbfs;
    start.controls.ditherSeed = request.ditherSeed;

    try {
        ApplyStart(start);
    } catch (const Error& e) {
        start.failure = e.what();
    }
    return start;
}

void ApplyStart(PreparedStart& start)
{
    DeriveParameters(start.controls);
    // Linked mode switches channel 1 on, and its switch shows it.
    start.settings.channel1.on = start.controls.channel1.on;
    if (!start.request.sweep)
        return;
    const SettingsControls& s = start.settings;
    Params().Locked([&](ParameterBlock& b) {
        b.SweepOn = true;
        ReadSweepField(b, SweepField::Start, s.sweepStartText, kSweepStartCut);
        ReadSweepField(b, SweepField::End, s.sweepEndText, kSweepStartCut);
        ReadSweepField(b, SweepField::Step, s.sweepStepText, kSweepStartCut);
        SetChannelsForSweepStart(b);
    });
}

} // namespace tonolad
