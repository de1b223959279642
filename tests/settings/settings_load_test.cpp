// Reading the settings file: line forms, per-line readings, defaults and errors.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "settings/settings_file.h"
#include "support/scoped_process_state.h"
#include "support/settings_checks.h"
#include "support/test_files.h"

namespace tonolad {
namespace {

using testing::ExampleLines;
using testing::ExpectSameControls;
using testing::ExpectSameSettingsValues;
using testing::JoinLines;
using testing::TempDir;
using testing::WriteBytes;

// What one load leaves behind: the controls, the parameter block and the outcome, returned
// together by value so that a test can check them after the file is gone. Defaults() fills the
// first two and leaves the outcome as constructed, so comparisons with it cover controls and block
// alone.
struct Loaded {
    SettingsControls controls;
    ParameterBlock block;
    LoadOutcome outcome;
};

// Four members are spoiled before the load, two in the controls and two in the block. A field that
// LoadSettings forgot to set on an early way out, such as a missing file, then differs from
// Defaults() instead of matching by luck.
Loaded LoadFrom(const std::string& path)
{
    Loaded l;
    // Junk first: loading must not depend on what the caller had.
    l.controls.channel1.frequencyText = "junk";
    l.controls.frequencyStepPosition = 77;
    l.block.Wave1 = 99;
    l.block.SweepAmpStep = -1;
    l.outcome = LoadSettings(l.controls, l.block, path);
    return l;
}

// Writes the bytes exactly as given, so the caller decides on line ends, marks and NULs. The load
// finishes before dir goes out of scope, and the result holds its own copies of what was read.
Loaded LoadText(const std::string& text)
{
    TempDir dir;
    WriteBytes(dir.File("tonolad.dat"), text);
    return LoadFrom(dir.File("tonolad.dat"));
}

Loaded Defaults()
{
    Loaded l;
    DefaultSettings(l.controls, l.block);
    return l;
}

// A file whose every line differs from the defaults, so that a line that was
// applied can be told from one that kept its default.
std::vector<std::string> OtherLines()
{
    return {"1500", "60", "2", "45", "0", "880", "75", "4", "0", "100", "10", "0", "30", "15000",
            " 2.00000000000000E-0002", " 5.00000000000000E+0000", " 9.00000000000000E+0001",
            " 2.00000000000000E+0000"};
}

TEST(SettingsLoad, ExampleFileGivesTheDefaultsAndTheStatedControls)
{
    // The values are first checked against literals and only then against DefaultSettings.
    // Comparing the two alone would still pass if the file and the built-in defaults were wrong in
    // the same way.
    const Loaded l = LoadText(JoinLines(ExampleLines()));
    EXPECT_TRUE(l.outcome.fileRead);
    EXPECT_FALSE(l.outcome.error.has_value());
    EXPECT_EQ(l.controls.frequencyStepPosition, 1);
    EXPECT_EQ(l.controls.amplitudeStepPosition, 0);
    EXPECT_EQ(l.controls.sweepStartText, "20");
    EXPECT_EQ(l.controls.sweepEndText, "20000");
    // The sweep texts have two decimals and are padded on the left to five characters, hence the
    // blank before 0.01.
    EXPECT_EQ(l.controls.sweepStepText, " 0.01");
    EXPECT_EQ(l.block.Wave1, 1);
    EXPECT_EQ(l.block.Wave2, 3);
    EXPECT_EQ(l.block.SweepFreqStep, 0.01);
    EXPECT_EQ(l.block.SweepAmpTo, 100.0);
    // The built-in defaults are exactly what this file loads.
    const Loaded d = Defaults();
    ExpectSameControls(l.controls, d.controls);
    ExpectSameSettingsValues(l.block, d.block);
}

// Every form of line end reads like the CR LF the program writes: a lone
// LF, CR alone in a file without LF (old Mac editors), stray CRs inside the
// lines of a file that has LFs, CR CR LF; over-long lines are cut at their
// own end in each; the last line may lack its end.
TEST(SettingsLoad, LineEndsReadAlike)
{
    // The CR LF reading is the reference for the files below. Its first and last lines are checked
    // against literals, so a reference that had merely kept the defaults could not pass, and a
    // load error stops the test before anything is compared with it.
    const Loaded crlf = LoadText(JoinLines(OtherLines()));
    ASSERT_FALSE(crlf.outcome.error.has_value());
    EXPECT_EQ(crlf.controls.channel1.frequencyText, "1500");
    EXPECT_EQ(crlf.block.SweepAmpStep, 2.0);

    std::vector<std::string> stray = OtherLines();
    // With its CRs dropped, "15\r00" is 1500 and "\r4\r\r5\r" is 45, the same as the plain lines.
    // This holds only in a file that also has LFs, so these lines are used with CR LF ends and not
    // with CR ends.
    stray[0] = "15\r00";
    stray[3] = "\r4\r\r5\r";
    std::vector<std::string> longLines = OtherLines();
    longLines[1] = "60" + std::string(70000, 'x'); // past the reader's buffer
    longLines[6] += std::string(63, 'y'); // one character past what is kept
    const auto withoutLastEnd = [](std::string text, size_t endSize) {
        text.resize(text.size() - endSize);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"LF", JoinLines(OtherLines(), "\n")},
        {"CR", JoinLines(OtherLines(), "\r")},
        {"CR, the last line without its end", withoutLastEnd(JoinLines(OtherLines(), "\r"), 1)},
        {"CR after a byte-order mark", "\xEF\xBB\xBF" + JoinLines(OtherLines(), "\r")},
        {"CR, over-long lines", JoinLines(longLines, "\r")},
        {"CR LF, over-long lines", JoinLines(longLines)},
        {"CR LF with stray CRs, the last line without its end", withoutLastEnd(JoinLines(stray), 2)},
        {"CR CR LF", JoinLines(OtherLines(), "\r\r\n")},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const Loaded l = LoadText(f.text);
        // The message after << is evaluated only when the check fails, which is when error holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(l.outcome.error.has_value()) << *l.outcome.error;
        ExpectSameControls(l.controls, crlf.controls);
        ExpectSameSettingsValues(l.block, crlf.block);
    }
}

// One LF anywhere and the file's lines end at LFs: its CRs are stray ones,
// dropped, as files with both have always been read.
TEST(SettingsLoad, CrLinesWithOneLfAreOneLine)
{
    std::string joined;
    for (const auto& line : OtherLines())
        joined += line;
    // The LF right after the lines, and past what the reader holds at once.
    for (const std::string& text : {JoinLines(OtherLines(), "\r") + "\n",
                                    JoinLines(OtherLines(), "\r") + std::string(200000, ' ') + "\n"}) {
        // In the second text 200000 blanks stand between the last CR and the LF, so the choice of
        // line end cannot rest on the first buffer alone. The blanks come after character 64 and
        // leave the message unchanged.
        const Loaded l = LoadText(text);
        ASSERT_TRUE(l.outcome.error.has_value());
        EXPECT_EQ(*l.outcome.error, "'" + joined.substr(0, 64) + "' is not a valid integer value");
        EXPECT_EQ(l.outcome.errorLine, 1);
        EXPECT_EQ(l.controls.channel1.amplitudeText, "0"); // line 2 past the end: empty
        EXPECT_EQ(l.block.SweepAmpStep, 0.0);
    }
}

// One changed line and what it must do. Besides check, the test itself looks at error and
// errorLine and at whether later lines kept their places, so check need cover only the fields that
// the line sets.
struct LineCase {
    const char* name;
    size_t line;      // 1-based
    std::string text; // replaces that line of OtherLines()
    std::string error; // the reported error, "" for none
    std::function<void(const Loaded&)> check;
};

// googletest finds this overload by argument-dependent lookup and uses it to show the parameter in
// its output. Without it the struct would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLineCase : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLineCase, Loads)
{
    const LineCase& c = GetParam();
    std::vector<std::string> lines = OtherLines();
    // Replaces the line and does not insert one, so the other 17 stay where they are. The line
    // number must lie between 1 and 18: a 0 would wrap round, as the type is unsigned.
    lines[c.line - 1] = c.text;
    const Loaded l = LoadText(JoinLines(lines));
    EXPECT_TRUE(l.outcome.fileRead);
    if (c.error.empty()) {
        EXPECT_FALSE(l.outcome.error.has_value()) << *l.outcome.error;
    } else {
        ASSERT_TRUE(l.outcome.error.has_value());
        EXPECT_EQ(*l.outcome.error, c.error);
        // The loader counts lines from 1 as LineCase does, so the numbers are compared as they
        // are. The cast keeps the comparison between two signed values.
        EXPECT_EQ(l.outcome.errorLine, static_cast<int>(c.line));
    }
    c.check(l);
    // The line after the one under test was read in its place.
    if (c.line == 4) {
        EXPECT_FALSE(l.controls.channel2.on);
    }
    if (c.line < 18) {
        EXPECT_EQ(l.block.SweepAmpStep, 2.0) << "the last line was not read";
    }
}

// Both strings must be defined above kLineCases, which copies them while it is being initialised:
// objects of one source file are initialised in the order of their definitions.
const std::string k70(70, '7');
// The letter takes two bytes in UTF-8, so this is 70 characters in 140 bytes. The message is
// expected to keep 128 bytes, which is 64 whole characters: the limit counts characters and does
// not split one in the middle.
const std::string kCyrillic70 = [] {
    std::string s;
    for (int i = 0; i < 70; ++i)
        s += "ж";
    return s;
}();

const LineCase kLineCases[] = {
    {"Line1Number", 1, "123", "", [](const Loaded& l) { EXPECT_EQ(l.controls.channel1.frequencyText, "123"); }},
    {"Line1Letters", 1, "abc", "'abc' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.channel1.frequencyText, "1000"); }},
    {"Line1TrailingBlank", 1, "1000 ", "'1000 ' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.channel1.frequencyText, "1000"); }},
    {"Line1Seventy", 1, k70, "'" + std::string(64, '7') + "' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.channel1.frequencyText, "1000"); }},
    // Bytes of a garbage line that would not show, or end the message early.
    {"Line1Nul", 1, std::string("10\0x", 4), "'10\\x00x' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.channel1.frequencyText, "1000"); }},
    {"Line3TabEscapeAndStrayBytes", 3, "1\t\x1b[\xff\xd0", "'1\\x09\\x1B[\\xFF\\xD0' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.block.Wave1, 1); }},
    {"Line2LeadingZero", 2, "050", "",
     [](const Loaded& l) {
         // The text is made from the number that was read, not copied from the line: "050" comes
         // back as "50".
         EXPECT_EQ(l.controls.channel1.amplitudeText, "50");
         EXPECT_EQ(l.controls.channel1.amplitudePercent, 50);
     }},
    {"Line2Letters", 2, "abc", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.controls.channel1.amplitudeText, "0");
         EXPECT_EQ(l.controls.channel1.amplitudePercent, 0);
     }},
    {"Line2OutOfRange", 2, "150%", "",
     [](const Loaded& l) {
         // Reading stops at the percent sign, and the value is not limited to 100 at this point.
         EXPECT_EQ(l.controls.channel1.amplitudeText, "150");
         EXPECT_EQ(l.controls.channel1.amplitudePercent, 150);
     }},
    {"Line3Unchecked", 3, "7", "", [](const Loaded& l) { EXPECT_EQ(l.block.Wave1, 7); }},
    {"Line3Negative", 3, "-2", "", [](const Loaded& l) { EXPECT_EQ(l.block.Wave1, -2); }},
    {"Line3Empty", 3, "", "'' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.block.Wave1, 1); }},
    // The phase is checked like the frequencies: a bad one keeps the default
    // "90" rather than failing every application of the controls later.
    {"Line4Negative", 4, "-180", "", [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "-180"); }},
    {"Line4AboveTheEntryLimit", 4, "400", "", [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "400"); }},
    {"Line4Letters", 4, "abc", "'abc' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "90"); }},
    {"Line4Empty", 4, "", "'' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "90"); }},
    // A whole integer, but the window reads only "        " of it.
    {"Line4DigitsBeyondTheEighthCharacter", 4, "        45", "'        45' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "90"); }},
    {"Line4Seventy", 4, k70, "'" + std::string(64, '7') + "' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "90"); }},
    {"Line4SeventyCyrillic", 4, kCyrillic70, "'" + kCyrillic70.substr(0, 128) + "' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.phaseText, "90"); }},
    {"Line5One", 5, "1", "", [](const Loaded& l) { EXPECT_TRUE(l.controls.channel2.on); }},
    {"Line5Ten", 5, "10", "", [](const Loaded& l) { EXPECT_TRUE(l.controls.channel2.on); }},
    {"Line5OneX", 5, "1x", "", [](const Loaded& l) { EXPECT_TRUE(l.controls.channel2.on); }},
    {"Line5ZeroOne", 5, "01", "", [](const Loaded& l) { EXPECT_FALSE(l.controls.channel2.on); }},
    {"Line5X", 5, "x", "", [](const Loaded& l) { EXPECT_FALSE(l.controls.channel2.on); }},
    {"Line5Empty", 5, "", "", [](const Loaded& l) { EXPECT_FALSE(l.controls.channel2.on); }},
    {"Line6Letters", 6, "4x", "'4x' is not a valid integer value",
     [](const Loaded& l) { EXPECT_EQ(l.controls.channel2.frequencyText, "440"); }},
    {"Line7Hex", 7, "$1E", "",
     [](const Loaded& l) {
         // A leading $ marks a hexadecimal number: 1E is 1 * 16 + 14 = 30, and the label shows it
         // in decimal.
         EXPECT_EQ(l.controls.channel2.amplitudeText, "30");
         EXPECT_EQ(l.controls.channel2.amplitudePercent, 30);
     }},
    {"Line9OneX", 9, "1x", "", [](const Loaded& l) { EXPECT_TRUE(l.controls.channel1.on); }},
    {"Line10Hundred", 10, "100", "",
     [](const Loaded& l) {
         // The position is an index into the steps 1, 10, 100 and 1000, so 100 is at 2. A loadable
         // step that is not among them, such as 5 below, gets position 0 while the block and the
         // text keep the 5.
         EXPECT_EQ(l.block.FreqStep, 100);
         EXPECT_EQ(l.controls.frequencyStepText, "100");
         EXPECT_EQ(l.controls.frequencyStepPosition, 2);
     }},
    {"Line10Thousand", 10, "1000", "", [](const Loaded& l) { EXPECT_EQ(l.controls.frequencyStepPosition, 3); }},
    {"Line10Five", 10, "5", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.FreqStep, 5);
         EXPECT_EQ(l.controls.frequencyStepText, "5");
         EXPECT_EQ(l.controls.frequencyStepPosition, 0); // the layout's start, not the default's 1
     }},
    {"Line10LeadingBlank", 10, " 10", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.FreqStep, 10);
         // The text keeps the line's blank, yet position 1 is found, so the choice goes by the
         // number and not by comparing texts.
         EXPECT_EQ(l.controls.frequencyStepText, " 10");
         EXPECT_EQ(l.controls.frequencyStepPosition, 1);
     }},
    {"Line10Letters", 10, "abc", "'abc' is not a valid integer value",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.FreqStep, 10);
         EXPECT_EQ(l.controls.frequencyStepText, "10");
         EXPECT_EQ(l.controls.frequencyStepPosition, 1);
     }},
    {"Line11One", 11, "1", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.AmpStep, 1);
         EXPECT_EQ(l.controls.amplitudeStepText, "1");
         EXPECT_EQ(l.controls.amplitudeStepPosition, 0);
     }},
    {"Line11Ten", 11, "10", "", [](const Loaded& l) { EXPECT_EQ(l.controls.amplitudeStepPosition, 1); }},
    {"Line12ZeroOne", 12, "01", "",
     [](const Loaded& l) {
         EXPECT_FALSE(l.block.AmpSweep);
         EXPECT_EQ(l.controls.sweepStartText, "30");
         EXPECT_EQ(l.controls.sweepEndText, "15000");
         EXPECT_EQ(l.controls.sweepStepText, " 0.02");
     }},
    {"Line12One", 12, "1", "",
     [](const Loaded& l) {
         EXPECT_TRUE(l.block.AmpSweep);
         EXPECT_EQ(l.controls.sweepStartText, " 5.00");
         EXPECT_EQ(l.controls.sweepEndText, "90.00");
         EXPECT_EQ(l.controls.sweepStepText, " 2.00");
         EXPECT_EQ(l.block.SweepFreqFrom, 30); // the other kind still loaded
     }},
    {"Line12X", 12, "x", "", [](const Loaded& l) { EXPECT_TRUE(l.block.AmpSweep); }},
    {"Line12Empty", 12, "", "", [](const Loaded& l) { EXPECT_TRUE(l.block.AmpSweep); }},
    {"Line13Letters", 13, "abc", "'abc' is not a valid integer value",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.SweepFreqFrom, 20);
         EXPECT_EQ(l.controls.sweepStartText, "20");
         EXPECT_EQ(l.block.SweepFreqTo, 15000);
     }},
    {"Line14Text", 14, "+16000", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.SweepFreqTo, 16000);
         EXPECT_EQ(l.controls.sweepEndText, "+16000"); // shown as the line's text
     }},
    {"Line15HalfCent", 15, " 5.00000000000000E-0003", "",
     [](const Loaded& l) {
         // The block keeps 0.005 in full; only the shown text is rounded to two decimals. Reading
         // the step back from the text would therefore double it.
         EXPECT_EQ(l.block.SweepFreqStep, 0.005);
         EXPECT_EQ(l.controls.sweepStepText, " 0.01");
     }},
    {"Line15Lenient", 15, "1.5x", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.SweepFreqStep, 15.0);
         EXPECT_EQ(l.controls.sweepStepText, "15.00");
     }},
    {"Line15Overflow", 15, "1E400", "Floating point overflow",
     [](const Loaded& l) {
         // 1E400 is above the largest double, about 1.8E308. The default of 0.01 stays in the
         // block, and the field is formatted from that default.
         EXPECT_EQ(l.block.SweepFreqStep, 0.01);
         EXPECT_EQ(l.controls.sweepStepText, " 0.01");
     }},
    {"Line16Plain", 16, "12.5", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.block.SweepAmpFrom, 12.5);
         EXPECT_EQ(l.controls.sweepStartText, "30"); // frequency kind: the field is not the amplitude's
     }},
    {"Line18Letters", 18, "abc", "", [](const Loaded& l) { EXPECT_EQ(l.block.SweepAmpStep, 0.0); }},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, SettingsLineCase, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(SettingsLoad, FileEndingAfterLine14ReadsTheRestAsZeros)
{
    std::vector<std::string> lines = OtherLines();
    lines.resize(14);
    const Loaded l = LoadText(JoinLines(lines));
    EXPECT_FALSE(l.outcome.error.has_value());
    EXPECT_EQ(l.block.SweepFreqTo, 15000);
    EXPECT_EQ(l.block.SweepFreqStep, 0.0);
    EXPECT_EQ(l.block.SweepAmpFrom, 0.0);
    EXPECT_EQ(l.block.SweepAmpTo, 0.0);
    EXPECT_EQ(l.block.SweepAmpStep, 0.0);
    EXPECT_EQ(l.controls.sweepStepText, " 0.00");
}

