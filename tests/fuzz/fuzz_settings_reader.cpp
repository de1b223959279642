// Fuzzes the settings reader with arbitrary file contents.
//
// Input: the bytes of "tonolad.dat". An input that starts with the byte 0xFE is
// a repetition: the next two bytes give a count n, and the rest is written
// 4 * n times (at most 1 MB), so that a small corpus entry can stand for a file
// of 100000 lines or a megabyte without a line end.
//
// Checked for every file: the reader returns (no crash, no hang, no UB); it
// either loads or reports one of the reader's messages; every text it keeps for
// a field or label is at most 64 characters and one line; and the settings it
// loaded survive a save and a second load: that file reads back without an
// error, and saving again writes the same bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/errors.h"
#include "engine/number_texts.h"
#include "settings/settings_file.h"

using namespace tonolad;

namespace {

// A directory of our own for the files, on a memory file system where there is
// one: the writer syncs every file it saves, which would slow the runs down.
char directory[64];

void RemoveDirectory()
{
    for (const char* name : {"/in.dat", "/out1.dat", "/out2.dat"})
        ::unlink((std::string(directory) + name).c_str());
    ::rmdir(directory);
}

std::string Directory()
{
    if (directory[0] == 0) {
        struct stat info {};
        const bool shm = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0;
        std::snprintf(directory, sizeof directory, "%s/tonolad-fuzz-settings-XXXXXX", shm ? "/dev/shm" : "/tmp");
        if (::mkdtemp(directory) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit(RemoveDirectory);
    }
    return directory;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "settings reader: %s\n", what.c_str());
    RemoveDirectory();
    std::abort();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Fail("cannot write the input file");
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Chars(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void CheckText(const char* name, const std::string& text)
{
    if (Chars(text) > 64 || text.size() > 64 * 4)
        Fail(std::string(name) + " keeps " + std::to_string(Chars(text)) + " characters");
    if (text.find('\n') != std::string::npos)
        Fail(std::string(name) + " keeps a line end");
}

bool KnownMessage(const std::string& m)
{
    if (m.empty())
        return false;
    static const char* const fixed[] = {"File not found",       "Invalid filename",
                                        "Too many open files",  "File access denied",
                                        kFloatOverflow,         kInvalidOperation,
                                        kDivisionByZero};
    for (const char* f : fixed)
        if (m == f)
            return true;
    static const std::string ioPrefix = "I/O error ";
    if (m.rfind(ioPrefix, 0) == 0) {
        const std::string code = m.substr(ioPrefix.size());
        return !code.empty() && code.find_first_not_of("0123456789") == std::string::npos;
    }
    static const std::string convertSuffix = "' is not a valid integer value";
    if (m.size() >= 1 + convertSuffix.size() && m[0] == '\'' &&
        m.compare(m.size() - convertSuffix.size(), convertSuffix.size(), convertSuffix) == 0) {
        // The text read: one line of at most 64 characters (256 bytes), where
        // what would not show is written as "\xHH", 4 characters a byte.
        const std::string text = m.substr(1, m.size() - 1 - convertSuffix.size());
        return Chars(text) <= 64 * 4 * 4 && std::none_of(text.begin(), text.end(), [](char c) {
                   return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               });
    }
    return false;
}

// Nothing but blanks and line ends after an optional byte-order mark: a file
// that holds no settings, read as no file at all.
bool Blank(const std::string& bytes)
{
    const size_t from = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    return bytes.find_first_not_of(" \t\r\n", from) == std::string::npos;
}

void CheckLoaded(const SettingsControls& c, const ParameterBlock& block, const LoadOutcome& outcome,
                 const char* which, bool blank = false)
{
    if (blank) {
        if (outcome.fileRead || outcome.error)
            Fail(std::string(which) + ": a blank file was read, or reported");
    } else if (!outcome.fileRead) {
        Fail(std::string(which) + ": a regular file was not read");
    }
    if (outcome.error && !KnownMessage(*outcome.error))
        Fail(std::string(which) + ": unexpected message \"" + *outcome.error + "\"");
    CheckText("channel 1 frequency", c.channel1.frequencyText);
    CheckText("channel 2 frequency", c.channel2.frequencyText);
    CheckText("phase", c.phaseText);
    // The sweep fields of the amplitude kind, and the step, show a real in two
    // decimals: a value of 62 digits or more gives a longer text than a line
    // holds. Such a field must still show exactly its value, within the width of
    // the largest double (a sign, 309 digits and ".00").
    const std::string* fields[3] = {&c.sweepStartText, &c.sweepEndText, &c.sweepStepText};
    for (int i = 0; i < 3; ++i) {
        const bool real = block.AmpSweep || i == 2;
        const double value = !block.AmpSweep ? block.SweepFreqStep
                             : i == 0         ? block.SweepAmpFrom
                             : i == 1         ? block.SweepAmpTo
                                              : block.SweepAmpStep;
        const char* name = i == 0 ? "sweep start" : i == 1 ? "sweep end" : "sweep step";
        if (!real || Chars(*fields[i]) <= 64)
            CheckText(name, *fields[i]);
        else if (*fields[i] != TwoDecimals(value) || fields[i]->size() > 313)
            Fail(std::string(name) + " shows \"" + *fields[i] + "\" for its value");
    }
    CheckText("frequency step", c.frequencyStepText);
    CheckText("amplitude step", c.amplitudeStepText);
    if (c.channel1.amplitudeText != PlainInteger(c.channel1.amplitudePercent) || c.channel2.amplitudeText != PlainInteger(c.channel2.amplitudePercent))
        Fail("an amplitude label disagrees with its up-down");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 3 && data[0] == 0xFE) {
        const size_t times = 4 * ((size_t{data[1]} << 8) | data[2]);
        const std::string unit = bytes.substr(3);
        bytes.clear();
        for (size_t i = 0; i < times && bytes.size() + unit.size() <= (1u << 20); ++i)
            bytes += unit;
    }
    const std::string in = Directory() + "/in.dat";
    const std::string out1 = Directory() + "/out1.dat";
    const std::string out2 = Directory() + "/out2.dat";
    WriteFile(in, bytes);

    SettingsControls controls;
    ParameterBlock block;
    const LoadOutcome first = LoadSettings(controls, block, in);
    CheckLoaded(controls, block, first, "first load", Blank(bytes));

    // What was loaded must be savable and come back without an error.
    try {
        SaveSettings(controls, block, out1);
    } catch (const Error& e) {
        Fail(std::string("saving what was loaded: ") + e.what());
    }
    SettingsControls again;
    ParameterBlock againBlock;
    const LoadOutcome second = LoadSettings(again, againBlock, out1);
    CheckLoaded(again, againBlock, second, "reload");
    if (second.error)
        Fail("the saved file reads back with \"" + *second.error + "\"");
    const bool sameKept = again.channel1.frequencyText == controls.channel1.frequencyText && again.channel2.frequencyText == controls.channel2.frequencyText &&
                          again.phaseText == controls.phaseText && again.channel1.amplitudeText == controls.channel1.amplitudeText &&
                          again.channel2.amplitudeText == controls.channel2.amplitudeText && again.frequencyStepText == controls.frequencyStepText &&
                          again.amplitudeStepText == controls.amplitudeStepText && again.channel2.on == controls.channel2.on &&
                          again.channel1.on == controls.channel1.on && againBlock.Wave1 == block.Wave1 &&
                          againBlock.Wave2 == block.Wave2 && againBlock.FreqStep == block.FreqStep &&
                          againBlock.AmpStep == block.AmpStep && againBlock.AmpSweep == block.AmpSweep;
    if (!sameKept)
        Fail("a control text, flag, waveform or step changed on the way through the file");

    // Reals are kept to 15 digits and the shown kind to two decimals, so the
    // second save may differ from the first; from then on nothing may change.
    try {
        SaveSettings(again, againBlock, out2);
        SettingsControls third;
        ParameterBlock thirdBlock;
        LoadSettings(third, thirdBlock, out2);
        SaveSettings(third, thirdBlock, out1);
    } catch (const Error& e) {
        Fail(std::string("saving the reloaded settings: ") + e.what());
    }
    if (ReadFile(out1) != ReadFile(out2))
        Fail("saving reloaded settings does not settle:\n" + ReadFile(out2) + "---\n" + ReadFile(out1));
    return 0;
}
