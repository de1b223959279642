#include "engine/derive_parameters.h"

#include <optional>

#include "engine/errors.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "synth/reference_rules.h"

namespace tonolad {

namespace {

// The time offset of channel 2 in linked mode: (360 - S) / 360 / Freq1, the two
// divisions in extended precision, the result rounded to a double.
double PhaseOffset(int32_t degrees, int32_t frequency)
{
    const long double turns = static_cast<long double>(360 - static_cast<int64_t>(degrees)) / 360.0L;
    if (frequency == 0)
        throw Error(turns == 0.0L ? kInvalidOperation : kDivisionByZero);
    return static_cast<double>(turns / static_cast<long double>(frequency));
}

} // namespace

void DeriveParameters(ControlsState& controls, const std::function<void()>& switchChannel1On)
{
    SharedParameters& params = Params();

    // In linked mode channel 1 always sounds. The window's box is switched outside
    // the lock: its click handler may apply the controls all over again.
    SampleFormat format = SampleFormat::S16;
    const bool linked = params.Locked([&](ParameterBlock& b) {
        format = b.Format;
        return b.Linked;
    });
    if (linked && !controls.channel1.on) {
        controls.channel1.on = true;
        if (switchChannel1On)
            switchChannel1On();
    }

    // Everything that comes from the controls is read before the block is touched,
    // so the worker takes a derivation whole: either all of it or none of it.
    const int32_t freq1 = LeadingInteger(CutChars(controls.channel1.frequencyText, 8));
    const int32_t freq2Own = LeadingInteger(CutChars(controls.channel2.frequencyText, 8));
    const int32_t amp1 = PercentToRaw(controls.channel1.amplitudePercent);
    const int32_t amp2Own = PercentToRaw(controls.channel2.amplitudePercent);
    // A level's peak in the stream's format, rounded once from its full scale.
    const auto peak = [format](const ChannelControls& c) {
        return c.levelDbfs ? reference::LevelPeak(format, *c.levelDbfs) : 0.0;
    };
    const bool fine1 = controls.channel1.levelDbfs.has_value();
    const bool fine2Own = controls.channel2.levelDbfs.has_value();
    const double peak1 = peak(controls.channel1);
    const double peak2Own = peak(controls.channel2);

    // The phase may fail to read, and the offset to divide; what comes before it
    // stands all the same, with Time2 left as it was.
    std::optional<Error> failure;
    double time2 = 0.0;
    try {
        const int32_t degrees = WholeInteger(CutChars(controls.phaseText, 8));
        if (linked)
            time2 = PhaseOffset(degrees, freq1);
    } catch (const Error& e) {
        failure = e;
    }

    params.Locked([&](ParameterBlock& b) {
        const bool copy = linked && controls.channel2.on;
        b.OutWave1 = controls.channel1.on ? b.Wave1 : 0;
        b.OutWave2 = controls.channel2.on ? b.Wave2 : 0;
        if (copy)
            b.OutWave2 = b.Wave1;
        b.Freq1 = b.BaseFreq1 = freq1;
        b.Freq2 = copy ? b.BaseFreq1 : freq2Own;
        b.Amp1 = b.BaseAmp1 = amp1;
        b.Amp2 = copy ? b.BaseAmp1 : amp2Own;
        b.Fine1 = fine1;
        b.Peak1 = peak1;
        b.Fine2 = copy ? fine1 : fine2Own;
        b.Peak2 = copy ? peak1 : peak2Own;
        b.Dither = controls.ditherSeed.has_value();
        b.DitherSeed = controls.ditherSeed.value_or(0);
        b.Time1 = 0.0;
        if (!failure)
            b.Time2 = time2;
        // The worker's write-back of a block that was in synthesis must not
        // overwrite these start times.
        ++b.TimeEpoch;
    });

    if (failure)
        throw *failure;
}

} // namespace tonolad
