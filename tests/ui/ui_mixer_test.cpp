// The mixer button's launcher: which program it finds and how it starts it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "ui/mixer.h"
#include "userfiles/stream_name.h"

using namespace tonolad::ui;
using namespace tonolad::userfiles;

namespace {

// A stand-in for a mixer: records its name, its arguments one per line, its
// parent's pid and the variables that name sound streams in
// <marker dir>/<name>.started. A broken one names an
// interpreter that does not exist, so it cannot be started at all.
bool WriteFakeProgram(const QString& binDir, const QString& name, const QString& markerDir, bool broken = false)
{
    QFile file(binDir + QLatin1Char('/') + name);
    // Opening fails if binDir does not exist, so callers create the directory first and check the
    // returned bool with QVERIFY.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The script writes to a .tmp file and renames it, so a test polling for the .started file
    // never reads a half-written one. The "arg=" prefix also keeps echo from taking an argument
    // such as -e as its own option. ${VAR-(unset)} prints (unset) only when the variable is
    // missing; one set to an empty string prints nothing after the equals sign. The three-value
    // arg() fills all places in one pass, so a percent sign in a path is not expanded again.
    const QString script = QStringLiteral(
                               "#!%3\n"
                               "out='%1/%2.started'\n"
                               "{ echo \"ppid=$PPID\"; for a in \"$@\"; do echo \"arg=$a\"; done;\n"
                               "  echo \"PULSE_PROP_OVERRIDE=${PULSE_PROP_OVERRIDE-(unset)}\";\n"
                               "  echo \"PIPEWIRE_ALSA=${PIPEWIRE_ALSA-(unset)}\"; } > \"$out.tmp\"\n"
                               "/bin/mv \"$out.tmp\" \"$out\"\n") // PATH holds only the fakes
                               .arg(markerDir, name, broken ? QStringLiteral("/nonexistent/sh") : QStringLiteral("/bin/sh"));
    file.write(script.toUtf8());
    // Closing flushes the script and gives up the write handle before anything runs it; Linux
    // refuses to execute a file that is still open for writing.
    file.close();
    // A broken program gets the execute bit too, so it looks installed like the others and fails
    // only when it is started.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Gives one entry per line of the marker, or an empty list if it cannot be opened. Skipping empty
// parts drops the piece after the last newline; an empty argument still survives, since its line
// reads "arg=".
QStringList ReadMarker(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Sets (or, with a null value, unsets) an environment variable for the life of the object.
class EnvOverride {
public:
    // The old value and whether there was one are saved before the body changes anything. The name
    // is kept as a bare pointer, so it must outlive the object; the callers pass string literals.
    EnvOverride(const char* name, const QByteArray& value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name))
    {
        // Null and empty differ here: QByteArray() removes the variable, while QByteArray("") sets
        // it to an empty string.
        if (value.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, value);
    }
    ~EnvOverride()
    {
        // saved_ alone cannot tell an unset variable from an empty one, so wasSet_ decides whether
        // to put the value back or remove the variable.
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
private:
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
};

} // namespace

// Lets MixerStart be a column type in the test tables. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(MixerStart)

class MixerTest : public QObject {
    Q_OBJECT
private slots:
    void candidatesInOrder_data()
    {
        QTest::addColumn<QByteArray>("terminal"); // TERMINAL; null: unset
        QTest::addColumn<QStringList>("commands"); // program and arguments, joined by blanks

        // The graphical mixers need no terminal, so their expected entries are the bare program
        // names without arguments.
        const QStringList graphical{"pavucontrol", "pwvucontrol"};
        const QStringList first{"x-terminal-emulator -e alsamixer"};
        // Each terminal has its own way to take a command: "--" for gnome-terminal, "-x" for
        // xfce4-terminal, "-e" for the rest.
        const QStringList others{"gnome-terminal -- alsamixer", "konsole -e alsamixer", "xfce4-terminal -x alsamixer",
                                 "xterm -e alsamixer"};
        QTest::newRow("TERMINAL unset") << QByteArray() << graphical + first + others;
        // An empty TERMINAL must add no candidate, giving the same list as an unset one.
        QTest::newRow("TERMINAL empty") << QByteArray("") << graphical + first + others;
        // The user's terminal goes after x-terminal-emulator and before the other known ones, and
        // gets its command through -e.
        QTest::newRow("TERMINAL a name") << QByteArray("kitty")
                                         << graphical + first + QStringList{"kitty -e alsamixer"} + others;
        // TERMINAL may carry options: it is split into words with the quotes removed, and "-e
        // alsamixer" follows the user's own options.
        QTest::newRow("TERMINAL with options") << QByteArray("/opt/term --hold \"--title=Микшер\"")
                                               << graphical + first
                                                      + QStringList{"/opt/term --hold --title=Микшер -e alsamixer"}
                                                      + others;
    }

    void candidatesInOrder()
    {
        QFETCH(QByteArray, terminal);
        QFETCH(QStringList, commands);
        // Must be in place before MixerCandidates() is called. The destructor restores TERMINAL
        // even when a failed QCOMPARE returns early from the loop.
        EnvOverride env("TERMINAL", terminal);
        QStringList got;
        for (const MixerCommand& candidate : MixerCandidates()) {
            got << (QStringList{candidate.program} + candidate.arguments).join(QLatin1Char(' '));
            // A terminal counts only with alsamixer to run in it.
            QCOMPARE(candidate.alsoNeeds, candidate.arguments.isEmpty() ? QString() : QStringLiteral("alsamixer"));
        }
        QCOMPARE(got, commands);
    }

    void startsTheFirstInstalledCandidate_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("broken");    // installed, but cannot be started
        QTest::addColumn<QByteArray>("terminal");   // TERMINAL; null: unset
        QTest::addColumn<MixerStart>("result");
        QTest::addColumn<QString>("started");       // empty: none started
        QTest::addColumn<QStringList>("arguments");
        const QStringList none;
        const QByteArray unset;
        const QStringList dashE{QStringLiteral("-e"), QStringLiteral("alsamixer")};
        const MixerStart started = MixerStart::Started;

        QTest::newRow("all installed") << QStringList{"pavucontrol", "pwvucontrol", "x-terminal-emulator", "alsamixer"}
                                       << none << unset << started << "pavucontrol" << none;
        QTest::newRow("pipewire only") << QStringList{"pwvucontrol", "x-terminal-emulator", "alsamixer"} << none
                                       << unset << started << "pwvucontrol" << none;
        QTest::newRow("terminal with alsamixer") << QStringList{"x-terminal-emulator", "alsamixer"} << none << unset
                                                 << started << "x-terminal-emulator" << dashE;
        // The order in the installed column has no effect; the candidate order decides, so
        // x-terminal-emulator wins though it is listed third.
        QTest::newRow("x-terminal-emulator first") << QStringList{"xterm", "konsole", "x-terminal-emulator", "alsamixer"}
                                                   << none << unset << started << "x-terminal-emulator" << dashE;
        QTest::newRow("gnome-terminal") << QStringList{"gnome-terminal", "xterm", "alsamixer"} << none << unset
                                        << started << "gnome-terminal" << QStringList{"--", "alsamixer"};
        QTest::newRow("konsole") << QStringList{"konsole", "xterm", "alsamixer"} << none << unset << started
                                 << "konsole" << dashE;
        QTest::newRow("xfce4-terminal") << QStringList{"xfce4-terminal", "xterm", "alsamixer"} << none << unset
                                        << started << "xfce4-terminal" << QStringList{"-x", "alsamixer"};
        QTest::newRow("xterm") << QStringList{"xterm", "alsamixer"} << none << unset << started << "xterm" << dashE;
        // Here gnome-terminal is installed as well, but "myterm --hold" comes earlier among the
        // candidates and is started as myterm --hold -e alsamixer.
        QTest::newRow("TERMINAL before the usual ones")
            << QStringList{"myterm", "gnome-terminal", "alsamixer"} << none << QByteArray("myterm --hold") << started
            << "myterm" << QStringList{"--hold", "-e", "alsamixer"};
        QTest::newRow("TERMINAL not installed") << QStringList{"xterm", "alsamixer"} << none << QByteArray("myterm")
                                                << started << "xterm" << dashE;
        QTest::newRow("one that fails to start is passed over")
            << QStringList{"pwvucontrol", "xterm", "alsamixer"} << QStringList{"pavucontrol"} << unset << started
            << "pwvucontrol" << none;
        // Both candidates are found, but their interpreter is missing, so the result is NotStarted
        // and not NoMixer or NoTerminal.
        QTest::newRow("none starts") << QStringList{"alsamixer"} << QStringList{"pavucontrol", "xterm"} << unset
                                     << MixerStart::NotStarted << QString() << none;
        // Terminals without alsamixer count as no mixer at all; NoTerminal is kept for the
        // opposite case, alsamixer with nothing to show it in.
        QTest::newRow("terminal without alsamixer") << QStringList{"x-terminal-emulator", "xterm"} << none << unset
                                                    << MixerStart::NoMixer << QString() << none;
        QTest::newRow("alsamixer without terminal") << QStringList{"alsamixer"} << none << unset
                                                    << MixerStart::NoTerminal << QString() << none;
        QTest::newRow("alsamixer, TERMINAL not installed") << QStringList{"alsamixer"} << none << QByteArray("myterm")
                                                           << MixerStart::NoTerminal << QString() << none;
        QTest::newRow("nothing installed") << QStringList{} << none << unset << MixerStart::NoMixer << QString()
                                           << none;
    }

    void startsTheFirstInstalledCandidate()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, broken);
        QFETCH(QByteArray, terminal);
        QFETCH(MixerStart, result);
        QFETCH(QString, started);
        QFETCH(QStringList, arguments);

