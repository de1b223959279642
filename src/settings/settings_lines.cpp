#include "settings_lines.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/errors.h"
#include "engine/number_texts.h"

namespace tonolad {
namespace {

// The window reads the phase from the first 8 characters of its field.
constexpr size_t kPhaseChars = 8;

using Controls = SettingsControls;
using Block = ParameterBlock;

bool FirstCharIs(const std::string& line, char c)
{
    return !line.empty() && line[0] == c;
}

// A control's text as one line: its first 64 characters, a line break inside it
// turned into a blank so that the lines after it keep their places.
std::string ControlLine(const std::string& text)
{
    std::string line = CutChars(text, kSettingsLineChars);
    for (char& ch : line)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return line;
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

// The forms a line takes, read.

void ReadFrequency(const std::string& line, ChannelSettings& channel)
{
    WholeInteger(line);
    channel.frequencyText = line;
}

void ReadAmplitude(const std::string& line, ChannelSettings& channel)
{
    const int32_t percent = LeadingInteger(line);
    channel.amplitudeText = PlainInteger(percent);
    channel.amplitudePercent = percent;
}

// A phase the window could not read would fail every application of the
// controls, the first one at start-up included. So it must be a whole
// integer, as the frequencies must, and so must the first 8 characters the
// window reads (blanks before the digits could push the digits out of them).
void ReadPhase(const std::string& line, Controls& c)
{
    WholeInteger(line);
    try {
        WholeInteger(CutChars(line, kPhaseChars));
    } catch (const Error&) {
        ThrowConvertError(line);
    }
    c.phaseText = line;
}

// A step as its label shows it and the position of its selector: the
// position of `step` among `steps`, 0 (where the layout starts) for any other.
template <size_t N>
void ReadStep(const std::string& line, const int32_t (&steps)[N], int32_t& value, std::string& text,
              int32_t& position)
{
    const int32_t step = WholeInteger(line);
    value = step;
    text = line;
    position = 0;
    for (size_t i = 0; i < N; ++i)
        if (steps[i] == step)
            position = static_cast<int32_t>(i);
}

constexpr int32_t kFrequencySteps[] = {1, 10, 100, 1000};
constexpr int32_t kAmplitudeSteps[] = {1, 10};

// A sweep value, shown in its field (0 start, 1 end, 2 step) when the line
// belongs to the selected kind.
void ShowSweepField(LineReading& r, int field, bool ampKind, std::string text)
{
    if (r.block.AmpSweep != ampKind)
        return;
    std::string Controls::*const fields[3] = {&Controls::sweepStartText, &Controls::sweepEndText,
                                              &Controls::sweepStepText};
    r.controls.*fields[field] = std::move(text);
    r.shown[field] = true;
}

// The frequency kind's start and end: whole integers, shown as written.
void ReadSweepHertz(const std::string& line, LineReading& r, int32_t& value, int field)
{
    value = WholeInteger(line);
    ShowSweepField(r, field, false, line);
}

// Every other sweep value: a real, shown with two decimals.
void ReadSweepReal(const std::string& line, LineReading& r, double& value, int field, bool ampKind)
{
    value = ToDouble(LeadingNumber(line));
    ShowSweepField(r, field, ampKind, TwoDecimals(value));
}

struct LineRule {
    void (*read)(const std::string& line, LineReading& r);
    std::string (*write)(const Controls& c, const Block& b);
};

// The file, line by line.
const LineRule kLines[kSettingsLineCount] = {
    // 1: channel 1's frequency field
    {[](const std::string& l, LineReading& r) { ReadFrequency(l, r.controls.channel1); },
     [](const Controls& c, const Block&) { return ControlLine(c.channel1.frequencyText); }},
    // 2: channel 1's amplitude, percent
    {[](const std::string& l, LineReading& r) { ReadAmplitude(l, r.controls.channel1); },
     [](const Controls& c, const Block&) { return ControlLine(c.channel1.amplitudeText); }},
    // 3: channel 1's waveform code
    {[](const std::string& l, LineReading& r) { r.block.Wave1 = WholeInteger(l); },
     [](const Controls&, const Block& b) { return PlainInteger(b.Wave1); }},
    // 4: the phase shift of linked mode, degrees
    {[](const std::string& l, LineReading& r) { ReadPhase(l, r.controls); },
     [](const Controls& c, const Block&) { return ControlLine(c.phaseText); }},
    // 5: channel 2 on ("1")
    {[](const std::string& l, LineReading& r) { r.controls.channel2.on = FirstCharIs(l, '1'); },
     [](const Controls& c, const Block&) { return Flag(c.channel2.on); }},
    // 6: channel 2's frequency field
    {[](const std::string& l, LineReading& r) { ReadFrequency(l, r.controls.channel2); },
     [](const Controls& c, const Block&) { return ControlLine(c.channel2.frequencyText); }},
    // 7: channel 2's amplitude, percent
    {[](const std::string& l, LineReading& r) { ReadAmplitude(l, r.controls.channel2); },
     [](const Controls& c, const Block&) { return ControlLine(c.channel2.amplitudeText); }},
    // 8: channel 2's waveform code
    {[](const std::string& l, LineReading& r) { r.block.Wave2 = WholeInteger(l); },
     [](const Controls&, const Block& b) { return PlainInteger(b.Wave2); }},
    // 9: channel 1 on ("1")
    {[](const std::string& l, LineReading& r) { r.controls.channel1.on = FirstCharIs(l, '1'); },
     [](const Controls& c, const Block&) { return Flag(c.channel1.on); }},
    // 10: the frequency step, Hz
    {[](const std::string& l, LineReading& r) {
         ReadStep(l, kFrequencySteps, r.block.FreqStep, r.controls.frequencyStepText,
                  r.controls.frequencyStepPosition);
     },
     [](const Controls& c, const Block&) { return ControlLine(c.frequencyStepText); }},
    // 11: the amplitude step, percent
    {[](const std::string& l, LineReading& r) {
         ReadStep(l, kAmplitudeSteps, r.block.AmpStep, r.controls.amplitudeStepText,
                  r.controls.amplitudeStepPosition);
     },
     [](const Controls& c, const Block&) { return ControlLine(c.amplitudeStepText); }},
    // 12: the sweep kind: anything but "0" is the amplitude
    {[](const std::string& l, LineReading& r) { r.block.AmpSweep = !FirstCharIs(l, '0'); },
     [](const Controls&, const Block& b) { return Flag(b.AmpSweep); }},
    // 13 to 15: the frequency sweep: start and end, Hz, and the growth per buffer
    {[](const std::string& l, LineReading& r) { ReadSweepHertz(l, r, r.block.SweepFreqFrom, 0); },
     [](const Controls&, const Block& b) { return PlainInteger(b.SweepFreqFrom); }},
    {[](const std::string& l, LineReading& r) { ReadSweepHertz(l, r, r.block.SweepFreqTo, 1); },
     [](const Controls&, const Block& b) { return PlainInteger(b.SweepFreqTo); }},
    {[](const std::string& l, LineReading& r) { ReadSweepReal(l, r, r.block.SweepFreqStep, 2, false); },
     [](const Controls&, const Block& b) { return RealForm(b.SweepFreqStep); }},
    // 16 to 18: the amplitude sweep: start, end and step, percent
    {[](const std::string& l, LineReading& r) { ReadSweepReal(l, r, r.block.SweepAmpFrom, 0, true); },
     [](const Controls&, const Block& b) { return RealForm(b.SweepAmpFrom); }},
    {[](const std::string& l, LineReading& r) { ReadSweepReal(l, r, r.block.SweepAmpTo, 1, true); },
     [](const Controls&, const Block& b) { return RealForm(b.SweepAmpTo); }},
    {[](const std::string& l, LineReading& r) { ReadSweepReal(l, r, r.block.SweepAmpStep, 2, true); },
     [](const Controls&, const Block& b) { return RealForm(b.SweepAmpStep); }},
};

} // namespace

double ToDouble(long double value)
{
    if (std::isnan(value))
        throw Error(kInvalidOperation);
    const double stored = static_cast<double>(value);
    if (std::isinf(stored))
        throw Error(kFloatOverflow);
    return stored;
}

void ReadSettingsLine(size_t number, const std::string& line, LineReading& reading)
{
    kLines[number - 1].read(line, reading);
}

std::string SettingsLineText(size_t number, const SettingsControls& controls, const ParameterBlock& block)
{
    return kLines[number - 1].write(controls, block);
}

} // namespace tonolad
