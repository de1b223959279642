// The program as a whole: started in a directory of its own with a settings
// file and a sound device that goes nowhere, it plays, and a termination signal
// (SIGTERM, SIGINT, SIGHUP) closes it the ordinary way (settings written,
// clean exit).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

#include "support/built_program.h"

namespace {

using tonolad::app::testing::ProgramPath;
using tonolad::app::testing::ReadFile;
using tonolad::app::testing::WriteFile;

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on. The line after the 18th is not part of the settings: a
// file written by the program does not have it.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\nnot a settings line\r\n";

constexpr int kCaptureBytes = 65536;

// The program started in a private directory with the given settings file,
// its "default" sound device a file plugin over the null PCM. Its output goes
// to a command that keeps the first buffer's worth and throws the rest away,
// so the program can play as fast as it likes without filling the disk.
class ProgramRun {
public:
    // An empty `settings` writes no file; `arguments` go to the program.
    bool Start(const QByteArray& settings, const QStringList& arguments = {}, const QString& path = ProgramPath())
    {
        if (!dir_.isValid() || (!settings.isEmpty() && !WriteFile(SettingsPath(), settings)))
            return false;
        const QString config = dir_.filePath(QStringLiteral("asound.conf"));
        const QString sink =
            QStringLiteral("| head -c %1 > '%2'; cat > /dev/null").arg(kCaptureBytes).arg(CapturePath());
        if (!WriteFile(config, QStringLiteral("pcm.!default {\n"
                                              "  type file\n"
                                              "  slave.pcm { type null }\n"
                                              "  file \"%1\"\n"
                                              "  format \"raw\"\n"
                                              "}\n")
                                   .arg(sink)
                                   .toUtf8()))
            return false;
        program.setProgram(path);
        program.setArguments(arguments);
        program.setWorkingDirectory(dir_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), config);
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Not the developer's remembered output device: the capture must get the sound.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start();
        return program.waitForStarted(30000);
    }

    ~ProgramRun()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    QString SettingsPath() const { return dir_.filePath(QStringLiteral("tonolad.dat")); }
    // The user's settings file as --user-settings finds it with the
    // XDG_CONFIG_HOME given to the program.
    QString UserSettingsPath() const { return dir_.filePath(QStringLiteral("config/tonolad/tonolad.dat")); }
    QString CapturePath() const { return dir_.filePath(QStringLiteral("capture.raw")); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

    QProcess program;

private:
    QTemporaryDir dir_;
};

} // namespace

class StartCloseTest : public QObject {
    Q_OBJECT
private slots:
    void programWasBuilt()
    {
        const QFileInfo program(ProgramPath());
        QVERIFY2(program.isFile() && program.isExecutable(),
                 qPrintable(QStringLiteral("%1 is missing: build the tonolad target").arg(program.filePath())));
    }