TEST(SettingsLoad, FileEndingAfterLine12ReportsTheEmptyLine13AndGoesOn)
{
    std::vector<std::string> lines = OtherLines();
    lines.resize(12);
    lines[11] = "1"; // the amplitude kind: the sweep fields must show its (empty) values
    const Loaded l = LoadText(JoinLines(lines));
    ASSERT_TRUE(l.outcome.error.has_value());
    EXPECT_EQ(*l.outcome.error, "'' is not a valid integer value");
    EXPECT_EQ(l.outcome.errorLine, 13);
    // Lines 1 to 12 stand.
    EXPECT_EQ(l.controls.channel1.frequencyText, "1500");
    EXPECT_EQ(l.block.Wave2, 4);
    EXPECT_EQ(l.block.FreqStep, 100);
    EXPECT_TRUE(l.block.AmpSweep);
    // 13 and 14 keep their defaults; 15 to 18 read as empty text.
    EXPECT_EQ(l.block.SweepFreqFrom, 20);
    EXPECT_EQ(l.block.SweepFreqTo, 20000);
    EXPECT_EQ(l.block.SweepFreqStep, 0.0);
    EXPECT_EQ(l.block.SweepAmpTo, 0.0);
    // The fields are filled after the amplitude values have been read as 0, so they show " 0.00"
    // and not the frequency defaults 20 and 20000.
    EXPECT_EQ(l.controls.sweepStartText, " 0.00");
    EXPECT_EQ(l.controls.sweepEndText, " 0.00");
    EXPECT_EQ(l.controls.sweepStepText, " 0.00");
}

