/*
 * Moves a channel 1 sweep forward one step and converts its settings between window text and
 * numbers. AmpSweep selects the frequency or the amplitude fields. ReadSweepField fills them,
 * SetChannelsForSweepStart puts channel 1 on the start value, and SweepStep then advances it. The
 * functions take no lock themselves, so a caller working on the shared block must hold it.
 */
#include "engine/sweep.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/number_texts.h"

namespace tonolad {

namespace {

// The 32-bit integer arithmetic of the sweep wraps around like the machine's
// registers; done in unsigned arithmetic so that no overflow is undefined.
int32_t Wrap32(uint64_t v)
{
    // Keeps the low 32 bits: 2147483647 + 1 comes out as -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t Add32(int32_t a, int64_t b)
{
    return Wrap32(static_cast<uint64_t>(static_cast<int64_t>(a)) + static_cast<uint64_t>(b));
}

int32_t Sub32(int32_t a, int32_t b)
{
    return Wrap32(static_cast<uint64_t>(static_cast<int64_t>(a)) - static_cast<uint64_t>(static_cast<int64_t>(b)));
}

int32_t Mul32(int32_t a, int32_t b)
{
    return Wrap32(static_cast<uint64_t>(static_cast<int64_t>(a)) * static_cast<uint64_t>(static_cast<int64_t>(b)));
}

// 100 - round(q), kept within the 32-bit range (the bar shows anything beyond
// 0..100 as its nearest end anyway).
int32_t PositionFrom(long double quotient)
{
    const int64_t r = RoundToInt64(quotient);
    const int64_t position = r < std::numeric_limits<int64_t>::min() + 100 ? std::numeric_limits<int64_t>::max()
                                                                           : 100 - r;
    // Saturates rather than wraps, because a wrapped value could land at the opposite end of the
    // bar.
    if (position > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (position < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(position);
}

int32_t FrequencyStep(ParameterBlock& b)
{
    // The step is a fraction of the current frequency, so the sweep moves in growing strides: with
    // a step of 0.5, 100 goes to 150 and then to 225.
    b.Freq1 = Add32(b.Freq1, RoundToInt64(static_cast<long double>(b.Freq1) * static_cast<long double>(b.SweepFreqStep)));
    const int32_t n = Mul32(Sub32(b.SweepFreqTo, b.Freq1), 100);
    const int32_t d = Sub32(b.SweepFreqTo, b.SweepFreqFrom);
    // Sweeping 100 to 200, a Freq1 of 150 gives n = 5000 and d = 100, hence 100 - 50 = 50. Equal
    // ends would divide by zero and count as finished.
    const int32_t position = d == 0 ? 100 : PositionFrom(static_cast<long double>(n) / static_cast<long double>(d));
    // Tested after the position is worked out, so the step that overshoots still reports a full
    // bar: 225 against an end of 200 gives 125, and Freq1 returns to 100 for the next buffer.
    // Landing exactly on the end does not restart, so that value gets its own buffer.
    if (b.Freq1 > b.SweepFreqTo)
        b.Freq1 = b.SweepFreqFrom;
    return position;
}

int32_t AmplitudeStep(ParameterBlock& b)
{
    // The step is in percentage points of full scale, 32767: a step of 10 adds 3276.7, rounded to
    // 3277.
    b.Amp1 = Add32(b.Amp1, RoundToInt64(static_cast<long double>(b.SweepAmpStep) * 32767.0L / 100.0L));
    const long double to = b.SweepAmpTo;
    const long double span = to - static_cast<long double>(b.SweepAmpFrom);
    int32_t position = 100;
    if (span != 0.0L) {
        // Amp1 goes back to percent to match the ends. From 0 to 50, an Amp1 of 3277 is about 10
        // %, leaving 80 % of the span and giving position 20.
        const long double level = static_cast<long double>(b.Amp1) / 32767.0L * 100.0L;
        position = PositionFrom((to - level) * 100.0L / span);
    }
    // The end is rounded to a raw value before comparing: for 100 % the limit is 32767, which
    // still plays, while 32768 restarts the sweep.
    if (static_cast<int64_t>(b.Amp1) > RoundToInt64(32767.0L * to / 100.0L))
        b.Amp1 = SweepAmpRaw(b.SweepAmpFrom);
    return position;
}

// Converting a long double beyond double's range is not a defined conversion, so such values,
// infinities included, become the largest finite double of the same sign.
double ToDouble(long double v)
{
    if (v > DBL_MAX)
        return DBL_MAX;
    if (v < -DBL_MAX)
        return -DBL_MAX;
    return static_cast<double>(v);
}

} // namespace

int32_t SweepStep(ParameterBlock& block)
{
    return block.AmpSweep ? AmplitudeStep(block) : FrequencyStep(block);
}

// For the bar only: an overshoot such as 125 shows as 100.
int32_t ClampProgress(int32_t position)
{
    return position < 0 ? 0 : position > 100 ? 100 : position;
}

// Only the field named is written, and only for the current kind, so the other kind's settings
// survive a switch. AmpSweep must therefore be set before the text is read.
void ReadSweepField(ParameterBlock& block, SweepField field, const std::string& text, size_t cut)
{
    const std::string t = CutChars(text, cut);
    if (!block.AmpSweep) {
        switch (field) {
        case SweepField::Start:
            block.SweepFreqFrom = WholeInteger(t);
            break;
        case SweepField::End:
            block.SweepFreqTo = WholeInteger(t);
            break;
        case SweepField::Step:
            block.SweepFreqStep = ToDouble(LeadingNumber(t));
            break;
        }
        return;
    }
    const double value = ToDouble(LeadingNumber(t));
    switch (field) {
    case SweepField::Start:
        block.SweepAmpFrom = value;
        break;
    case SweepField::End:
        block.SweepAmpTo = value;
        break;
    case SweepField::Step:
        block.SweepAmpStep = value;
        break;
    }
}

std::array<std::string, 3> SweepFieldTexts(const ParameterBlock& block)
{
    // Parsed values can be as large as DBL_MAX, whose two-decimal text would be very long; hence
    // the cut at 8.
    auto decimals = [](double v) { return CutChars(TwoDecimals(v), 8); };
    if (!block.AmpSweep)
        return {PlainInteger(block.SweepFreqFrom), PlainInteger(block.SweepFreqTo), decimals(block.SweepFreqStep)};
    return {decimals(block.SweepAmpFrom), decimals(block.SweepAmpTo), decimals(block.SweepAmpStep)};
}

int32_t SweepAmpRaw(double percent)
{
    return PercentToRaw(static_cast<long double>(percent));
}

// Frequencies are stored as they are played, but the amplitude start is a percentage and has to
// become a raw value first.
void SetChannel1ToSweepStart(ParameterBlock& block)
{
    if (block.AmpSweep)
        block.Amp1 = SweepAmpRaw(block.SweepAmpFrom);
    else
        block.Freq1 = block.SweepFreqFrom;
}

void SetChannelsForSweepStart(ParameterBlock& block)
{
    SetChannel1ToSweepStart(block);
    // Wave2 is left alone, so the window's own choice for channel 2 is not lost.
    block.OutWave2 = 0;
}

SweepKindTexts SweepKindTextsFor(bool ampSweep)
{
    if (ampSweep)
        return {"%", "%", "%", "A<"};
    return {"Гц", "Гц", "Окт", "f<"};
}

} // namespace tonolad
