// Writing the settings file: line forms, round trips, the sweep fields taken
// back, and failures that must leave the old file whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>

#include "engine/errors.h"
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
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

struct State {
    SettingsControls controls;
    ParameterBlock block;
};

State Defaults()
{
    State s;
    DefaultSettings(s.controls, s.block);
    return s;
}

State Load(const std::string& path)
{
    State s;
    const LoadOutcome outcome = LoadSettings(s.controls, s.block, path);
    EXPECT_TRUE(outcome.fileRead);
    // The streamed text is evaluated only when the expectation fails, so the optional is
    // dereferenced only when it holds an error.
    EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
    return s;
}

// Gives the text of an Error, or an empty string when the save went through, so comparing it with
// a message also catches a save that was not refused. The state goes by reference because a
// failing save can still change the block.
std::string SaveError(State& s, const std::string& path)
{
    try {
        SaveSettings(s.controls, s.block, path);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Cuts at CR LF only; a lone CR or LF stays inside its line. "a\r\nb\r\n" gives "a" and "b": start
// goes 0, 3, 6, and 6 is the text's size.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // A loose end without CR LF is not among the returned lines, but it fails the test here. An
    // empty text passes with no lines.
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

TEST(SettingsSave, ExampleFileIsWrittenBackByteForByte)
{
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    const std::string example = JoinLines(ExampleLines());
    WriteBytes(path, example);
    State s = Load(path);
    SaveSettings(s.controls, s.block, path);
    EXPECT_EQ(ReadBytes(path), example);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"tonolad.dat"});

    // The defaults of a first run write the same file.
    State d = Defaults();
    const std::string fresh = dir.File("fresh.dat");
    SaveSettings(d.controls, d.block, fresh);
    EXPECT_EQ(ReadBytes(fresh), example);
}

TEST(SettingsSave, SavedStateLoadsBackTheSame)
{
    // Every value away from the defaults, in the amplitude kind, with texts that
    // the fields could hold after entries that were never confirmed.
    State s;
    SettingsControls& c = s.controls;
    ParameterBlock& b = s.block;
    c.channel1.frequencyText = "15000";
    c.channel2.frequencyText = "-7";
    c.phaseText = "-0400";
    c.channel1.amplitudeText = "75";
    c.channel1.amplitudePercent = 75;
    c.channel2.amplitudeText = "0";
    c.channel2.amplitudePercent = 0;
    c.channel2.on = false;
    c.channel1.on = true;
    c.frequencyStepText = "1000";
    // The file has no line for this position or the amplitude one. The comparison after loading
    // passes only if 1000 gives back position 3 and 10 gives back position 1.
    c.frequencyStepPosition = 3;
    c.amplitudeStepText = "10";
    c.amplitudeStepPosition = 1;
    b.Wave1 = 5;
    b.Wave2 = -3;
    b.FreqStep = 1000;
    b.AmpStep = 10;
    b.AmpSweep = true;
    b.SweepFreqFrom = -40;
    b.SweepFreqTo = 22000;
    // Fifteen significant digits are as many as a line holds, one before the point and fourteen
    // after, so this value comes back equal.
    b.SweepFreqStep = 0.123456789012345;
    // The three texts have the form a load gives them, with two decimals and at least five
    // characters, because the controls are compared as texts afterwards.
    c.sweepStartText = " 2.50";
    c.sweepEndText = "99.99";
    c.sweepStepText = "-0.25";

    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    SaveSettings(c, b, path);
    // Step 1 took the fields into the amplitude values.
    EXPECT_EQ(b.SweepAmpFrom, 2.5);
    EXPECT_EQ(b.SweepAmpTo, 99.99);
    EXPECT_EQ(b.SweepAmpStep, -0.25);

    const std::vector<std::string> expected = {
        "15000", "75", "5", "-0400", "0", "-7", "0", "-3", "1", "1000", "10", "1", "-40", "22000",
        " 1.23456789012345E-0001", " 2.50000000000000E+0000", " 9.99900000000000E+0001",
        "-2.50000000000000E-0001"};
    EXPECT_EQ(SplitCrLf(ReadBytes(path)), expected);

    State back;
    const LoadOutcome outcome = LoadSettings(back.controls, back.block, path);
    // Line 6 "-7" is a whole integer, so the load is clean.
    EXPECT_FALSE(outcome.error.has_value());
    ExpectSameControls(back.controls, c);
    ExpectSameSettingsValues(back.block, b);

    // Saved again unchanged: the same bytes.
    const std::string first = ReadBytes(path);
    SaveSettings(back.controls, back.block, path);
    EXPECT_EQ(ReadBytes(path), first);
}