TEST(SettingsLoad, OnlyTheFirstOfSeveralBadLinesIsReported)
{
    std::vector<std::string> lines = OtherLines();
    lines[2] = "sine";
    lines[7] = "xyz";
    const Loaded l = LoadText(JoinLines(lines));
    ASSERT_TRUE(l.outcome.error.has_value());
    EXPECT_EQ(*l.outcome.error, "'sine' is not a valid integer value");
    EXPECT_EQ(l.outcome.errorLine, 3);
    EXPECT_EQ(l.block.Wave1, 1);
    EXPECT_EQ(l.block.Wave2, 3);
    // Everything around the bad lines is loaded.
    EXPECT_EQ(l.controls.channel1.amplitudeText, "60");
    EXPECT_EQ(l.controls.phaseText, "45");
    EXPECT_EQ(l.controls.channel2.amplitudeText, "75");
    EXPECT_FALSE(l.controls.channel1.on);
    EXPECT_EQ(l.block.AmpStep, 10);
    EXPECT_EQ(l.block.SweepAmpTo, 90.0);
}

TEST(SettingsLoad, MissingFileGivesTheDefaultsSilently)
{
    TempDir dir;
    const Loaded l = LoadFrom(dir.File("tonolad.dat"));
    // fileRead false with no error is how a caller tells a first start, with no file yet, from a
    // file that is there but cannot be opened, where error is set.
    EXPECT_FALSE(l.outcome.fileRead);
    EXPECT_FALSE(l.outcome.error.has_value());
    const Loaded d = Defaults();
    ExpectSameControls(l.controls, d.controls);
    ExpectSameSettingsValues(l.block, d.block);
}