    void playsAndClosesOnSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP); // the terminal it was started from closed
    }

    void playsAndClosesOnSignal()
    {
        QFETCH(int, signalNumber);
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");

        ProgramRun run;
        QVERIFY2(run.Start(kSettings), qPrintable(run.program.errorString()));
        QProcess& program = run.program;

        // Started up: the window was created, the settings read and the sound flows.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size() >= kCaptureBytes
                                      || program.state() == QProcess::NotRunning,
                                  "no sound within the time limit", 60000);
        QCOMPARE(program.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size(), qint64(kCaptureBytes), 30000);
        const QByteArray sound = ReadFile(run.CapturePath());
        QVERIFY2(sound.count('\0') < sound.size(), "the sound is all silence");

        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        const bool finished = program.waitForFinished(60000);
        const QByteArray output = program.readAll();
        QVERIFY2(finished, output.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        // Closing wrote the settings again: the 18 lines, nothing after them.
        const QByteArray written = ReadFile(run.SettingsPath());
        QCOMPARE(written.count("\r\n"), 18);
        QVERIFY(written.startsWith("1000\r\n50\r\n1\r\n90\r\n"));
        QVERIFY(!written.contains("not a settings line"));
    }

    // The window's module lies beside the command. Without it the command
    // says so before it starts any sound; with one that does not load, it
    // stops the sound it started and ends: status 1 either way, never a hang.
    void aWindowThatCannotLoadEndsTheRun_data()
    {
        QTest::addColumn<bool>("modulePresent");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("deviceOpened");
        QTest::newRow("missing") << false << QStringLiteral("cannot find the window's module") << false;
        QTest::newRow("not a library") << true << QStringLiteral("cannot load the window's module") << true;
    }

    void aWindowThatCannotLoadEndsTheRun()
    {
        QFETCH(bool, modulePresent);
        QFETCH(QString, message);
        QFETCH(bool, deviceOpened);
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");

        ProgramRun run;
        QVERIFY(QDir().mkpath(run.FilePath(QStringLiteral("bin"))));
        const QString command = run.FilePath(QStringLiteral("bin/tonolad"));
        QVERIFY(QFile::copy(ProgramPath(), command));
        if (modulePresent)
            QVERIFY(WriteFile(run.FilePath(QStringLiteral("bin/tonolad-window.so")), "not a library\n"));
        QVERIFY2(run.Start(kSettings, {}, command), qPrintable(run.program.errorString()));
        const bool finished = run.program.waitForFinished(30000);
        const QByteArray output = run.program.readAll();
        QVERIFY2(finished, output.constData());
        QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.program.exitCode(), 1);
        QVERIFY2(output.contains(message.toUtf8()), output.constData());
        QCOMPARE(QFileInfo::exists(run.CapturePath()), deviceOpened); // the device writes it from its open
    }

    // While a box waits for an answer, a signal ends the program the ordinary
    // way within a second: the box is dismissed and the settings are written
    // as a close writes them, status 0. When the close cannot save, the
    // question whether to close without saving is answered yes: the program
    // ends without saving, says why on standard error, and its status is 1.
    void aSignalEndsItWhileABoxIsOpen_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("a bad settings line, SIGTERM") << QStringLiteral("start") << int(SIGTERM);
        QTest::newRow("a bad settings line, SIGHUP") << QStringLiteral("start") << int(SIGHUP);
        QTest::newRow("the device's error, SIGINT") << QStringLiteral("device") << int(SIGINT);
        QTest::newRow("the device's error, SIGTERM") << QStringLiteral("device") << int(SIGTERM);
        QTest::newRow("a save that fails, SIGTERM") << QStringLiteral("save") << int(SIGTERM);
    }

    void aSignalEndsItWhileABoxIsOpen()
    {
        QFETCH(QString, box);
        QFETCH(int, signalNumber);
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");

        QByteArray settings = kSettings;
        if (box == QLatin1String("start"))
            settings.replace("\r\n90\r\n", "\r\nabc\r\n"); // line 4, the phase
        const QStringList arguments =
            box == QLatin1String("device") ? QStringList{"--device", "tonolad_no_such_pcm"} : QStringList{};
        ProgramRun run;
        QVERIFY2(run.Start(settings, arguments), qPrintable(run.program.errorString()));
        QProcess& program = run.program;

        if (box == QLatin1String("device")) {
            QTest::qWait(1500); // the device refused: the box is up, no sound
        } else {
            // Start-up ran to its end: the sound flows, and the box of a bad
            // line comes after the last step.
            QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size() >= kCaptureBytes
                                          || program.state() == QProcess::NotRunning,
                                      "no sound within the time limit", 60000);
            QTest::qWait(500);
        }
        QCOMPARE(program.state(), QProcess::Running);
        if (box == QLatin1String("save")) {
            // A directory in the way: the save on closing fails, "File access denied."
            QVERIFY(QFile::remove(run.SettingsPath()));
            QVERIFY(QDir().mkdir(run.SettingsPath()));
        }

        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        const bool finished = program.waitForFinished(3000);
        const qint64 took = clock.elapsed();
        const QByteArray output = program.readAll();
        QVERIFY2(finished, output.constData());
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("ended %1 ms after the signal").arg(took)));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        if (box == QLatin1String("save")) {
            QCOMPARE(program.exitCode(), 1);
            QVERIFY2(output.contains("File access denied."), output.constData());
            QVERIFY(QFileInfo(run.SettingsPath()).isDir());
        } else {
            QCOMPARE(program.exitCode(), 0);
            const QByteArray written = ReadFile(run.SettingsPath());
            QCOMPARE(written.count("\r\n"), 18);
            QVERIFY(!written.contains("not a settings line"));
        }
    }

    // A second signal ends the program at once, whatever the first one set
    // going: killed by it, and nothing written.
    void aSecondSignalEndsItAtOnce()
    {
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");
        ProgramRun run;
        QVERIFY2(run.Start(kSettings), qPrintable(run.program.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size() >= kCaptureBytes
                                      || run.program.state() == QProcess::NotRunning,
                                  "no sound within the time limit", 60000);
        QCOMPARE(run.program.state(), QProcess::Running);
        const auto pid = static_cast<pid_t>(run.program.processId());
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGINT);
        QVERIFY(run.program.waitForFinished(1000));
        QCOMPARE(run.program.exitStatus(), QProcess::CrashExit);
        QVERIFY(ReadFile(run.SettingsPath()).contains("not a settings line"));
    }

    // The format kept for the device in tonolad.conf plays from the program's
    // first buffer: 32-bit floats at 96 kHz, channel 1's 1000 Hz sine at 50 %
    // a period of 96 frames, none of it 16-bit bytes read as floats.
    void theDevicesKeptFormatPlaysFromTheStart()
    {
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");
        ProgramRun run;
        QVERIFY(QDir().mkpath(run.FilePath(QStringLiteral("config/tonolad"))));
        QVERIFY(WriteFile(run.FilePath(QStringLiteral("config/tonolad/tonolad.conf")),
                          "[stream_format]\ndefault=f32 96000\n"));
        QVERIFY2(run.Start(kSettings), qPrintable(run.program.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size() >= kCaptureBytes
                                      || run.program.state() == QProcess::NotRunning,
                                  "no sound within the time limit", 60000);
        QCOMPARE(run.program.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size(), qint64(kCaptureBytes), 30000);
        const QByteArray sound = ReadFile(run.CapturePath());
        ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
        QVERIFY(run.program.waitForFinished(60000));
        QCOMPARE(run.program.exitCode(), 0);

        const qsizetype frames = sound.size() / 8;
        float loudest = 0.0f;
        int crossings = 0;
        float before = 0.0f;
        for (qsizetype i = 0; i < frames; ++i) {
            float left = 0.0f, right = 0.0f;
            std::memcpy(&left, sound.constData() + 8 * i, 4);
            std::memcpy(&right, sound.constData() + 8 * i + 4, 4);
            QVERIFY2(std::isfinite(left) && std::fabs(left) <= 1.0f && std::isfinite(right) && std::fabs(right) <= 1.0f,
                     qPrintable(QString::number(i)));
            loudest = std::max(loudest, std::fabs(left));
            if (i > 0 && (before < 0.0f) != (left < 0.0f))
                ++crossings;
            before = left;
        }
        QVERIFY2(std::fabs(loudest - 0.5f) < 0.001f, qPrintable(QString::number(loudest)));
        // Two crossings a period: 8192 frames hold 85.3 periods at 96 kHz.
        QVERIFY2(std::abs(crossings - 2 * frames / 96) <= 2, qPrintable(QString::number(crossings)));
    }

    // Started as the menu entry starts it, the window keeps its settings in the
    // user's configuration folder, made (for the user alone) by the first
    // close; the next start reads them from there. The start folder, which on a
    // desktop is the home folder, gets no tonolad.dat.
    void userSettingsLiveInTheConfigFolder()
    {
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");
        ProgramRun run;
        const QStringList arguments{QStringLiteral("--user-settings")};
        const auto startAndClose = [&] {
            QVERIFY2(run.Start(QByteArray(), arguments), qPrintable(run.program.errorString()));
            QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(run.CapturePath()).size() >= kCaptureBytes
                                          || run.program.state() == QProcess::NotRunning,
                                      "no sound within the time limit", 60000);
            QCOMPARE(run.program.state(), QProcess::Running);
            ::kill(static_cast<pid_t>(run.program.processId()), SIGTERM);
            QVERIFY(run.program.waitForFinished(60000));
            QCOMPARE(run.program.exitCode(), 0);
            QVERIFY(QFile::remove(run.CapturePath()));
        };

        QVERIFY(!QFileInfo::exists(QFileInfo(run.UserSettingsPath()).path()));
        startAndClose();
        if (QTest::currentTestFailed())
            return;
        const QByteArray first = ReadFile(run.UserSettingsPath());
        QCOMPARE(first.count("\r\n"), 18);
        QVERIFY2(first.startsWith("1000\r\n50\r\n1\r\n"), first.constData()); // the built-in settings
        QVERIFY(!QFileInfo::exists(run.SettingsPath()));
        for (const QString& folder : {QFileInfo(run.UserSettingsPath()).path(), QFileInfo(run.UserSettingsPath()).path()
                                                                                   .section(QLatin1Char('/'), 0, -2)})
            QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                        QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                     QFile::Permissions());

        // The next start reads what is there now and writes it back.
        QVERIFY(WriteFile(run.UserSettingsPath(), QByteArray(kSettings).replace("1000\r\n", "1234\r\n")));
        startAndClose();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ReadFile(run.UserSettingsPath()).startsWith("1234\r\n50\r\n"), ReadFile(run.UserSettingsPath()).constData());
        QVERIFY(!QFileInfo::exists(run.SettingsPath()));
    }
};

QTEST_GUILESS_MAIN(StartCloseTest)
#include "app_start_close_test.moc"