TEST(SettingsSave, HalfCentStepIsShownAsACentAndSavedAsOneNextTime)
{
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    State s = Defaults();
    // The save reads this field as 0.005. A load keeps 0.005 in the block but shows two decimals,
    // " 0.01", and the next save reads the field and not the block, so the value becomes 0.01
    // without an edit.
    s.controls.sweepStepText = "0.005";
    SaveSettings(s.controls, s.block, path);
    EXPECT_EQ(SplitCrLf(ReadBytes(path)).at(14), " 5.00000000000000E-0003");

    State back = Load(path);
    EXPECT_EQ(back.block.SweepFreqStep, 0.005);
    EXPECT_EQ(back.controls.sweepStepText, " 0.01");
    SaveSettings(back.controls, back.block, path);
    EXPECT_EQ(SplitCrLf(ReadBytes(path)).at(14), " 1.00000000000000E-0002");
}

TEST(SettingsSave, TextsAreWrittenUncheckedAndCutTo64Characters)
{
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    State s = Defaults();
    std::string cyrillic70;
    // Each letter takes two bytes in UTF-8, so the 70 letters are 140 bytes. The cut counts
    // characters: 64 of them are the 128 bytes expected below, and no letter is split.
    for (int i = 0; i < 70; ++i)
        cyrillic70 += "ё";
    s.controls.channel1.frequencyText = "abc";                      // an entry ended with Esc
    s.controls.phaseText = std::string(70, '9');
    s.controls.channel2.amplitudeText = cyrillic70;
    s.controls.channel2.frequencyText = "4\r\n40";                  // a line break must not shift the lines
    s.block.Wave1 = 99;
    SaveSettings(s.controls, s.block, path);
    const std::vector<std::string> lines = SplitCrLf(ReadBytes(path));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "abc");
    EXPECT_EQ(lines[2], "99");
    EXPECT_EQ(lines[3], std::string(64, '9'));
    // CR and LF each become one space, hence the two spaces.
    EXPECT_EQ(lines[5], "4  40");
    EXPECT_EQ(lines[6], cyrillic70.substr(0, 128));

    // The next start reports line 1, keeps its default and loads the rest.
    State back;
    const LoadOutcome outcome = LoadSettings(back.controls, back.block, path);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, "'abc' is not a valid integer value");
    EXPECT_EQ(back.controls.channel1.frequencyText, "1000");
    EXPECT_EQ(back.block.Wave1, 99);
    // 64 nines are no phase the window could read: line 4 keeps its default.
    EXPECT_EQ(back.controls.phaseText, "90");
}

TEST(SettingsSave, SweepFieldsAreCutTo64CharactersBeforeReading)
{
    TempDir dir;
    State s = Defaults();
    s.block.AmpSweep = true;
    s.controls.sweepStartText = "1";
    s.controls.sweepEndText = "2";
    // The first 64 characters are a 1 and 63 zeros, so the cut leaves 1e63; with the 5 still there
    // the value would be about 1e64.
    s.controls.sweepStepText = "1" + std::string(63, '0') + "5"; // 65 characters
    SaveSettings(s.controls, s.block, dir.File("tonolad.dat"));
    EXPECT_EQ(s.block.SweepAmpStep, 1e63);
    EXPECT_EQ(SplitCrLf(ReadBytes(dir.File("tonolad.dat"))).at(17), " 1.00000000000000E+0063");

    s.block.AmpSweep = false;
    // The frequency kind reads its start as a whole number and refuses trailing spaces. The 72
    // characters are cut before reading, so the message quotes 12 and only 62 spaces.
    s.controls.sweepStartText = "12" + std::string(70, ' ');
    EXPECT_EQ(SaveError(s, dir.File("tonolad.dat")),
              "'12" + std::string(62, ' ') + "' is not a valid integer value");
}