// What an editor or a save cut short leaves: a file of nothing but blanks and
// line ends holds no settings and reads as no file, not as 18 empty lines
// (both channels off, every amplitude 0 %). One character of content, however
// far in, and the line rules hold as before.
TEST(SettingsLoad, BlankFileGivesTheDefaultsSilently)
{
    // Two runs of 5000 blanks with a line end between them make 10001 bytes, so the file cannot be
    // judged blank, or not blank, from its first 4096.
    const std::string blanks(5000, ' ');
    const struct {
        const char* name;
        std::string text;
    } blank[] = {
        {"empty", ""},
        {"18 CR LF", JoinLines(std::vector<std::string>(18, ""))},
        {"blanks, tabs and lone CRs", " \t\r\n\r\r  \n\t\n"},
        {"past the reader's first 4096 bytes", blanks + "\n" + blanks},
    };
    const Loaded d = Defaults();
    for (const auto& c : blank) {
        SCOPED_TRACE(c.name);
        const Loaded l = LoadText(c.text);
        EXPECT_FALSE(l.outcome.fileRead);
        EXPECT_FALSE(l.outcome.error.has_value()) << *l.outcome.error;
        ExpectSameControls(l.controls, d.controls);
        ExpectSameSettingsValues(l.block, d.block);
    }

    const struct {
        const char* name;
        std::string text;
        std::string error;
        int errorLine;
    } content[] = {
        {"a character after 10000 blanks", blanks + blanks + "x",
         "'" + std::string(64, ' ') + "' is not a valid integer value", 1},
        {"a 0 on line 1", "0\r\n", "'' is not a valid integer value", 3},
        {"a NUL", std::string(1, '\0'), "'\\x00' is not a valid integer value", 1},
    };
    for (const auto& c : content) {
        SCOPED_TRACE(c.name);
        const Loaded l = LoadText(c.text);
        EXPECT_TRUE(l.outcome.fileRead);
        EXPECT_EQ(l.outcome.error.value_or(""), c.error);
        EXPECT_EQ(l.outcome.errorLine, c.errorLine);
        // The default is "50", so "0" here proves that the line rules were applied and the
        // defaults not simply kept.
        EXPECT_EQ(l.controls.channel1.amplitudeText, "0"); // line 2 read, empty
    }
}

