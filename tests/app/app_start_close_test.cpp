// The program as a whole: started in a directory of its own with a settings
// file and a sound device that goes nowhere, it plays, and a termination signal
// closes it the ordinary way (settings written, clean exit).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on. The line after the 18th is not part of the settings: a
// file written by the program does not have it.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\nnot a settings line\r\n";

constexpr int kCaptureBytes = 65536;

// The program is built into <build>/run; this test into <build>/tests/app.
QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../run/tonolad"));
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    }

    void playsAndClosesOnSignal()
    {
        QFETCH(int, signalNumber);
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built (see programWasBuilt)");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath(QStringLiteral("tonolad.dat"));
        const QString capture = dir.filePath(QStringLiteral("capture.raw"));
        const QString config = dir.filePath(QStringLiteral("asound.conf"));
        QVERIFY(WriteFile(settings, kSettings));
        // "default" is a file plugin over the null PCM. Its output goes to a
        // command that keeps the first buffer's worth and throws the rest away,
        // so the program can play as fast as it likes without filling the disk.
        const QString sink = QStringLiteral("| head -c %1 > '%2'; cat > /dev/null").arg(kCaptureBytes).arg(capture);
        QVERIFY(WriteFile(config, QStringLiteral("pcm.!default {\n"
                                                 "  type file\n"
                                                 "  slave.pcm { type null }\n"
                                                 "  file \"%1\"\n"
                                                 "  format \"raw\"\n"
                                                 "}\n")
                                      .arg(sink)
                                      .toUtf8()));

        QProcess program;
        program.setProgram(ProgramPath());
        program.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), config);
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start();
        QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));

        // Started up: the window was created, the settings read and the sound flows.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(capture).size() >= kCaptureBytes
                                      || program.state() == QProcess::NotRunning,
                                  "no sound within the time limit", 60000);
        QCOMPARE(program.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(capture).size(), qint64(kCaptureBytes), 30000);
        const QByteArray sound = ReadFile(capture);
        QVERIFY2(sound.count('\0') < sound.size(), "the sound is all silence");

        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        const bool finished = program.waitForFinished(60000);
        if (!finished) {
            program.kill();
            program.waitForFinished(10000);
        }
        const QByteArray output = program.readAll();
        QVERIFY2(finished, output.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        // Closing wrote the settings again: the 18 lines, nothing after them.
        const QByteArray written = ReadFile(settings);
        QCOMPARE(written.count("\r\n"), 18);
        QVERIFY(written.startsWith("1000\r\n50\r\n1\r\n90\r\n"));
        QVERIFY(!written.contains("not a settings line"));
    }
};

QTEST_GUILESS_MAIN(StartCloseTest)
#include "app_start_close_test.moc"