TEST(SettingsSave, AmplitudeKindTakesLettersAsZero)
{
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    State s = Defaults();
    s.block.AmpSweep = true;
    s.controls.sweepStartText = " 0.00";
    s.controls.sweepEndText = "100.00";
    s.controls.sweepStepText = "abc";
    SaveSettings(s.controls, s.block, path);
    EXPECT_EQ(s.block.SweepAmpStep, 0.0);
    const std::vector<std::string> lines = SplitCrLf(ReadBytes(path));
    EXPECT_EQ(lines.at(11), "1");
    EXPECT_EQ(lines.at(17), " 0.00000000000000E+0000");
    // The frequency kind's values are written as they stand.
    EXPECT_EQ(lines.at(12), "20");
    EXPECT_EQ(lines.at(14), " 1.00000000000000E-0002");
}

TEST(SettingsSave, FrequencyKindConversionErrorLeavesTheFileAlone)
{
    // edit4 fills the start field and edit5 the end field. The start is converted and stored
    // first, so in the second row 33 is already in the block when "abc" fails, and the old 20 is
    // not put back.
    struct Case {
        std::string edit4, edit5, error;
        int32_t from; // SweepFreqFrom afterwards
    };
    const Case cases[] = {
        {"", "20000", "'' is not a valid integer value", 20},
        {"33", "abc", "'abc' is not a valid integer value", 33}, // the start already taken
        {"33 ", "20000", "'33 ' is not a valid integer value", 20},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("tonolad.dat");
        const std::string old = JoinLines(ExampleLines());
        WriteBytes(path, old);
        State s = Defaults();
        // The defaults write the same bytes as the example file, so without this change a save
        // that did rewrite the file would go unnoticed.
        s.controls.channel1.frequencyText = "999";
        s.controls.sweepStartText = c.edit4;
        s.controls.sweepEndText = c.edit5;
        EXPECT_EQ(SaveError(s, path), c.error);
        EXPECT_EQ(s.block.SweepFreqFrom, c.from);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"tonolad.dat"});
    }
}

TEST(SettingsSave, OverflowingSweepFieldIsAnError)
{
    TempDir dir;
    State s = Defaults();
    // A double ends near 1.8E308, so 1E400 does not fit. The empty directory below shows that the
    // failed save left no file behind.
    s.controls.sweepStepText = "1E400";
    EXPECT_EQ(SaveError(s, dir.File("tonolad.dat")), "Floating point overflow");
    EXPECT_TRUE(dir.Names().empty());
}

// A failure of the file itself: the old file stays byte for byte, and nothing
// but what was there before is left in the directory.
struct WriteFailure {
    const char* name;
    std::string target; // relative to the directory
    std::function<void(const TempDir&)> prepare;
    std::string error;
    bool oldFile; // the target exists with the example text beforehand
    // Runs the save under the failing condition; a plain call when the
    // directory alone makes it fail.
    std::function<void(const std::function<void()>&)> during = [](const std::function<void()>& save) { save(); };
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriteFailure.
void PrintTo(const WriteFailure& f, std::ostream* os)
{
    *os << f.name;
}

class SettingsSaveFailure : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(SettingsSaveFailure, KeepsTheOldFile)
{
    const WriteFailure& f = GetParam();
    TempDir dir;
    const std::string path = dir.File(f.target);
    const std::string old = JoinLines(ExampleLines());
    if (f.oldFile)
        WriteBytes(path, old);
    f.prepare(dir);
    // Listed after prepare, so that what the case itself creates, such as "plain", counts as
    // having been there.
    const std::vector<std::string> before = dir.Names();

