#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>

#include "engine/errors.h"
#include "engine/number_texts.h"
#include "settings/file_descriptor.h"
#include "line_reader.h"
#include "settings/replace_file.h"

namespace tonolad {
namespace {

constexpr size_t kLineCount = 18;
constexpr size_t kLineChars = 64;
// The window reads the phase from the first 8 characters of its field.
constexpr size_t kPhaseChars = 8;

[[noreturn]] void ThrowFileError(int err)
{
    throw SettingsFileError(FileErrorMessage(err));
}

// A real read from text, stored into a double: out of range is an overflow
// rather than an infinity in the block.
double ToDouble(long double value)
{
    if (std::isnan(value))
        throw Error(kInvalidOperation);
    const double stored = static_cast<double>(value);
    if (std::isinf(stored))
        throw Error(kFloatOverflow);
    return stored;
}

// Whether the file holds nothing but blanks and line ends (after a UTF-8
// byte-order mark, which the reader passes over): what an editor, or a save
// by another program cut short, leaves behind. Read through pread, so the
// reader still starts at the beginning; a read error counts as content, for
// the reader to report.
bool HoldsOnlyBlanks(int fd)
{
    unsigned char bytes[4096];
    off_t at = 0;
    bool first = true;
    for (;;) {
        const ssize_t got = ::pread(fd, bytes, sizeof bytes, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        ssize_t i = 0;
        if (first && got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            i = 3;
        first = false;
        for (; i < got; ++i)
            if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\r' && bytes[i] != '\n')
                return false;
        at += got;
    }
}

bool FirstCharIs(const std::string& line, char c)
{
    return !line.empty() && line[0] == c;
}

// Applies one line to the controls and the block. A line either applies in
// full or throws before changing anything, so a bad line keeps its default.
// shown[i] records that a line put the selected kind's value into sweep field i.
void ApplyLine(size_t number, const std::string& line, SettingsControls& c, ParameterBlock& b,
               bool shown[3])
{
    switch (number) {
    case 1:
        WholeInteger(line);
        c.channel1.frequencyText = line;
        break;
    case 2: {
        const int32_t n = LeadingInteger(line);
        c.channel1.amplitudeText = PlainInteger(n);
        c.channel1.amplitudePercent = n;
        break;
    }
    case 3:
        b.Wave1 = WholeInteger(line);
        break;
    case 4:
        // Checked now, as lines 1 and 6 are: a phase the window could not read
        // would fail every application of the controls, the first one at
        // start-up included. The window reads its first 8 characters, so
        // those must be a whole integer as well (blanks before the digits
        // could push the digits out of them).
        WholeInteger(line);
        try {
            WholeInteger(CutChars(line, kPhaseChars));
        } catch (const Error&) {
            ThrowConvertError(line);
        }
        c.phaseText = line;
        break;
    case 5:
        c.channel2.on = FirstCharIs(line, '1');
        break;
    case 6:
        WholeInteger(line);
        c.channel2.frequencyText = line;
        break;
    case 7: {
        const int32_t n = LeadingInteger(line);
        c.channel2.amplitudeText = PlainInteger(n);
        c.channel2.amplitudePercent = n;
        break;
    }
    case 8:
        b.Wave2 = WholeInteger(line);
        break;
    case 9:
        c.channel1.on = FirstCharIs(line, '1');
        break;
    case 10: {
        const int32_t step = WholeInteger(line);
        b.FreqStep = step;
        c.frequencyStepText = line;
        c.frequencyStepPosition = step == 10 ? 1 : step == 100 ? 2 : step == 1000 ? 3 : 0;
        break;
    }
    case 11: {
        const int32_t step = WholeInteger(line);
        b.AmpStep = step;
        c.amplitudeStepText = line;
        c.amplitudeStepPosition = step == 10 ? 1 : 0;
        break;
    }
    case 12:
        b.AmpSweep = !FirstCharIs(line, '0');
        break;
    case 13:
        b.SweepFreqFrom = WholeInteger(line);
        if (!b.AmpSweep) {
            c.sweepStartText = line;
            shown[0] = true;
        }
        break;
    case 14:
        b.SweepFreqTo = WholeInteger(line);
        if (!b.AmpSweep) {
            c.sweepEndText = line;
            shown[1] = true;
        }
        break;
    case 15:
        b.SweepFreqStep = ToDouble(LeadingNumber(line));
        if (!b.AmpSweep) {
            c.sweepStepText = TwoDecimals(b.SweepFreqStep);
            shown[2] = true;
        }
        break;
    case 16:
        b.SweepAmpFrom = ToDouble(LeadingNumber(line));
        if (b.AmpSweep) {
            c.sweepStartText = TwoDecimals(b.SweepAmpFrom);
            shown[0] = true;
        }
        break;
    case 17:
        b.SweepAmpTo = ToDouble(LeadingNumber(line));
        if (b.AmpSweep) {
            c.sweepEndText = TwoDecimals(b.SweepAmpTo);
            shown[1] = true;
        }
        break;
    case 18:
        b.SweepAmpStep = ToDouble(LeadingNumber(line));
        if (b.AmpSweep) {
            c.sweepStepText = TwoDecimals(b.SweepAmpStep);
            shown[2] = true;
        }
        break;
    default:
        break;
    }
}

// A control's text as one line: its first 64 characters, a line break inside it
// turned into a blank so that the lines after it keep their places.
std::string ControlLine(const std::string& text)
{
    std::string line = CutChars(text, kLineChars);
    for (char& ch : line)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return line;
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

} // namespace

std::string FileErrorMessage(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return "File not found";
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(errnoValue);
    }
}

void DefaultSettings(SettingsControls& controls, ParameterBlock& block)
{
    controls.channel1.frequencyText = "1000";
    controls.channel1.amplitudeText = "50";
    controls.channel1.amplitudePercent = 50;
    block.Wave1 = 1; // sine
    controls.phaseText = "90";
    controls.channel2.on = true;
    controls.channel2.frequencyText = "440";
    controls.channel2.amplitudeText = "25";
    controls.channel2.amplitudePercent = 25;
    block.Wave2 = 3; // triangle
    controls.channel1.on = true;
    block.FreqStep = 10;
    controls.frequencyStepText = "10";
    controls.frequencyStepPosition = 1;
    block.AmpStep = 1;
    controls.amplitudeStepText = "1";
    controls.amplitudeStepPosition = 0;
    block.AmpSweep = false;
    block.SweepFreqFrom = 20;
    block.SweepFreqTo = 20000;
    block.SweepFreqStep = 0.01;
    block.SweepAmpFrom = 0.0;
    block.SweepAmpTo = 100.0;
    block.SweepAmpStep = 1.0;
    controls.sweepStartText = "20";
    controls.sweepEndText = "20000";
    controls.sweepStepText = " 0.01";
}

ControlsState ControlsAfterLoading(const SettingsControls& settings)
{
    ControlsState controls;
    controls.channel2.on = settings.channel2.on;
    controls.channel1.on = settings.channel1.on;
    controls.channel1.frequencyText = settings.channel1.frequencyText;
    controls.channel2.frequencyText = settings.channel2.frequencyText;
    controls.phaseText = settings.phaseText;
    controls.channel1.amplitudePercent = std::clamp(settings.channel1.amplitudePercent, kAmplitudeMin, kAmplitudeMax);
    controls.channel2.amplitudePercent = std::clamp(settings.channel2.amplitudePercent, kAmplitudeMin, kAmplitudeMax);
    return controls;
}

LoadOutcome LoadSettings(SettingsControls& controls, ParameterBlock& block, const std::string& path)
{
    DefaultSettings(controls, block);
    LoadOutcome outcome;

    // Non-blocking, so that a FIFO of that name cannot hang the start-up; it is
    // refused below like any other file that is not a regular one.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno != ENOENT)
            outcome.error = FileErrorMessage(errno);
        return outcome;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        outcome.error = FileErrorMessage(errno);
        return outcome;
    }
    if (!S_ISREG(info.st_mode)) {
        // A directory, a device or a pipe: never a settings file, and a device
        // like /dev/zero would never end.
        outcome.error = FileErrorMessage(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
        return outcome;
    }
    // Empty or blank: no settings at all, so taken as no file, like a missing
    // one. Read by the line rules it would switch both channels off and set
    // every amplitude to 0 %, and the next close would save that silence.
    if (HoldsOnlyBlanks(file.Get()))
        return outcome;
    outcome.fileRead = true;

    auto note = [&outcome](size_t number, const std::string& message) {
        if (!outcome.error) {
            outcome.error = message;
            outcome.errorLine = static_cast<int>(number);
        }
    };

    LineReader reader(file.Get(), kLineChars);
    bool shown[3] = {false, false, false};
    std::string line;
    for (size_t number = 1; number <= kLineCount; ++number) {
        if (const int err = reader.ReadLine(line); err != 0) {
            note(number, FileErrorMessage(err));
            break;
        }
        try {
            ApplyLine(number, line, controls, block, shown);
        } catch (const Error& e) {
            note(number, e.what());
        }
    }
    file.Close();

    // Lines cut short by a read error in the amplitude kind would leave the
    // default frequency texts in the sweep fields; show the amplitude values.
    if (block.AmpSweep) {
        if (!shown[0])
            controls.sweepStartText = TwoDecimals(block.SweepAmpFrom);
        if (!shown[1])
            controls.sweepEndText = TwoDecimals(block.SweepAmpTo);
        if (!shown[2])
            controls.sweepStepText = TwoDecimals(block.SweepAmpStep);
    }
    return outcome;
}

void SaveSettings(const SettingsControls& controls, ParameterBlock& block, const std::string& path)
{
    // Step 1: the sweep fields back into the selected kind, in field order.
    const std::string edit4 = CutChars(controls.sweepStartText, kLineChars);
    const std::string edit5 = CutChars(controls.sweepEndText, kLineChars);
    const std::string edit6 = CutChars(controls.sweepStepText, kLineChars);
    if (!block.AmpSweep) {
        block.SweepFreqFrom = WholeInteger(edit4);
        block.SweepFreqTo = WholeInteger(edit5);
        block.SweepFreqStep = ToDouble(LeadingNumber(edit6));
    } else {
        block.SweepAmpFrom = ToDouble(LeadingNumber(edit4));
        block.SweepAmpTo = ToDouble(LeadingNumber(edit5));
        block.SweepAmpStep = ToDouble(LeadingNumber(edit6));
    }

    // The whole text first: nothing that can fail is left for after the file exists.
    const std::string lines[kLineCount] = {
        ControlLine(controls.channel1.frequencyText),          ControlLine(controls.channel1.amplitudeText),
        PlainInteger(block.Wave1),            ControlLine(controls.phaseText),
        Flag(controls.channel2.on),             ControlLine(controls.channel2.frequencyText),
        ControlLine(controls.channel2.amplitudeText),         PlainInteger(block.Wave2),
        Flag(controls.channel1.on),             ControlLine(controls.frequencyStepText),
        ControlLine(controls.amplitudeStepText),         Flag(block.AmpSweep),
        PlainInteger(block.SweepFreqFrom),    PlainInteger(block.SweepFreqTo),
        RealForm(block.SweepFreqStep),        RealForm(block.SweepAmpFrom),
        RealForm(block.SweepAmpTo),           RealForm(block.SweepAmpStep),
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }

    if (const int err = ReplaceFileContents(path, text); err != 0)
        ThrowFileError(err);
}

} // namespace tonolad