TEST(SettingsLoad, DefaultPathIsInTheCurrentDirectory)
{
    TempDir dir;
    WriteBytes(dir.File("tonolad.dat"), JoinLines(OtherLines()));
    // Declared after dir and so destroyed before it: the change of directory ends while the
    // TempDir object still exists.
    testing::ScopedCurrentDir cwd(dir.Path());
    SettingsControls controls;
    ParameterBlock block;
    const LoadOutcome outcome = LoadSettings(controls, block);
    EXPECT_TRUE(outcome.fileRead);
    EXPECT_EQ(controls.channel1.frequencyText, "1500");
}

// Something under the settings name that is no readable file. prepare builds it inside the given
// directory; error is the exact message expected.
struct OpenFailure {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::string error;
};

void PrintTo(const OpenFailure& f, std::ostream* os)
{
    *os << f.name;
}

class SettingsLoadOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(SettingsLoadOpenFailure, ReportsAndKeepsTheDefaults)
{
    TempDir dir;
    // A failed ASSERT inside prepare leaves only prepare and not this test, which would then go on
    // to load whatever is there.
    GetParam().prepare(dir);
    const Loaded l = LoadFrom(dir.File("tonolad.dat"));
    EXPECT_FALSE(l.outcome.fileRead);
    ASSERT_TRUE(l.outcome.error.has_value());
    EXPECT_EQ(*l.outcome.error, GetParam().error);
    // 0 stands for no line, since lines count from 1: the failure concerns the file as a whole.
    EXPECT_EQ(l.outcome.errorLine, 0);
    const Loaded d = Defaults();
    ExpectSameControls(l.controls, d.controls);
    ExpectSameSettingsValues(l.block, d.block);
}

