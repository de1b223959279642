// The program's command line, run as a user runs it: bad arguments, the help
// and the version without a display; the export and headless play with no
// display at all (DISPLAY unset and the xcb platform forced, so that any
// attempt to open one would end the program); headless play and the window
// on a PCM named by --device, from an ALSA configuration of the test's own.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

#include "support/built_program.h"
#include "support/silent_socket.h"
#include "support/virtual_display.h"
#include "userfiles/calibration.h"
#include "userfiles/remembered_device.h"

namespace {

using tonolad::app::testing::ProgramPath;
using tonolad::app::testing::ReadFile;
using tonolad::app::testing::WriteFile;

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on.
const QByteArray kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\n";

// What the capture PCM keeps of a run: eight buffers.
constexpr qint64 kCaptureBytes = 8 * 65536;

// How one run of the program ended and what it said. Run::Finish fills every field, so how and
// status mean something only when finished is true: after a time-out the program is still running
// and has no exit status yet.
struct Outcome {
    bool finished = false;
    QProcess::ExitStatus how = QProcess::NormalExit;
    int status = -1;
    QByteArray out;
    QByteArray err;
    // Counted from just before the process is started, so start-up time is included. A check that
    // ms is at least some length is therefore a loose one, and a check that it is below some
    // length is the stricter.
    qint64 ms = 0;
};

// The commands of a synopsis, each on one line with single spaces.
QStringList Commands(const QStringList& lines)
{
    QStringList commands;
    for (const QString& line : lines) {
        const QString text = line.simplified();
        if (text.isEmpty())
            continue;
        if (text.startsWith(QStringLiteral("tonolad")) || commands.isEmpty())
            commands << text;
        else
            commands.last() += QLatin1Char(' ') + text;
    }
    return commands;
}

// A troff line of the manual page as the reader sees it: the font macros'
// words (alternating ones run together), the escapes undone.
QString TroffText(const QString& line)
{
    QString text = line;
    text.replace(QStringLiteral("\\-"), QStringLiteral("-")).remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    if (!text.startsWith(QLatin1Char('.')))
        return text;
    const int space = text.indexOf(QLatin1Char(' '));
    const QString macro = text.mid(1, space < 0 ? -1 : space - 1);
    QStringList words;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("\"([^\"]*)\"|(\\S+)")).globalMatch(space < 0 ? QString() : text.mid(space)))
        words << (m.captured(1).isNull() ? m.captured(2) : m.captured(1));
    if (macro == QLatin1String("B") || macro == QLatin1String("I"))
        return words.join(QLatin1Char(' '));
    if (QStringList{"BR", "RB", "BI", "IB", "IR", "RI"}.contains(macro))
        return words.join(QString());
    return QString();
}

// A manual page's section, from ".SH NAME" to the next ".SH".
QStringList ManSection(const QByteArray& page, const QString& name)
{
    const QStringList lines = QString::fromUtf8(page).split(QLatin1Char('\n'));
    const qsizetype start = lines.indexOf(QStringLiteral(".SH ") + name);
    QStringList section;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size() && !lines[i].startsWith(QStringLiteral(".SH ")); ++i)
        section << lines[i];
    return section;
}

QSet<QString> LongOptions(const QString& text, const QString& before = QString())
{
    QSet<QString> options;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(before + QStringLiteral("(--[a-z][a-z0-9-]*)")).globalMatch(text))
        options << m.captured(1);
    return options;
}

// A private directory with the example settings and an ALSA configuration in
// which "default" cannot be opened and "tonolad_capture" keeps the first
// kCaptureBytes that are played on it (a file plugin over the null PCM).
class Run {
public:
    // The files come first and the environment after, but nothing starts here: the settings on
    // program are used by a later Start. The changes are made on a copy of the environment for the
    // child, so this test process keeps its own DISPLAY and ALSA settings.
    Run()
    {
        WriteFile(Path("tonolad.dat"), kSettings);
        // A file name that begins with a bar makes ALSA's file plugin pipe the samples into a
        // shell command. head keeps the first 524288 bytes; the cat after it goes on reading the
        // rest, because a pipe with no reader would end the play with an error once head was done.
        const QString sink = QStringLiteral("| head -c %1 > '%2'; cat > /dev/null").arg(kCaptureBytes).arg(Path("capture.raw"));
        WriteFile(Path("asound.conf"), QStringLiteral("pcm.!default { type hw card 99 }\n"
                                                      "pcm.tonolad_capture {\n"
                                                      "  type file\n"
                                                      "  slave.pcm { type null }\n"
                                                      "  file \"%1\"\n"
                                                      "  format \"raw\"\n"
                                                      "}\n")
                                           .arg(sink)
                                           .toUtf8());
        // The rest of the user's environment is kept, PATH and the library paths among it, and
        // only what decides the display, the sound device, the configuration folder and the
        // language is replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // This takes the place of ALSA's main configuration, so the PCMs of the machine are not
        // defined and the outcome does not depend on its sound cards.
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), Path("asound.conf"));
        // The device chosen in a window's menu: none unless a test keeps one.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
        // The tests compare the system's own reasons word for word, such as "No such file or
        // directory", so the messages must come in English.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        program.setProcessEnvironment(env);
        // Relative names in the arguments, such as out.wav or mine.dat, and the tonolad.dat the
        // program reads by default are looked up here, which is why Names() can show whatever a
        // run left behind.
        program.setWorkingDirectory(dir_.path());
        program.setProgram(ProgramPath());
    }
    ~Run()
    {
        // A failed QVERIFY returns from the test at once, perhaps with a window still playing. It
        // has to be ended in this body: the members go afterwards, dir_ first as the last
        // declared, and the program would otherwise still be running in a directory that is being
        // removed.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Sorted by name, so that a test can compare the result with a list written in that order, or
    // with an earlier call. Hidden entries are not among them, as QDir gives those only when asked
    // with QDir::Hidden.
    QStringList Names() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name); }

    // Returns without waiting for the process to be up. A test that wants to act on the running
    // program waits for a sign of its own, such as a full capture or a new file in the directory.
    void Start(const QStringList& arguments)
    {
        program.setArguments(arguments);
        clock.start();
        program.start();
    }
    // Call it while the program is still running as far as QProcess knows: waitForFinished also
    // returns false for a process already seen to end, and finished would then be false for a good
    // run. Tests that wait in between check the state first or let the finished check catch it.
    Outcome Finish(int timeoutMs = 60000)
    {
        Outcome o;
        o.finished = program.waitForFinished(timeoutMs);
        o.ms = clock.elapsed();
        o.how = program.exitStatus();
        o.status = program.exitCode();
        // Reading takes the bytes out of QProcess, so a second Finish for the same run would find
        // both outputs empty.
        o.out = program.readAllStandardOutput();
        o.err = program.readAllStandardError();
        return o;
    }
    // May be called several times on one Run. The files, the environment and the program path stay
    // as they are between the runs, and the arguments are replaced.
    Outcome Execute(const QStringList& arguments, int timeoutMs = 60000)
    {
        Start(arguments);
        return Finish(timeoutMs);
    }

    // What the capture holds once it has all it keeps; less when nothing
    // more came within 30 s.
    QByteArray Capture()
    {
        (void)QTest::qWaitFor([this] { return QFileInfo(Path("capture.raw")).size() >= kCaptureBytes; }, 30000);
        // The file is judged by its size alone, so one Run serves one play on the capture PCM:
        // after a second play the full file of the first could satisfy the wait at once. The wait
        // runs the event loop, which also keeps program.state() up to date for the checks that
        // follow.
        return ReadFile(Path("capture.raw"));
    }

    // Public because some tests change it between construction and Start: another program to run
    // it under, another environment, or another process to take its standard output.
    QProcess program;
    QElapsedTimer clock;