        // Blanks, quotes and shell characters in the directory: a command line
        // handed to a shell would fall apart here.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString binDir = temp.path() + QStringLiteral("/bin dir;$HOME 'q' &x");
        // Kept apart from binDir because the fake script puts this path between single quotes, and
        // the quotes in binDir's name would end the string early.
        const QString markerDir = temp.path() + QStringLiteral("/markers");
        QVERIFY(QDir().mkpath(binDir));
        QVERIFY(QDir().mkpath(markerDir));
        for (const QString& name : installed)
            QVERIFY(WriteFakeProgram(binDir, name, markerDir));
        for (const QString& name : broken)
            QVERIFY(WriteFakeProgram(binDir, name, markerDir, true));

        MixerStart got = MixerStart::Started;
        {
            // PATH becomes binDir alone, so mixers and terminals installed on the machine cannot
            // be found. The inner scope brings both variables back before the results are checked.
            EnvOverride path("PATH", QFile::encodeName(binDir));
            EnvOverride term("TERMINAL", terminal);
            got = StartMixer();
        }
        QCOMPARE(got, result);

        if (!started.isEmpty()) {
            const QString marker = markerDir + QLatin1Char('/') + started + QStringLiteral(".started");
            // Nothing is waited for by StartMixer: the program runs on its own.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
            const QStringList lines = ReadMarker(marker);
            QStringList gotArguments;
            for (const QString& line : lines)
                if (line.startsWith(QStringLiteral("arg=")))
                    gotArguments << line.mid(4);
            QCOMPARE(gotArguments, arguments);
            // Detached: the mixer is not our child.
            QVERIFY(lines.contains(QStringLiteral("ppid=%1").arg(::getpid())) == false);
            // An empty marker would also pass the check above, so this makes sure that a parent's
            // pid was recorded.
            QVERIFY(!lines.isEmpty() && lines.first().startsWith(QStringLiteral("ppid=")));
        }
        // Only the chosen program ran (give a wrongly started one time to show up).
        QTest::qWait(200);
        QStringList markers = QDir(markerDir).entryList({QStringLiteral("*.started")}, QDir::Files);
        // The whole list is compared, so a second candidate, or alsamixer run directly instead of
        // inside its terminal, would fail the test.
        QCOMPARE(markers, started.isEmpty() ? QStringList() : QStringList{started + QStringLiteral(".started")});
    }

    // The program names its own streams through the environment; the mixer it
    // starts must not take that name for its streams (pavucontrol's meters).
    void theMixerDoesNotTakeOnTheProgramsStreamName()
    {
        // Both start out unset, so the checks below prove that ShowStreamsUnderProgramName() set
        // them. The destructors then keep its values from reaching later tests.
        EnvOverride pulse("PULSE_PROP_OVERRIDE", QByteArray());
        EnvOverride pipewire("PIPEWIRE_ALSA", QByteArray());
        ShowStreamsUnderProgramName();
        QVERIFY(qEnvironmentVariableIsSet("PULSE_PROP_OVERRIDE"));
        QVERIFY(qEnvironmentVariableIsSet("PIPEWIRE_ALSA"));

        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QVERIFY(WriteFakeProgram(temp.path(), QStringLiteral("pavucontrol"), temp.path()));
        {
            EnvOverride path("PATH", QFile::encodeName(temp.path()));
            // TERMINAL can stay as it is, since pavucontrol comes before every terminal among the
            // candidates.
            QCOMPARE(StartMixer(), MixerStart::Started);
        }
        const QString marker = temp.filePath(QStringLiteral("pavucontrol.started"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
        const QStringList lines = ReadMarker(marker);
        QVERIFY2(lines.contains(QStringLiteral("PULSE_PROP_OVERRIDE=(unset)")), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(QStringLiteral("PIPEWIRE_ALSA=(unset)")), qPrintable(lines.join('\n')));
    }

    void emptyPathStartsNothing()
    {
        // The literal makes a non-null value, so PATH is set but empty, not removed.
        EnvOverride path("PATH", "");
        EnvOverride term("TERMINAL", QByteArray());
        QCOMPARE(StartMixer(), MixerStart::NoMixer);
    }
};

QTEST_MAIN(MixerTest)
#include "ui_mixer_test.moc"