// Two of these test more than the message. Opening a FIFO for reading normally waits until a
// writer comes, and /dev/zero never ends, so a loader that took them for files would hang or read
// on for ever.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLoadOpenFailure,
    ::testing::Values(
        OpenFailure{"Directory",
                    [](const TempDir& d) { std::filesystem::create_directory(d.File("tonolad.dat")); },
                    "File access denied"},
        OpenFailure{"SymlinkLoop",
                    [](const TempDir& d) {
                        // A relative link target is resolved from the directory of the link, so
                        // the two names point at each other and the path never ends at a file. The
                        // expected message takes its number from ELOOP, as the value differs
                        // between platforms.
                        std::filesystem::create_symlink("loop2", d.File("tonolad.dat"));
                        std::filesystem::create_symlink("tonolad.dat", d.File("loop2"));
                    },
                    "I/O error " + std::to_string(ELOOP)},
        OpenFailure{"Fifo",
                    [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File("tonolad.dat").c_str(), 0600), 0); },
                    "File access denied"},
        OpenFailure{"DeviceLink",
                    [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.File("tonolad.dat")); },
                    "File access denied"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

// Some editors start a UTF-8 file with a byte-order mark; only a whole mark at
// the very start of the file is passed over.
struct MarkCase {
    const char* name;
    std::string text;
    std::string error; // "" for none
    std::string edit1;
    std::string label4; // line 2, read from its leading digits
};