private:
    QTemporaryDir dir_;
};

// A display of the test's own that takes connections and never answers.
struct DisplayOfTheTests {
    // kind: empty (none), "stopped X", "silent X over TCP" or "silent Wayland";
    // a Wayland socket goes into a runtime folder of its own, set in env.
    bool Start(const QString& kind, QProcessEnvironment& env)
    {
        if (kind.isEmpty())
            return true;
        if (kind == QLatin1String("stopped X")) {
            if (!x.Start()) {
                error = QString::fromStdString(x.Error());
                return false;
            }
            x.Pause();
            name = QString::fromStdString(x.Display());
        } else if (kind == QLatin1String("silent X over TCP")) {
            const std::optional<int> number = silent.ListenAsX11OverTcp();
            if (!number) {
                error = QStringLiteral("no free X display number on the loopback");
                return false;
            }
            name = QStringLiteral("localhost:%1.0").arg(*number);
        } else {
            name = QStringLiteral("wayland-silent");
            if (!runtime.isValid() || !silent.ListenAt(runtime.filePath(name).toStdString())) {
                error = QStringLiteral("no socket in %1").arg(runtime.path());
                return false;
            }
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        }
        return true;
    }

    tonolad::servers::VirtualDisplay x;
    tonolad::servers::SilentSocket silent;
    QTemporaryDir runtime;
    QString name;
    QString error;
};

// The two outputs go in through one call of arg with two values, which replaces both places at
// once. With two calls, a "%4" inside the program's standard output would be taken for the place
// of the error text.
QString Described(const Outcome& o)
{
    return QStringLiteral("exit %1 (%2), stdout [%3], stderr [%4]")
        .arg(o.status)
        .arg(o.how == QProcess::NormalExit ? "normal" : "crash")
        .arg(QString::fromUtf8(o.out), QString::fromUtf8(o.err));
}

