// The mixer button's launcher: which program it finds and how it starts it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "ui/mixer.h"

using namespace tonolad::ui;

namespace {

// A stand-in for a mixer: records its name, its arguments one per line and its
// parent's pid in <marker dir>/<name>.started.
bool WriteFakeProgram(const QString& binDir, const QString& name, const QString& markerDir)
{
    QFile file(binDir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString script = QStringLiteral(
                               "#!/bin/sh\n"
                               "out='%1/%2.started'\n"
                               "{ echo \"ppid=$PPID\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > \"$out.tmp\"\n"
                               "/bin/mv \"$out.tmp\" \"$out\"\n") // PATH holds only the fakes
                               .arg(markerDir, name);
    file.write(script.toUtf8());
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList ReadMarker(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class PathOverride {
public:
    explicit PathOverride(const QByteArray& path) : saved_(qgetenv("PATH")), wasSet_(qEnvironmentVariableIsSet("PATH"))
    {
        qputenv("PATH", path);
    }
    ~PathOverride()
    {
        if (wasSet_)
            qputenv("PATH", saved_);
        else
            qunsetenv("PATH");
    }
private:
    QByteArray saved_;
    bool wasSet_;
};

} // namespace

class MixerTest : public QObject {
    Q_OBJECT
private slots:
    void candidatesInOrder()
    {
        const QList<MixerCommand> candidates = MixerCandidates();
        QCOMPARE(candidates.size(), 3);
        QCOMPARE(candidates[0].program, QStringLiteral("pavucontrol"));
        QVERIFY(candidates[0].arguments.isEmpty());
        QCOMPARE(candidates[1].program, QStringLiteral("pwvucontrol"));
        QVERIFY(candidates[1].arguments.isEmpty());
        QCOMPARE(candidates[2].program, QStringLiteral("x-terminal-emulator"));
        QCOMPARE(candidates[2].arguments, QStringList({QStringLiteral("-e"), QStringLiteral("alsamixer")}));
        QCOMPARE(candidates[2].alsoNeeds, QStringLiteral("alsamixer"));
    }

    void startsTheFirstInstalledCandidate_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("started"); // empty: none can be started
        QTest::addColumn<QStringList>("arguments");
        const QStringList none;
        const QStringList terminalArgs{QStringLiteral("-e"), QStringLiteral("alsamixer")};
        QTest::newRow("all installed") << QStringList{"pavucontrol", "pwvucontrol", "x-terminal-emulator", "alsamixer"}
                                       << "pavucontrol" << none;
        QTest::newRow("pipewire only") << QStringList{"pwvucontrol", "x-terminal-emulator", "alsamixer"}
                                       << "pwvucontrol" << none;
        QTest::newRow("terminal with alsamixer") << QStringList{"x-terminal-emulator", "alsamixer"}
                                                 << "x-terminal-emulator" << terminalArgs;
        QTest::newRow("terminal without alsamixer") << QStringList{"x-terminal-emulator"} << QString() << none;
        QTest::newRow("alsamixer without terminal") << QStringList{"alsamixer"} << QString() << none;
        QTest::newRow("nothing installed") << QStringList{} << QString() << none;
    }

    void startsTheFirstInstalledCandidate()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, started);
        QFETCH(QStringList, arguments);

        // Blanks, quotes and shell characters in the directory: a command line
        // handed to a shell would fall apart here.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString binDir = temp.path() + QStringLiteral("/bin dir;$HOME 'q' &x");
        const QString markerDir = temp.path() + QStringLiteral("/markers");
        QVERIFY(QDir().mkpath(binDir));
        QVERIFY(QDir().mkpath(markerDir));
        for (const QString& name : installed)
            QVERIFY(WriteFakeProgram(binDir, name, markerDir));

        bool result = false;
        {
            PathOverride path(QFile::encodeName(binDir));
            result = StartMixer();
        }
        QCOMPARE(result, !started.isEmpty());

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
            QVERIFY(!lines.isEmpty() && lines.first().startsWith(QStringLiteral("ppid=")));
        }
        // Only the chosen program ran (give a wrongly started one time to show up).
        QTest::qWait(200);
        QStringList markers = QDir(markerDir).entryList({QStringLiteral("*.started")}, QDir::Files);
        QCOMPARE(markers, started.isEmpty() ? QStringList() : QStringList{started + QStringLiteral(".started")});
    }

    void emptyPathStartsNothing()
    {
        PathOverride path("");
        QVERIFY(!StartMixer());
    }
};

QTEST_MAIN(MixerTest)
#include "ui_mixer_test.moc"