void PrintTo(const MarkCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsByteOrderMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(SettingsByteOrderMark, Loads)
{
    const MarkCase& c = GetParam();
    const Loaded l = LoadText(c.text);
    // value_or turns a missing error into "", the same sign for none that the cases use.
    EXPECT_EQ(l.outcome.error.value_or(""), c.error);
    EXPECT_EQ(l.controls.channel1.frequencyText, c.edit1);
    EXPECT_EQ(l.controls.channel1.amplitudeText, c.label4);
}

const std::string kMark = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsByteOrderMark,
    ::testing::Values(
        MarkCase{"BeforeCrLfLines", kMark + JoinLines(OtherLines()), "", "1500", "60"},
        MarkCase{"BeforeLfLines", kMark + JoinLines(OtherLines(), "\n"), "", "1500", "60"},
        // Nothing but the mark and line ends: no settings, the defaults.
        MarkCase{"BeforeAnEmptyFirstLine", kMark + "\r\n", "", "1000", "50"},
        MarkCase{"AloneInTheFile", kMark, "", "1000", "50"},
        MarkCase{"CutShort", "\xEF\xBB" + JoinLines(OtherLines()), "'\\xEF\\xBB1500' is not a valid integer value",
                 "1000", "60"},
        // A second mark is a character of line 1, and an invisible one.
        MarkCase{"Twice", kMark + kMark + JoinLines(OtherLines()),
                 "'\\xEF\\xBB\\xBF1500' is not a valid integer value", "1000", "60"},
        // Line 2 is read from its leading digits, and there are none.
        MarkCase{"OnALaterLine",
                 [] {
                     std::vector<std::string> lines = OtherLines();
                     lines[1] = kMark + lines[1];
                     return JoinLines(lines);
                 }(),
                 "", "1500", "0"}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

TEST(SettingsLoad, NoFileDescriptorsLeft)
{
    TempDir dir;
    // The file is written before the limit is set, because writing needs a descriptor too.
    // LoadText would not do here, as it writes and loads in one go.
    WriteBytes(dir.File("tonolad.dat"), JoinLines(OtherLines()));
    Loaded l;
    {
        // With a limit of 0 no new descriptor can be handed out, so the open fails although the
        // file is there and readable. The inner scope lifts the limit again before the checks and
        // before dir is cleaned up.
        testing::ScopedLimit limit(RLIMIT_NOFILE, 0);
        l.outcome = LoadSettings(l.controls, l.block, dir.File("tonolad.dat"));
    }
    EXPECT_FALSE(l.outcome.fileRead);
    ASSERT_TRUE(l.outcome.error.has_value());
    EXPECT_EQ(*l.outcome.error, "Too many open files");
    EXPECT_EQ(l.controls.channel1.frequencyText, "1000");
}

// The peak resident size of the process so far, which Linux gives in kilobytes. It does not go
// down when memory is freed, so a difference of two readings shows how far the peak was raised in
// between.
long MaxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(SettingsLoad, GigabyteLineIsSkippedInBoundedMemory)
{
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    // Line 4 is "45" and then a gigabyte of NUL bytes (a hole, so the disk is spared).
    std::vector<std::string> lines = OtherLines();
    std::string head = JoinLines({lines.begin(), lines.begin() + 3}) + "45";
    std::string tail = "\r\n" + JoinLines({lines.begin() + 4, lines.end()});
    const off_t gigabyte = off_t{1} << 30;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), gigabyte), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    // Both readings stand right around the load, so that building the file does not count towards
    // the growth.
    const long before = MaxRssKb();
    const Loaded l = LoadFrom(path);
    const long grown = MaxRssKb() - before;
    // Its first 64 characters are no phase: the message shows them, NULs and all.
    std::string shown = "45";
    // 64 characters are kept and "45" takes two of them, which leaves 62 NULs, each shown as the
    // four characters \x00.
    for (int i = 0; i < 62; ++i)
        shown += "\\x00";
    ASSERT_TRUE(l.outcome.error.has_value());
    EXPECT_EQ(*l.outcome.error, "'" + shown + "' is not a valid integer value");
    EXPECT_EQ(l.controls.phaseText, "90");
    EXPECT_FALSE(l.controls.channel2.on);
    EXPECT_EQ(l.block.SweepAmpStep, 2.0);
    // 64 * 1024 kB is 64 MB, a sixteenth of the line's length. A reader that stored the whole line
    // before cutting it would go far beyond that.
    EXPECT_LT(grown, 64 * 1024) << "kB of peak memory added by the load";
}

