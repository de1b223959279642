#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>

#include "engine/errors.h"
#include "engine/number_texts.h"
#include "files/file_descriptor.h"
#include "files/replace_file.h"
#include "line_reader.h"
#include "settings_lines.h"

namespace tonolad {
namespace {

[[noreturn]] void ThrowFileError(int err)
{
    throw SettingsFileError(FileErrorMessage(err));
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

    LineReader reader(file.Get(), kSettingsLineChars);
    LineReading reading{controls, block};
    std::string line;
    for (size_t number = 1; number <= kSettingsLineCount; ++number) {
        if (const int err = reader.ReadLine(line); err != 0) {
            note(number, FileErrorMessage(err));
            break;
        }
        try {
            ReadSettingsLine(number, line, reading);
        } catch (const Error& e) {
            note(number, e.what());
        }
    }
    file.Close();

    // Lines cut short by a read error in the amplitude kind would leave the
    // default frequency texts in the sweep fields; show the amplitude values.
    if (block.AmpSweep) {
        if (!reading.shown[0])
            controls.sweepStartText = TwoDecimals(block.SweepAmpFrom);
        if (!reading.shown[1])
            controls.sweepEndText = TwoDecimals(block.SweepAmpTo);
        if (!reading.shown[2])
            controls.sweepStepText = TwoDecimals(block.SweepAmpStep);
    }
    return outcome;
}

void SaveSettings(const SettingsControls& controls, ParameterBlock& block, const std::string& path)
{
    // Step 1: the sweep fields back into the selected kind, in field order.
    const std::string start = CutChars(controls.sweepStartText, kSettingsLineChars);
    const std::string end = CutChars(controls.sweepEndText, kSettingsLineChars);
    const std::string step = CutChars(controls.sweepStepText, kSettingsLineChars);
    if (!block.AmpSweep) {
        block.SweepFreqFrom = WholeInteger(start);
        block.SweepFreqTo = WholeInteger(end);
        block.SweepFreqStep = ToDouble(LeadingNumber(step));
    } else {
        block.SweepAmpFrom = ToDouble(LeadingNumber(start));
        block.SweepAmpTo = ToDouble(LeadingNumber(end));
        block.SweepAmpStep = ToDouble(LeadingNumber(step));
    }

    // The whole text first: nothing that can fail is left for after the file exists.
    std::string text;
    for (size_t number = 1; number <= kSettingsLineCount; ++number) {
        text += SettingsLineText(number, controls, block);
        text += "\r\n";
    }

    if (const int err = ReplaceFileContents(path, text); err != 0)
        ThrowFileError(err);
}

} // namespace tonolad