// False for a missing file as well as for one that cannot be executed. Each test asks this first
// and skips itself, so a tree without the program gives skips and not failures.
bool Built()
{
    return QFileInfo(ProgramPath()).isExecutable();
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named"); // what the one line must name
        const auto row = [](const char* name, const QStringList& arguments, const QString& named) {
            QTest::newRow(name) << arguments << named;
        };
        row("unknown option", {"--frobnicate"}, "--frobnicate");
        row("unknown one-letter option", {"-x"}, "-x");
        row("value missing at the end", {"--no-window", "--freq1"}, "--freq1");
        row("value given to a switch", {"--no-window", "--sweep=yes"}, "--sweep");
        row("argument that is no option", {"--no-window", "extra"}, "extra");
        row("option given twice", {"--no-window", "--freq1", "100", "--freq1", "200"}, "--freq1");
        row("switch given twice", {"--no-window", "--off1", "--off1"}, "--off1: given more than once");
        row("mode given twice", {"--no-window", "--seconds", "1", "--no-window"}, "--no-window: given more than once");
        row("switch given twice, once with two dashes", {"--export", "o.wav", "--seconds", "1", "-sweep", "--sweep"},
            "--sweep: given more than once");
        row("frequency above 22000", {"--no-window", "--freq1", "30000"},
            "--freq1: 30000 is not a frequency from 1 to 22000 Hz");
        row("frequency 0", {"--export", "out.wav", "--seconds", "1", "--freq2", "0"}, "--freq2");
        row("frequency with decimals", {"--no-window", "--freq2", "440.5"},
            "--freq2: 440.5 is not a whole number (a frequency from 1 to 22000 Hz)");
        row("frequency empty", {"--no-window", "--freq1", ""},
            "--freq1: an empty value (a frequency from 1 to 22000 Hz)");
        row("amplitude empty", {"--export", "o.wav", "--seconds", "1", "--amp2", ""}, "--amp2: an empty value");
        row("waveform empty", {"--no-window", "--wave2", ""}, "--wave2: an empty value (sine, square,");
        row("phase empty", {"--no-window", "--linked", ""}, "--linked: an empty value");
        row("empty argument", {"--no-window", ""}, "an empty argument: not an option");
        row("frequency no number", {"--no-window", "--freq1", "abc"}, "--freq1");
        row("amplitude above 100", {"--no-window", "--amp1", "101"},
            "--amp1: 101 is not an amplitude from 0 to 100 %");
        row("amplitude below 0", {"--no-window", "--amp2", "-1"}, "--amp2");
        row("waveform unknown", {"--no-window", "--wave1", "saw"}, "--wave1: saw is not a waveform");
        row("phase above 360", {"--no-window", "--linked", "361"}, "--linked");
        row("phase below what the window's field holds", {"--no-window", "--linked", "-1000"},
            "--linked: -1000 is not a phase from -999 to 360 degrees");
        row("phase with decimals", {"--no-window", "--linked", "-90.5"}, "--linked: -90.5 is not a whole number");
        row("seconds 0", {"--no-window", "--seconds", "0"}, "--seconds");
        row("seconds negative", {"--no-window", "--seconds", "-3"}, "--seconds");
        row("seconds no number", {"--no-window", "--seconds", "3s"}, "--seconds");
        row("seconds infinite", {"--no-window", "--seconds", "inf"}, "--seconds");
        row("seconds not a number", {"--no-window", "--seconds", "nan"}, "--seconds");
        row("seconds empty", {"--no-window", "--seconds", ""}, "--seconds");
        row("export without seconds", {"--export", "out.wav"}, "--export");
        row("export beyond what a WAV file holds", {"--export", "out.wav", "--seconds", "30000"},
            "--seconds: 30000 is longer than a WAV file can hold");
        row("export shorter than a frame", {"--export", "out.wav", "--seconds", "0.000001"}, "--seconds");
        // 536870904 frames of s32 at 96000 Hz: 5592.4 s, a quarter of 16 bits' at 48000.
        row("export beyond what a WAV file holds at 32 bits and 96 kHz",
            {"--export", "out.wav", "--seconds", "5593", "--format", "s32", "--rate", "96000"},
            "--seconds: 5593 is longer than a WAV file can hold (at most 5592.405 s)");
        row("rate not one of the six", {"--export", "out.wav", "--seconds", "1", "--rate", "32000"},
            "--rate: 32000 is not a sample rate: 44100, 48000, 88200, 96000, 176400, 192000 Hz");
        row("rate with a unit", {"--no-window", "--rate", "96k"}, "--rate: 96k is not a sample rate");
        row("rate beyond 32 bits", {"--no-window", "--rate", "4294967296"}, "--rate: 4294967296 is not");
        row("rate empty", {"--no-window", "--rate", ""}, "--rate: an empty value");
        row("rate in the window", {"--rate", "96000"}, "--rate: only with --no-window or --export");
        row("format unknown", {"--no-window", "--format", "s8"},
            "--format: s8 is not a sample format: s16, s24, s32 or f32");
        row("format in capitals", {"--no-window", "--format", "S24"}, "--format: S24 is not a sample format");
        row("format in the window", {"--format", "s24"}, "--format: only with --no-window or --export");
        // Above 48 kHz up to 0.45 of the rate; at 44.1 kHz still 22000.
        row("frequency above 0.45 of 96 kHz", {"--no-window", "--rate", "96000", "--freq1", "43201"},
            "--freq1: 43201 is not a frequency from 1 to 43200 Hz");
        row("frequency above 0.45 of 192 kHz", {"--export", "o.wav", "--seconds", "1", "--rate", "192000", "--freq2",
                                                "86401"},
            "--freq2: 86401 is not a frequency from 1 to 86400 Hz");
        row("frequency above 22000 at 44.1 kHz", {"--no-window", "--rate", "44100", "--freq1", "22001"},
            "--freq1: 22001 is not a frequency from 1 to 22000 Hz");
        row("export with no file name", {"--export", "", "--seconds", "1"}, "--export");
        row("export and no-window", {"--export", "out.wav", "--seconds", "1", "--no-window"}, "--export");
        row("export on a device", {"--export", "out.wav", "--seconds", "1", "--device", "tonolad_capture"},
            "--device");
        row("empty device", {"--no-window", "--device", ""}, "--device");
        row("settings file missing", {"--no-window", "--settings", "nothere.dat"}, "--settings");
        row("settings file a folder", {"--no-window", "--settings", "."}, "--settings: . is a folder");
        row("settings file a folder, export", {"--export", "o.wav", "--seconds", "1", "--settings", "/tmp"},
            "--settings: /tmp is a folder");
        row("settings file a folder, window", {"--settings", "."}, "--settings: . is a folder");
        row("settings file a device", {"--no-window", "--settings", "/dev/null"}, "--settings: /dev/null is a device");
        row("seconds with the window", {"--seconds", "3"}, "--seconds: only with --no-window or --export");
        row("sweep with the window", {"--sweep"}, "--sweep");
        row("override with the window", {"--freq1", "440"}, "--freq1");
        row("channel switch with the window", {"--off2"}, "--off2");
        row("two settings files", {"--user-settings", "--settings", "a.dat"}, "--user-settings: not together with --settings");
        row("two settings files, headless", {"--no-window", "--settings", "a.dat", "--user-settings"}, "--user-settings");
        row("linked with the window", {"--linked", "90"}, "--linked");
        row("channel 1 off in linked mode", {"--no-window", "--linked", "90", "--off1"}, "--off1");
        row("channel 1 off during the sweep", {"--no-window", "--sweep", "--off1"}, "--off1");
        row("channel 2 changed in linked mode", {"--no-window", "--linked", "90", "--freq2", "500"}, "--freq2");
        row("channel 2 changed during the sweep", {"--export", "o.wav", "--seconds", "1", "--sweep", "--wave2", "sine"},
            "--wave2");
        // Each would be heard as no linked mode at all.
        row("channel 2 off in linked mode", {"--no-window", "--linked", "90", "--off2"},
            "--off2: not with --linked");
        row("linked mode during the sweep", {"--export", "o.wav", "--seconds", "1", "--sweep", "--linked", "30"},
            "--linked: not with --sweep");
        row("window option without the window", {"--no-window", "-platform", "offscreen"}, "platform");
        row("level with no unit", {"--no-window", "--level1", "-20"}, "--level1: -20 is not a level");
        row("level above full scale", {"--no-window", "--level1", "+0.01dBFS"},
            "--level1: +0.01dBFS is not a level from 0 to -120 dBFS");
        row("level below -120 dBFS", {"--export", "o.wav", "--seconds", "1", "--level2", "-120.01dBFS"}, "--level2");
        row("volts without a calibration", {"--no-window", "--level1", "+4dBu"},
            "--level1: +4dBu needs a calibration: --cal-vrms V (the full-scale sine's Vrms) for this run, or the "
            "one the window's dialog \"Уровни и калибровка\" keeps (none is kept for default)");
        row("volts above full scale", {"--no-window", "--level1", "2Vpp", "--cal-vrms", "0.5"},
            "--level1: 2Vpp is 3.01 dBFS, not a level");
        row("level and amplitude", {"--no-window", "--level1", "-6dBFS", "--amp1", "50"}, "--level1: not together with --amp1");
        row("level as a percent with decimals", {"--no-window", "--level2", "50.5%"}, "--level2");
        // The window takes the levels, and refuses what headless play refuses,
        // before any window.
        row("volts in the window without a calibration", {"--level2", "2Vpp"},
            "--level2: 2Vpp needs a calibration: --cal-vrms");
        row("level out of range in the window", {"--level1", "-121dBFS", "--dither"},
            "--level1: -121dBFS is not a level from 0 to -120 dBFS");
        row("level with no unit in the window", {"--level2", "7"}, "--level2: 7 is not a level");
        row("dither seed no number in the window", {"--dither=-1"}, "--dither: -1 is not a seed");
        row("level of channel 2 in linked mode", {"--no-window", "--linked", "90", "--level2", "-20dBFS"},
            "--level2: not with --linked");
        row("calibration of 0 V", {"--no-window", "--cal-vrms", "0"}, "--cal-vrms: 0 is not a voltage");
        row("calibration no number", {"--no-window", "--cal-vrms", "loud"}, "--cal-vrms");
        row("dither seed no number", {"--no-window", "--dither=x"}, "--dither: x is not a seed");
        row("dither seed beyond 64 bits", {"--no-window", "--dither", "18446744073709551616"}, "--dither");
        row("dither seed negative", {"--no-window", "--dither", "-1"}, "--dither: -1 is not a seed");
        row("dither seed a word in the window", {"--dither", "many"}, "--dither: many is not a seed");
        row("dither twice", {"--no-window", "--dither", "--dither", "3"}, "--dither: given more than once");
    }

    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const Outcome o = run.Execute(arguments);
        QVERIFY2(o.finished, "it did not end");
        // Status 2 is for arguments the program refuses; a run that was accepted and then failed,
        // as in the device and export tests below, ends with 1. The end must also be a normal one,
        // so an abort does not pass for a refusal.
        QVERIFY2(o.how == QProcess::NormalExit && o.status == 2, qPrintable(Described(o)));
        QVERIFY2(o.out.isEmpty(), qPrintable(Described(o)));
        const QString err = QString::fromUtf8(o.err);
        // The prefix, the newline at the end and exactly one newline together mean one complete
        // line, so a usage text or a library's warning beside the message fails the row.
        QVERIFY2(err.startsWith("tonolad: ") && err.endsWith('\n') && err.count('\n') == 1,
                 qPrintable("not one line: " + Described(o)));
        QVERIFY2(err.contains(named), qPrintable("does not name " + named + ": " + Described(o)));
        // Two spaces together are the mark of a message put together with an empty part in the
        // middle, as an empty value could leave.
        QVERIFY2(!err.contains("  "), qPrintable("a double space: " + Described(o)));
        // Nothing was written: only the test's own two files are there.
        QCOMPARE(run.Names(), (QStringList{"asound.conf", "tonolad.dat"}));
        QCOMPARE(ReadFile(run.Path("tonolad.dat")), kSettings);
    }

    void helpAndVersionNeedNoDisplay()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Outcome o = run.Execute({help});
            QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 0, qPrintable(Described(o)));
            QVERIFY(o.out.startsWith("Usage: tonolad"));
            for (const char* option : {"--settings", "--user-settings", "--device", "--no-window", "--export",
                                       "--seconds", "--sweep", "--wave1", "--freq1", "--amp1", "--off1", "--linked",
                                       "--version", "General Public License"})
                QVERIFY2(o.out.contains(option), option);
            // The synopsis names the settings file for each mode, the window's and the two without.
            const QStringList synopsis =
                Commands(QString::fromUtf8(o.out.left(o.out.indexOf("\n\n"))).remove(QStringLiteral("Usage:")).split('\n'));
            QCOMPARE(synopsis.size(), 3);
            for (const QString& command : synopsis)
                QVERIFY2(command.contains(QStringLiteral("[--settings FILE | --user-settings]")), qPrintable(command));
            QVERIFY(o.err.isEmpty());
        }
        const Outcome o = run.Execute({"--version"});
        QVERIFY2(o.finished && o.status == 0, qPrintable(Described(o)));
        // The version on the first line, then the licence the program is under.
        QVERIFY2(QRegularExpression("^tonolad \\d+\\.\\d+(\\.\\d+)?\\n").match(QString::fromUtf8(o.out)).hasMatch(),
                 o.out.constData());
        QVERIFY2(o.out.contains("GNU GPL version 3 or later") && o.out.contains("NO WARRANTY"), o.out.constData());
    }

    // The help's synopsis is the README's and the manual page's, command for
    // command, and the options it lists are the ones the manual page
    // describes and the README names.
    void helpAgreesWithTheReadmeAndTheManualPage()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const Outcome o = run.Execute({"--help"});
        QVERIFY2(o.finished && o.status == 0, qPrintable(Described(o)));
        const QString help = QString::fromUtf8(o.out);
        const QStringList helpSynopsis =
            Commands(help.left(help.indexOf(QStringLiteral("\n\n"))).remove(QStringLiteral("Usage:")).split('\n'));
        QSet<QString> helpOptions;
        for (const QString& line : help.split('\n'))
            if (line.startsWith(QStringLiteral("  ")) && line.trimmed().startsWith(QLatin1Char('-')))
                helpOptions += LongOptions(QLatin1Char(' ') + line.trimmed(), QStringLiteral("(?:^ |, )"));

        const QString readme = QString::fromUtf8(ReadFile(TONOLAD_SOURCE_DIR "/README.md"));
        const qsizetype from = readme.indexOf(QStringLiteral("\n## Command line\n"));
        QVERIFY(from >= 0);
        const QString commandLine = readme.mid(from, readme.indexOf(QStringLiteral("\n## "), from + 1) - from);
        QStringList readmeLines;
        for (const QString& line : commandLine.split('\n')) {
            if (!line.startsWith(QStringLiteral("    ")) && !readmeLines.isEmpty())
                break;
            if (line.startsWith(QStringLiteral("    ")))
                readmeLines << line.left(line.indexOf(QLatin1Char('#')));
        }

        const QByteArray page = ReadFile(TONOLAD_SOURCE_DIR "/packaging/tonolad.1.in");
        QStringList manLines{QString()};
        for (const QString& line : ManSection(page, QStringLiteral("SYNOPSIS"))) {
            if (line == QLatin1String(".br"))
                manLines << QString();
            else
                manLines.last() += QLatin1Char(' ') + TroffText(line);
        }
        QSet<QString> manOptions;
        const QStringList options = ManSection(page, QStringLiteral("OPTIONS"));
        for (qsizetype i = 0; i + 1 < options.size(); ++i)
            if (options[i] == QLatin1String(".TP"))
                manOptions += LongOptions(TroffText(options[i + 1]));

        QCOMPARE(helpSynopsis.size(), 3);
        QCOMPARE(Commands(readmeLines), helpSynopsis);
        QCOMPARE(Commands(manLines), helpSynopsis);
        QVERIFY(helpOptions.contains(QStringLiteral("--dither")) && helpOptions.contains(QStringLiteral("--off2")));
        QCOMPARE(manOptions, helpOptions);
        QCOMPARE(LongOptions(commandLine), helpOptions);
    }

    // Headless play and the export of the same settings agree byte for byte;
    // play ends by itself when --seconds are up, on the PCM --device names.
    void headlessPlayOnTheNamedPcmPlaysTheExport_data()
    {
        QTest::addColumn<QStringList>("sound");
        // The empty list plays the example file as it is; the other rows add the same options to
        // the play and to the export, so that both must understand them alike.
        QTest::newRow("the settings") << QStringList{};
        QTest::newRow("sweep") << QStringList{"--sweep"};
        QTest::newRow("changes and linked")
            << QStringList{"--wave1", "ramp-up", "--freq1", "2500", "--amp1", "80", "--linked", "120"};
        QTest::newRow("channel 2 ahead") << QStringList{"--linked", "-90"};
    }

    void headlessPlayOnTheNamedPcmPlaysTheExport()
    {
        QFETCH(QStringList, sound);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const Outcome played =
            run.Execute(QStringList{"--no-window", "--device", "tonolad_capture", "--seconds", "0.4"} + sound);
        QVERIFY2(played.finished && played.how == QProcess::NormalExit && played.status == 0,
                 qPrintable(Described(played)));
        // The null PCM takes samples as fast as they come, so its speed does not hold the program
        // back: a play that merely counted samples could be over much sooner than 0.4 s.
        QVERIFY2(played.ms >= 400, qPrintable(QString("ended after %1 ms").arg(played.ms)));
        QVERIFY(played.err.isEmpty());
        QVERIFY2(played.out.startsWith("Playing on ALSA device \"tonolad_capture\" for 0.4 s: channel 1 ") &&
                     played.out.count('\n') == 1,
                 played.out.constData());
        const QByteArray capture = run.Capture();
        // 524288 bytes are 2.73 s of sound at 192000 bytes a second. They can arrive within a play
        // of 0.4 s because the PCM behind the capture does not wait for real time.
        QCOMPARE(capture.size(), kCaptureBytes);

        // 3 s is 576000 bytes of samples, enough to cover the 524288 of the capture, so the
        // comparison below never runs past the end of the export.
        const Outcome exported =
            run.Execute(QStringList{"--export", "same.wav", "--seconds", "3"} + sound);
        QVERIFY2(exported.finished && exported.status == 0, qPrintable(Described(exported)));
        QVERIFY2(exported.out.isEmpty() && exported.err.isEmpty(), qPrintable(Described(exported)));
        const QByteArray wav = ReadFile(run.Path("same.wav"));
        // The WAV header takes 44 bytes, and the samples are 48000 frames a second of two 16-bit
        // channels, 4 bytes a frame. The comparison below skips the header, since the capture
        // holds raw samples.
        QCOMPARE(wav.size(), 44 + 3 * 192000);
        QVERIFY(wav.startsWith("RIFF"));
        QVERIFY2(wav.mid(44, kCaptureBytes) == capture, "headless play played other samples than the export wrote");
        QCOMPARE(ReadFile(run.Path("tonolad.dat")), kSettings);
    }

    // The program itself at another rate and format: the play's line names
    // them, the export's file is that long in that many bytes a frame behind
    // its 68-byte header, and the device took the file's bytes.
    void headlessPlayAndExportAtTheRateAndFormatAsked_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("frameBytes");
        QTest::newRow("s24 96000") << QStringLiteral("96000") << QStringLiteral("s24") << 6;
        QTest::newRow("f32 192000") << QStringLiteral("192000") << QStringLiteral("f32") << 8;
        QTest::newRow("s32 44100") << QStringLiteral("44100") << QStringLiteral("s32") << 8;
    }

    void headlessPlayAndExportAtTheRateAndFormatAsked()
    {
        QFETCH(QString, rate);
        QFETCH(QString, format);
        QFETCH(int, frameBytes);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const QStringList sound{"--rate", rate, "--format", format, "--freq1", "20000"};
        const Outcome played =
            run.Execute(QStringList{"--no-window", "--device", "tonolad_capture", "--seconds", "0.4"} + sound);
        QVERIFY2(played.finished && played.status == 0, qPrintable(Described(played)));
        const QByteArray said = "Playing on ALSA device \"tonolad_capture\" as " + format.toUtf8() + " " +
                                rate.toUtf8() + " Hz for 0.4 s: channel 1 sine 20000 Hz";
        QVERIFY2(played.out.startsWith(said), played.out.constData());
        const QByteArray capture = run.Capture();
        QCOMPARE(capture.size(), kCaptureBytes);

        const Outcome exported = run.Execute(QStringList{"--export", "same.wav", "--seconds", "3"} + sound);
        QVERIFY2(exported.finished && exported.status == 0, qPrintable(Described(exported)));
        const QByteArray wav = ReadFile(run.Path("same.wav"));
        QCOMPARE(wav.size(), 68 + 3 * rate.toInt() * frameBytes);
        QVERIFY2(wav.mid(68, kCaptureBytes) == capture, "headless play played other samples than the export wrote");
    }

    // A PCM that cannot be opened: one line naming it and ALSA's reason.
    void headlessPlayOnAMissingPcmFails()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        // The empty list makes the program use "default", which Run's ALSA configuration ties to
        // card 99. Both the named and the unnamed device must therefore fail, each under its own
        // name.
        for (const QStringList& device : {QStringList{"--device", "nosuch"}, QStringList{}}) {
            const Outcome o = run.Execute(QStringList{"--no-window", "--seconds", "5"} + device);
            QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 1, qPrintable(Described(o)));
            const QString name = device.isEmpty() ? "default" : "nosuch";
            QVERIFY2(o.err.startsWith("tonolad: cannot play on ALSA device \"" + name.toUtf8() + "\": ") &&
                         o.err.count('\n') == 1,
                     qPrintable(Described(o)));
            QVERIFY(o.out.isEmpty());
            // 5 s were asked for, so ending sooner shows that the program gives up when the PCM
            // does not open and does not first wait out the time.
            QVERIFY(o.ms < 5000);
        }
    }

    // Without --device, headless play goes where the window would: to the
    // device chosen in its menu; --device still takes its place.
    void headlessPlayTakesTheDeviceChosenInTheWindow()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        // Run only names this folder in the environment and does not make it, so a test that wants
        // something kept there has to create it before writing.
        QVERIFY(QDir().mkpath(run.Path("config/tonolad")));
        QVERIFY(WriteFile(run.Path("config/tonolad/tonolad.conf"), "[sound]\ndevice=tonolad_capture\n"));

        // Run before the other play because it opens no PCM and leaves no capture behind. If the
        // kept device won over --device, this run would play and end with 0.
        const Outcome named = run.Execute({"--no-window", "--seconds", "5", "--device", "nosuch"});
        QVERIFY2(named.finished && named.status == 1 &&
                     named.err.startsWith("tonolad: cannot play on ALSA device \"nosuch\": "),
                 qPrintable(Described(named)));

        const Outcome chosen = run.Execute({"--no-window", "--seconds", "0.4"});
        QVERIFY2(chosen.finished && chosen.status == 0 &&
                     chosen.out.startsWith("Playing on ALSA device \"tonolad_capture\" for 0.4 s: "),
                 qPrintable(Described(chosen)));
        QCOMPARE(run.Capture().size(), kCaptureBytes);
    }

    // A level in volts without --cal-vrms goes through the calibration the
    // window keeps in tonolad.conf for the device played on: the sound is the
    // very one --cal-vrms with that figure gives. --cal-vrms still comes first.
    void keptCalibrationServesVoltsWithoutAWindow_data()
    {
        QTest::addColumn<QString>("remembered"); // the device chosen in the window's menu, or none
        QTest::addColumn<QStringList>("given");  // beside --level1 -10dBV
        QTest::addColumn<QString>("vrms");       // the calibration that must be used
        QTest::newRow("kept for default") << "" << QStringList{} << "1.228";
        QTest::newRow("kept for the device chosen in the menu") << "tonolad_capture" << QStringList{} << "0.5";
        QTest::newRow("--cal-vrms before the kept") << "tonolad_capture" << QStringList{"--cal-vrms", "2"} << "2";
    }
    void keptCalibrationServesVoltsWithoutAWindow()
    {
        QFETCH(QString, remembered);
        QFETCH(QStringList, given);
        QFETCH(QString, vrms);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        // This process writes the program's tonolad.conf as the window would.
        struct ConfigHome {
            bool was = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
            QByteArray old = qgetenv("XDG_CONFIG_HOME");
            ~ConfigHome() { was ? qputenv("XDG_CONFIG_HOME", old) : qunsetenv("XDG_CONFIG_HOME"); }
        } restore;
        qputenv("XDG_CONFIG_HOME", run.Path("config").toUtf8());
        const auto keep = [&](const std::string& device, std::optional<double> fullScale) {
            return tonolad::userfiles::KeepCalibration(device, fullScale);
        };
        QVERIFY(keep("default", 1.228) && keep("tonolad_capture", 0.5) && keep("hw:CARD=Other,DEV=0", 3.0));
        if (!remembered.isEmpty())
            QVERIFY(tonolad::userfiles::RememberOutputDevice(remembered.toStdString()));

        const QStringList level{"--level1", "-10dBV"};
        const Outcome kept = run.Execute(QStringList{"--export", "kept.wav", "--seconds", "1"} + level + given);
        QVERIFY2(kept.finished && kept.status == 0, qPrintable(Described(kept)));
        const Outcome stated = run.Execute(QStringList{"--export", "stated.wav", "--seconds", "1", "--cal-vrms", vrms} + level);
        QVERIFY2(stated.finished && stated.status == 0, qPrintable(Described(stated)));
        const QByteArray wav = ReadFile(run.Path("kept.wav"));
        QCOMPARE(wav.size(), 44 + 192000);
        QVERIFY2(wav == ReadFile(run.Path("stated.wav")), "not the sound of the calibration kept for the device");

        // Headless play on a device named by --device takes that device's.
        const Outcome played = run.Execute(
            QStringList{"--no-window", "--device", "tonolad_capture", "--seconds", "0.4"} + level + given);
        QVERIFY2(played.finished && played.status == 0, qPrintable(Described(played)));
        const QString fullScale = given.isEmpty() ? QStringLiteral("0.5") : vrms;
        QVERIFY(run.Execute(QStringList{"--export", "device.wav", "--seconds", "3", "--cal-vrms", fullScale} + level)
                    .status == 0);
        QVERIFY2(ReadFile(run.Path("device.wav")).mid(44, kCaptureBytes) == run.Capture(),
                 "headless play did not use the calibration kept for its device");

        // A calibration kept for another device only is none.
        QVERIFY(keep("default", std::nullopt) && keep("tonolad_capture", std::nullopt));
        const Outcome none = run.Execute(QStringList{"--export", "none.wav", "--seconds", "1"} + level);
        QVERIFY2(none.status == 2 && none.err.contains("none is kept for " + (remembered.isEmpty()
                                                                                 ? QByteArray("default")
                                                                                 : remembered.toUtf8())),
                 qPrintable(Described(none)));
        QVERIFY(!QFileInfo::exists(run.Path("none.wav")));
    }

    // A tonolad.conf that cannot be read whole is told without a window in
    // one line on standard error, once: the copy beside it keeps it as it was
    // and the file then holds what could be read (here the calibration the
    // export takes). In a folder that cannot be written no copy can be made:
    // the line says so and the file is left as it is.
    void unreadableConfIsOneLineOnce()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const QString folder = run.Path("config/tonolad");
        const QString conf = folder + "/tonolad.conf";
        const QByteArray bytes = "[sound]\nnoequals\n[calibration]\ndefault=1.228\n";
        QVERIFY(QDir().mkpath(folder) && WriteFile(conf, bytes));
        const QStringList exportVolts{"--export", "volts.wav", "--seconds", "1", "--level1", "-10dBV"};

        // Read-only for this run alone: a bind mount in a mount namespace of its own.
        QProcess probe;
        probe.start("unshare", {"-m", "sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\"", folder});
        const bool canMount = probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        if (canMount) {
            const QString program = run.program.program();
            run.program.setProgram("unshare");
            const Outcome ro = run.Execute(QStringList{"-m", "sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", folder, program} + exportVolts);
            run.program.setProgram(program);
            QVERIFY2(ro.finished && ro.status == 0, qPrintable(Described(ro)));
            QCOMPARE(QString::fromUtf8(ro.err), QStringLiteral("tonolad: %1 cannot be read whole (line 2: no key=value); no copy of it could be made (Read-only file system), so the program leaves it as it is and does not write it\n").arg(conf));
            QCOMPARE(ReadFile(conf), bytes);
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"tonolad.conf"});
        }

        const Outcome first = run.Execute(exportVolts);
        QVERIFY2(first.finished && first.status == 0, qPrintable(Described(first)));
        const QStringList copies = QDir(folder).entryList({"tonolad.conf.unreadable-*"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QString copy = folder + "/" + copies.first();
        QCOMPARE(QString::fromUtf8(first.err), QStringLiteral("tonolad: %1 cannot be read whole (line 2: no key=value); the file as it was is kept in %2, and it now holds what could be read\n").arg(conf, copy));
        QCOMPARE(ReadFile(copy), bytes);
        const Outcome stated = run.Execute({"--export", "stated.wav", "--seconds", "1", "--level1", "-10dBV", "--cal-vrms", "1.228"});
        QVERIFY2(ReadFile(run.Path("volts.wav")) == ReadFile(run.Path("stated.wav")), "not the calibration the file kept");

        const Outcome again = run.Execute(exportVolts);
        QVERIFY2(again.finished && again.status == 0 && again.err.isEmpty(), qPrintable(Described(again)));
        QCOMPARE(QDir(folder).entryList({"tonolad.conf.unreadable-*"}, QDir::Files), copies);
        if (!canMount)
            QSKIP("no mount namespace here: the read-only folder was not tried");
    }

    void exportThatCannotBeWrittenLeavesNothing_data()
    {
        // The reason is the system's text for the error and is compared as a whole line, target
        // name included.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shell");  // run under sh -c with this before the program, or ""
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory missing") << "missing/out.wav" << "" << "No such file or directory";
        QTest::newRow("a directory") << "adir" << "" << "Is a directory";
        // 1 MB of file size allowed (ulimit counts 512-byte blocks): the disk
        // is full half-way through, with an old file at the target.
        QTest::newRow("full half-way") << "old.wav" << "ulimit -f 2048;" << "File too large";
    }

    void exportThatCannotBeWrittenLeavesNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, shell);
        QFETCH(QString, reason);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        QVERIFY(QDir().mkdir(run.Path("adir")));
        QVERIFY(WriteFile(run.Path("old.wav"), "the old file"));
        // Taken after the folder and the old file are made, so the comparison at the end allows
        // neither a new name, such as a temporary left over, nor a missing one.
        const QStringList before = run.Names();
        // 30 s are 5760000 bytes, well over the 2048 * 512 = 1048576 that the limited row allows,
        // so the write fails part of the way through and not at its start.
        const QStringList arguments{"--export", target, "--seconds", "30"};
        Outcome o;
        if (shell.isEmpty()) {
            o = run.Execute(arguments);
        } else {
            run.program.setProgram(QStringLiteral("/bin/sh"));
            // With sh -c, the first word after the script becomes $0 and the rest $@, so the
            // program's path and arguments pass through without another round of quoting. exec
            // puts the program in the shell's place under the same limit, and the exit status is
            // its own.
            o = run.Execute(QStringList{"-c", shell + " exec \"$0\" \"$@\"", ProgramPath()} + arguments);
        }
        // Going over the file size limit raises SIGXFSZ, which by default kills the process. A
        // normal exit with 1 shows that the program lived on to see the failed write and report
        // it.
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 1, qPrintable(Described(o)));
        QCOMPARE(QString::fromUtf8(o.err), "tonolad: cannot write " + target + ": " + reason + "\n");
        QCOMPARE(run.Names(), before);
        QCOMPARE(ReadFile(run.Path("old.wav")), QByteArray("the old file"));
    }

    // SIGTERM in the middle of a long export: the temporary goes, the old
    // file stays, one line says so, and the status is 1.
    void exportEndedBySigtermLeavesNothing()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        QVERIFY(WriteFile(run.Path("long.wav"), "the old file"));
        // 20000 s are 3840000000 bytes: still within what a WAV file can hold, so the option is
        // accepted, and long enough that the signal arrives while the export is being written.
        run.Start({"--export", "long.wav", "--seconds", "20000"});
        // Three names are there from the start: asound.conf, long.wav and tonolad.dat. A fourth
        // means that the temporary file exists and writing has begun. The second condition stops
        // the wait early if the program has already ended, and the checks below then fail.
        QTRY_VERIFY_WITH_TIMEOUT(run.Names().size() > 3 || run.program.state() == QProcess::NotRunning, 30000);
        ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
        const Outcome o = run.Finish();
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 1, qPrintable(Described(o)));
        QCOMPARE(QString::fromUtf8(o.err), QString("tonolad: interrupted; long.wav was not written\n"));
        QCOMPARE(run.Names(), (QStringList{"asound.conf", "long.wav", "tonolad.dat"}));
        QCOMPARE(ReadFile(run.Path("long.wav")), QByteArray("the old file"));
    }

    // The window with --settings and --device (and Qt's own -platform, which
    // passes to the window): it plays the named file's sound on the named
    // PCM, and SIGTERM closes it saving into the named file.
    void windowTakesTheSettingsFileAndTheDevice()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        QByteArray mine = kSettings;
        // The first four bytes are channel 1's frequency, so the copy differs from tonolad.dat by
        // 1500 against 1000 Hz. Playing or saving the wrong file shows in the samples and in the
        // text.
        mine.replace(0, 4, "1500");
        QVERIFY(WriteFile(run.Path("mine.dat"), mine));
        run.Start({"-platform", "offscreen", "--settings", "mine.dat", "--device", "tonolad_capture"});
        // A full capture is also the sign that the window is up and playing, so the signal below
        // does not hit a program that is still starting.
        const QByteArray capture = run.Capture();
        QCOMPARE(capture.size(), kCaptureBytes);
        // A program that had played and then ended by itself would leave a full capture too, and
        // there would be nothing left for the signal to close.
        QCOMPARE(run.program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
        const Outcome o = run.Finish();
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 0, qPrintable(Described(o)));

        // Exported after the window closed, so it reads the file as the window saved it. Equal
        // samples then show both that the window played this sound and that saving did not change
        // it.
        const Outcome exported = run.Execute({"--export", "same.wav", "--seconds", "1", "--settings", "mine.dat"});
        QVERIFY2(exported.status == 0, qPrintable(Described(exported)));
        // The window's first two buffers, queued before anyone could touch a control.
        QVERIFY2(ReadFile(run.Path("same.wav")).mid(44, 2 * 65536) == capture.left(2 * 65536),
                 "the window did not play the named file's sound");
        // The saved file still has 1500 Hz and 50 % at its head, and the default file beside it
        // must not have been written at all.
        QVERIFY(ReadFile(run.Path("mine.dat")).startsWith("1500\r\n50\r\n"));
        QCOMPARE(ReadFile(run.Path("tonolad.dat")), kSettings);
    }

    // The window started with levels and the dither plays them from its
    // first buffer, as the export with the same options writes them; the
    // settings file keeps the nearest whole percent, as after the dialog.
    void windowStartsWithTheLevelsAndTheDither()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        // The seed is stated so that the dither's noise is the same in both runs; without a fixed
        // seed the two could not be compared byte for byte.
        const QStringList sound{"--level1", "-0.5dBV", "--cal-vrms", "1.5", "--level2", "-61.37dBFS", "--dither", "7"};
        run.Start(QStringList{"-platform", "offscreen", "--device", "tonolad_capture"} + sound);
        const QByteArray capture = run.Capture();
        QCOMPARE(capture.size(), kCaptureBytes);
        QCOMPARE(run.program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
        const Outcome o = run.Finish();
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 0, qPrintable(Described(o)));

        const Outcome exported = run.Execute(QStringList{"--export", "same.wav", "--seconds", "1"} + sound);
        QVERIFY2(exported.status == 0, qPrintable(Described(exported)));
        const QByteArray wav = ReadFile(run.Path("same.wav"));
        // Two buffers are 131072 bytes, or 0.68 s, which lies within the one second exported.
        QVERIFY2(wav.mid(44, 2 * 65536) == capture.left(2 * 65536), "the window did not start with the levels");
        // Not the file's own sound: that is what the options changed.
        const Outcome plain = run.Execute({"--export", "plain.wav", "--seconds", "1"});
        QVERIFY(plain.status == 0);
        QVERIFY(ReadFile(run.Path("plain.wav")).mid(44, 65536) != capture.left(65536));
        // -0.5 dBV through 1.5 V is -4.02 dBFS, 63 %; -61.37 dBFS is 0 %.
        const QList<QByteArray> lines = ReadFile(run.Path("tonolad.dat")).split('\n');
        // The file has 18 lines, each ending in CR LF. Splitting at LF leaves an empty piece after
        // the last, hence 19, and the CR stays at the end of each line compared below.
        QCOMPARE(lines.size(), 19);
        // 10^(-4.02 / 20) is 0.629, rounded to 63. For the other channel 10^(-61.37 / 20) is
        // 0.00085, or 0.085 %, which rounds to 0.
        QCOMPARE(lines[1], QByteArray("63\r"));
        QCOMPARE(lines[6], QByteArray("0\r"));
    }

    // The ramps sound as they are named, on either channel: ramp-up climbs
    // from -A through the whole period, ramp-down falls from +A. Read from the
    // export on standard output, at 100 Hz (480 samples a period) and 100 %.
    void rampsRiseAndFallAsNamed_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("name");
        // The sign multiplies both the expected start value and each step, so one set of checks
        // serves the rising and the falling ramp.
        QTest::addColumn<int>("direction"); // +1 rises, -1 falls
        QTest::newRow("ramp-up, channel 1") << "1" << "ramp-up" << 1;
        QTest::newRow("ramp-down, channel 1") << "1" << "ramp-down" << -1;
        QTest::newRow("ramp-up, channel 2") << "2" << "ramp-up" << 1;
        QTest::newRow("ramp-down, channel 2") << "2" << "ramp-down" << -1;
    }

    void rampsRiseAndFallAsNamed()
    {
        QFETCH(QString, channel);
        QFETCH(QString, name);
        QFETCH(int, direction);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        // 0.02 s is 960 frames, two periods of 100 Hz, so the start of the second period can be
        // checked too. The options are built from the channel number; the other channel keeps its
        // sound from the settings file.
        const Outcome o = run.Execute({"--export", "-", "--seconds", "0.02", "--wave" + channel, name,
                                       "--freq" + channel, "100", "--amp" + channel, "100"});
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 0 && o.err.isEmpty(),
                 qPrintable(Described(o)));
        QCOMPARE(o.out.size(), 44 + 960 * 4);
        // The channels alternate within a frame, two bytes each: channel 1 is at offset 0 and
        // channel 2 at offset 2. Frame 480 of channel 2, for example, begins at byte 44 + 1920 + 2
        // = 1966.
        const int side = channel.toInt() - 1;
        const auto sample = [&](int frame) {
            // Copied out byte by byte because the address in the buffer need not be aligned for a
            // 16-bit read. The samples are read in the machine's own byte order, which must be
            // little-endian, as WAV is.
            qint16 v;
            std::memcpy(&v, o.out.constData() + 44 + frame * 4 + side * 2, 2);
            return int(v);
        };
        // At 100 % a ramp-up starts at -32767 and a ramp-down at +32767, so the negative limit
        // used is -32767 and not -32768.
        QCOMPARE(sample(0), -direction * 32767);
        // The comparison is strict: two equal neighbours fail as well as a step the wrong way. It
        // stops at frame 479, since the jump back at 480 goes against the direction.
        for (int k = 1; k < 480; ++k)
            QVERIFY2((sample(k) - sample(k - 1)) * direction > 0,
                     qPrintable(QString("samples %1 and %2: %3, %4").arg(k - 1).arg(k).arg(sample(k - 1)).arg(sample(k))));
        QCOMPARE(sample(480), -direction * 32767); // the next period starts over
    }

    // The export goes straight to what is no regular file: standard output
    // (piped into sox, which reads it as WAV without seeking) and a device. A
    // standard output that is closed, or whose reader went away, or a
    // terminal, is one line and status 1; nothing is left in the directory.
    void exportToWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        // The terminal row has no newline at the end of its text, because the terminal turns it
        // into CR LF and the test there compares only the beginning of the line.
        QTest::addColumn<QString>("err"); // the whole of standard error, or its one line
        QTest::newRow("standard output into sox") << "sox" << 0 << "";
        QTest::newRow("/dev/null") << "devnull" << 0 << "";
        QTest::newRow("standard output closed")
            << "closed" << 1 << "tonolad: cannot write to standard output: Bad file descriptor\n";
        QTest::newRow("reader gone after 100 bytes")
            << "head" << 1 << "tonolad: cannot write to standard output: Broken pipe\n";
        QTest::newRow("standard output a terminal")
            << "terminal" << 1 << "tonolad: --export -: standard output is a terminal; send it to a pipe or a file";
    }

    void exportToWhatIsNoRegularFile()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, err);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const QStringList before = run.Names();
        const QStringList toStandardOutput{"--export", "-", "--seconds", "5"};
        QProcess reader;
        reader.setWorkingDirectory(run.Path(""));
        Outcome o;
        if (how == "sox" || how == "head") {
            // Has to be set before the program starts, as the two are joined by a pipe at that
            // time. The samples then go straight to the reader, and o.out stays empty in these
            // rows.
            run.program.setStandardOutputProcess(&reader);
            if (how == "sox")
                reader.start("sox", {"-t", "wav", "-", "-n", "stat"});
            else
                reader.start("head", {"-c", "100"});
            QVERIFY2(reader.waitForStarted(), "the reader did not start (sox is in scripts/install-deps.sh)");
            o = run.Execute(toStandardOutput);
            reader.closeWriteChannel();
            QVERIFY(reader.waitForFinished(30000));
        } else if (how == "devnull") {
            o = run.Execute({"--export", "/dev/null", "--seconds", "5"});
        } else if (how == "closed") {
            run.program.setProgram("/bin/sh");
            // The shell closes descriptor 1 and then becomes the program, which therefore starts
            // without a standard output. Its first write there gives "Bad file descriptor".
            o = run.Execute(QStringList{"-c", "exec \"$0\" \"$@\" >&-", ProgramPath()} + toStandardOutput);
        } else {
            // script(1) gives the program a terminal of its own and returns its status.
            run.program.setProgram("script");
            run.program.setStandardInputFile(QProcess::nullDevice());
            // The option e passes on the command's status and q leaves out script's own messages;
            // the record of the session goes to /dev/null. The command is one string for a shell,
            // so the program's path is quoted.
            o = run.Execute({"-qec", "'" + ProgramPath() + "' " + toStandardOutput.join(' '), "/dev/null"});
        }
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == status, qPrintable(Described(o)));
        // On a terminal of its own the program's standard output and error are the same device, so
        // its message comes back through script's standard output and is looked for there.
        if (how == "terminal")
            QVERIFY2(QString::fromUtf8(o.out).startsWith(err) && o.out.count('\n') == 1, qPrintable(Described(o)));
        else
            QCOMPARE(QString::fromUtf8(o.err), err);
        if (how == "sox") {
            // sox writes the figures of its stat effect to standard error, and its standard output
            // has nothing to read.
            const QString stat = QString::fromUtf8(reader.readAllStandardError());
            QVERIFY2(reader.exitCode() == 0, qPrintable(stat));
            // sox counts the samples of both channels: 5 s * 48000 * 2 = 480000. The spaces in its
            // table vary in number, hence the patterns.
            QVERIFY2(stat.contains(QRegularExpression("Samples read: +480000\n")), qPrintable(stat));
            QVERIFY2(stat.contains(QRegularExpression("Length \\(seconds\\): +5\\.000000\n")), qPrintable(stat));
            // The example's channel 1 is a 50 % sine.
            QVERIFY2(stat.contains(QRegularExpression("Maximum amplitude: +0\\.5000")), qPrintable(stat));
        }
        QCOMPARE(run.Names(), before);
    }

    // What standard output gets is the very file an export by name writes.
    void exportToStandardOutputIsTheFile()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        const Outcome piped = run.Execute({"--export", "-", "--seconds", "1.5", "--sweep"});
        QVERIFY2(piped.finished && piped.status == 0 && piped.err.isEmpty(), qPrintable(Described(piped)));
        const Outcome named = run.Execute({"--export", "named.wav", "--seconds", "1.5", "--sweep"});
        QVERIFY2(named.finished && named.status == 0, qPrintable(Described(named)));
        // 1.5 s are 72000 frames of 4 bytes, 288044 bytes with the header. Checking the size first
        // keeps two equally short outputs from passing the comparison.
        QCOMPARE(piped.out.size(), 44 + 72000 * 4);
        QVERIFY2(piped.out == ReadFile(run.Path("named.wav")), "standard output and the file differ");
        QCOMPARE(run.Names(), (QStringList{"asound.conf", "named.wav", "tonolad.dat"}));
    }

    // Without a display the window is one line that names the modes that need
    // none, and status 1, not Qt's abort nor a hang; the settings file is not
    // touched. A display that takes the connection and never answers (a
    // stopped X server, an ssh session's forwarding whose far end is gone, a
    // compositor that hangs) is given up within its bound of 2 s.
    void noDisplayIsOneLineAndStatusOne_data()
    {
        QTest::addColumn<QString>("display"); // a display of the test's own: "stopped X", "silent X over TCP", "silent Wayland"
        QTest::addColumn<QStringList>("environment"); // NAME=value, or NAME alone to unset it; {display} is the display's
        QTest::addColumn<QString>("said");
        QTest::newRow("nothing set") << QString() << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}
                                     << "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        QTest::newRow("X11 asked for") << QString() << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}
                                       << "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        QTest::newRow("Wayland or X11 asked for")
            << QString() << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=wayland;xcb"}
            << "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        QTest::newRow("no X server there")
            << QString() << QStringList{"DISPLAY=:97", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}
            << "no display found: it does not answer (DISPLAY=:97)";
        QTest::newRow("a stopped X server")
            << QStringLiteral("stopped X") << QStringList{"DISPLAY={display}", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}
            << "no display found: it does not answer (DISPLAY={display})";
        QTest::newRow("an X server over TCP that never answers")
            << QStringLiteral("silent X over TCP") << QStringList{"DISPLAY={display}", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}
            << "no display found: it does not answer (DISPLAY={display})";
        QTest::newRow("a Wayland compositor that never answers, X11 there too")
            << QStringLiteral("silent Wayland") << QStringList{"DISPLAY=:97", "WAYLAND_DISPLAY={display}", "QT_QPA_PLATFORM"}
            << "no display found: it does not answer (WAYLAND_DISPLAY={display})";
    }

    void noDisplayIsOneLineAndStatusOne()
    {
        QFETCH(QString, display);
        QFETCH(QStringList, environment);
        QFETCH(QString, said);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        QProcessEnvironment env = run.program.processEnvironment();
        DisplayOfTheTests fixture;
        QVERIFY2(fixture.Start(display, env), qPrintable(fixture.error));
        for (QString entry : environment) {
            entry.replace(QLatin1String("{display}"), fixture.name);
            const qsizetype equals = entry.indexOf('=');
            if (equals < 0)
                env.remove(entry);
            else
                env.insert(entry.left(equals), entry.mid(equals + 1));
        }
        said.replace(QLatin1String("{display}"), fixture.name);
        run.program.setProcessEnvironment(env);
        const Outcome o = run.Execute({}, 30000);
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 1, qPrintable(Described(o)));
        const QString err = QString::fromUtf8(o.err);
        QVERIFY2(err.startsWith("tonolad: " + said) && err.count('\n') == 1 && err.endsWith('\n'),
                 qPrintable(Described(o)));
        QVERIFY2(err.contains("--no-window") && err.contains("--export"), qPrintable(Described(o)));
        QVERIFY2(o.ms < 3000, qPrintable(QStringLiteral("the line came after %1 ms").arg(o.ms)));
        QCOMPARE(run.Names(), (QStringList{"asound.conf", "tonolad.dat"}));
        QCOMPARE(ReadFile(run.Path("tonolad.dat")), kSettings);
    }

    // While the program waits for a display that does not answer, a signal
    // ends it within a second, status 0, with the settings file as it was.
    void aSignalEndsTheWaitForADisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("a stopped X server, SIGTERM") << QStringLiteral("stopped X") << int(SIGTERM);
        QTest::newRow("an X server over TCP that never answers, SIGINT") << QStringLiteral("silent X over TCP") << int(SIGINT);
    }

    void aSignalEndsTheWaitForADisplay()
    {
        QFETCH(QString, display);
        QFETCH(int, signalNumber);
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        QProcessEnvironment env = run.program.processEnvironment();
        DisplayOfTheTests fixture;
        QVERIFY2(fixture.Start(display, env), qPrintable(fixture.error));
        env.insert(QStringLiteral("DISPLAY"), fixture.name);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        run.program.setProcessEnvironment(env);
        run.Start({});
        QVERIFY(run.program.waitForStarted(10000));
        QTest::qWait(500);
        QCOMPARE(run.program.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(run.program.processId()), signalNumber);
        const Outcome o = run.Finish(5000);
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 0, qPrintable(Described(o)));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("ended %1 ms after the signal").arg(clock.elapsed())));
        QCOMPARE(ReadFile(run.Path("tonolad.dat")), kSettings);
    }

    // The window program runs in the tonolad command's place, under its name:
    // `pgrep -x tonolad` finds it.
    void windowIsFoundByTheCommandsName()
    {
        if (!Built())
            QSKIP("the program is not built");
        Run run;
        run.Start({"-platform", "offscreen", "--device", "tonolad_capture"});
        QCOMPARE(run.Capture().size(), kCaptureBytes); // it runs: the window plays
        // The id of the process that was started as the command. The checks below look for the
        // window program under this same id, so a command that merely started it as a child would
        // not pass.
        const QString pid = QString::number(run.program.processId());
        QCOMPARE(ReadFile("/proc/" + pid + "/comm"), QByteArray("tonolad\n"));
        QProcess pgrep;
        // With -x the whole process name has to match, so a longer name that contains "tonolad" is
        // not found.
        pgrep.start("pgrep", {"-x", "tonolad"});
        QVERIFY2(pgrep.waitForFinished(10000), "pgrep (procps) did not run");
        // Other copies of the program may be running on the machine, so the id is looked for among
        // the lines and need not be the only one. Whole lines are compared: 123 does not match
        // 1234.
        QVERIFY2(pgrep.readAllStandardOutput().split('\n').contains(pid.toUtf8()), "pgrep -x tonolad missed it");
        ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
        const Outcome o = run.Finish();
        QVERIFY2(o.finished && o.how == QProcess::NormalExit && o.status == 0, qPrintable(Described(o)));
    }
};

// Makes a main with a QCoreApplication, so the tests need no display themselves while QProcess and
// the timed waits still have an event loop.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "app_command_line_test.moc"