TEST(SettingsLoad, CrLfSplitAcrossReadBuffersIsOneLineEnd)
{
    // Line 5 "1" ends with a CR at byte 65535 and its LF at byte 65536, where
    // the reader's buffers meet. Line 2, an amplitude read from its leading
    // digits, fills the space before it.
    std::vector<std::string> lines = OtherLines();
    const std::string before = JoinLines({lines.begin(), lines.begin() + 1});
    const std::string after = JoinLines({lines.begin() + 2, lines.begin() + 4});
    lines[1] = "60" + std::string(65534 - before.size() - 2 - after.size() - 2, 'x');
    lines[4] = "1";
    const std::string text = JoinLines(lines);
    // Checks the layout itself: if the CR and LF did not fall on either side of the boundary, the
    // test would pass without testing anything.
    ASSERT_EQ(text.substr(65534, 3), "1\r\n");
    const Loaded l = LoadText(text);
    EXPECT_FALSE(l.outcome.error.has_value()) << *l.outcome.error;
    EXPECT_EQ(l.controls.channel1.amplitudeText, "60");
    EXPECT_EQ(l.controls.phaseText, "45");
    EXPECT_TRUE(l.controls.channel2.on);
    EXPECT_EQ(l.controls.channel2.frequencyText, "880");
    EXPECT_EQ(l.block.SweepAmpStep, 2.0);
}

TEST(SettingsLoad, FileWithoutLineEndsKeepsItsFirst64Characters)
{
    const Loaded l = LoadText("1" + std::string(3'000'000, '0'));
    ASSERT_TRUE(l.outcome.error.has_value());
    EXPECT_EQ(*l.outcome.error, "'1" + std::string(63, '0') + "' is not a valid integer value");
    EXPECT_EQ(l.outcome.errorLine, 1);
}

} // namespace
} // namespace tonolad