    State s = Defaults();
    s.controls.channel1.frequencyText = "2000";
    // The error is only caught under the condition and read after it: the
    // sanitizers' own checks need file descriptors, for one.
    std::exception_ptr failure;
    // The exception is caught inside the callback so that it does not pass through during, whose
    // remaining lines must still run, such as putting the signal action back.
    f.during([&] {
        try {
            SaveSettings(s.controls, s.block, path);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Rethrowing a null exception_ptr is undefined, so the test has to stop here when the save
    // went through.
    ASSERT_TRUE(failure) << "the save did not fail";
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), f.error);
    }
    EXPECT_EQ(dir.Names(), before);
    if (f.oldFile) {
        EXPECT_EQ(ReadBytes(path), old);
    }
}

std::function<void(const TempDir&)> Nothing()
{
    return [](const TempDir&) {};
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsSaveFailure,
    ::testing::Values(
        WriteFailure{"DirectoryOfTheName", "tonolad.dat",
                     [](const TempDir& d) { std::filesystem::create_directory(d.File("tonolad.dat")); },
                     "File access denied", false},
        WriteFailure{"ParentIsAFile", "plain/tonolad.dat",
                     [](const TempDir& d) { WriteBytes(d.File("plain"), "not a directory"); },
                     "Invalid filename", false},
        WriteFailure{"NoParent", "missing/tonolad.dat", Nothing(), "File not found", false},
        WriteFailure{"NameTooLong", std::string(300, 'n'), Nothing(), "Invalid filename", false},
        // A file size limit makes the write fail after a few bytes, as a full
        // disk does; the temporary file goes.
        WriteFailure{"DiskFullMidWay", "tonolad.dat", Nothing(), "I/O error " + std::to_string(EFBIG), true,
                     [](const std::function<void()>& save) {
                         // By default SIGXFSZ ends the process when a write passes the size limit.
                         // Ignored, it lets the write fail with EFBIG, whose number is in the
                         // expected message.
                         struct sigaction ignore {}, saved {};
                         ignore.sa_handler = SIG_IGN;
                         sigaction(SIGXFSZ, &ignore, &saved);
                         {
                             // The inner block lifts the limit before the signal action is
                             // restored; the other way round, a write in between could end the
                             // test program. Twenty bytes are less than one real-number line of
                             // the file, so the whole text cannot fit.
                             testing::ScopedLimit limit(RLIMIT_FSIZE, 20);
                             save();
                         }
                         sigaction(SIGXFSZ, &saved, nullptr);
                     }},
        WriteFailure{"NoFileDescriptorsLeft", "tonolad.dat", Nothing(), "Too many open files", true,
                     [](const std::function<void()>& save) {
                         // With a limit of 0 no new descriptor can be opened, while those already
                         // open go on working.
                         testing::ScopedLimit limit(RLIMIT_NOFILE, 0);
                         save();
                     }}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return info.param.name; });

TEST(SettingsSave, ReadOnlyFileIsRefused)
{
    // Root writes read-only files, so the save runs in a child that has given up
    // root for an ordinary user (the directory is that user's).
    TempDir dir;
    const std::string path = dir.File("tonolad.dat");
    const std::string old = JoinLines(ExampleLines());
    WriteBytes(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    // The directory changes hands as well, so that the refusal comes from the file's own mode. A
    // rename onto a read-only file needs only a writable directory and would succeed.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.Path().c_str(), user, user), 0);
        ASSERT_EQ(chown(path.c_str(), user, user), 0);
    }
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, which skips the destructors and exit handlers that belong to the
    // parent. Its exit code tells a failed change of user (2) from a failed send (3).
    if (child == 0) {
        close(channel[0]);
        // The group goes first: once setuid has given up root, setgid would no longer be allowed.
        if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0))
            _exit(2);
        State s = Defaults();
        s.controls.channel1.frequencyText = "2000";
        const std::string error = SaveError(s, path);
        const bool sent = write(channel[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
        _exit(sent ? 0 : 3);
    }
    // The parent's own write end must be closed, or read would never report the end of the pipe
    // and the loop below would hang.
    close(channel[1]);
    std::string error;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(error, "File access denied");
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"tonolad.dat"});
}

TEST(SettingsSave, PermissionsAndSymlinksOfTheOldFileAreKept)
{
    TempDir dir;
    const std::string real = dir.File("real.dat");
    const std::string link = dir.File("tonolad.dat");
    WriteBytes(real, "old\r\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The link's target is relative and resolves from the link's own directory. The save has to
    // reach real.dat through it; replacing the name it was given would turn the link into a plain
    // file.
    std::filesystem::create_symlink("real.dat", link);
    State s = Defaults();
    SaveSettings(s.controls, s.block, link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), JoinLines(ExampleLines()));
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"real.dat", "tonolad.dat"}));
}

TEST(SettingsSave, DefaultPathIsInTheCurrentDirectory)
{
    TempDir dir;
    // Declared after dir and so destroyed before it: the process has left the directory by the
    // time dir goes.
    testing::ScopedCurrentDir cwd(dir.Path());
    State s = Defaults();
    SaveSettings(s.controls, s.block);
    EXPECT_EQ(ReadBytes(dir.File("tonolad.dat")), JoinLines(ExampleLines()));
}

} // namespace
} // namespace tonolad
