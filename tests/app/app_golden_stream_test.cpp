// The default stream, held still: exports of a table of settings files and
// options, as the program writes them, against the SHA-256 of the very same
// exports taken before the levels and the dither were added. With none of the
// measurement options given, nothing of what plays may move by one bit; given,
// they change it as they say.
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/built_program.h"

namespace {

using tonolad::app::testing::ProgramPath;
using tonolad::app::testing::WriteFile;

// Channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 % triangle, the
// frequency sweep 20 to 20000 Hz by 1 % per buffer.
const QByteArray kExample =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\n";

// Channel 1 a 997 Hz square at 73 %, channel 2 off, linked 45 degrees in the
// file; the amplitude sweep from 10 to 90 % by 7.5 % per buffer.
const QByteArray kAmplitudeSweep =
    "997\r\n73\r\n2\r\n45\r\n0\r\n1\r\n100\r\n4\r\n1\r\n1\r\n1\r\n1\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 1.00000000000000E+0001\r\n 9.00000000000000E+0001\r\n"
    " 7.50000000000000E+0000\r\n";

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Outcome Run(const QByteArray& settings, const QStringList& arguments)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("tonolad.dat")), settings);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(ProgramPath(), arguments);
    Outcome o;
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished(10000);
        return o;
    }
    o.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    o.out = program.readAllStandardOutput();
    o.err = program.readAllStandardError();
    return o;
}

QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QStringList Export(const QStringList& changes)
{
    return QStringList{"--export", "-", "--seconds", "3"} + changes;
}

} // namespace

class GoldenStreamTest : public QObject {
    Q_OBJECT
private slots:
    void exportsAreTheOnesTakenBefore_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QByteArray>("sha256");
        const auto row = [](const char* name, const QByteArray& settings, const QStringList& changes,
                            const char* sha256) { QTest::newRow(name) << settings << changes << QByteArray(sha256); };
        row("the example as it is", kExample, {}, "8d0cd3cbb96aac46a1968f8d62a408a13e36622ed2c3681641b2a8689ba041de");
        row("the frequency sweep", kExample, {"--sweep"}, "634282cb3bb61c4e582132ec50e26ac2e515dec4dfdbf9af1557f165f8926ffb");
        row("the amplitude sweep of a square", kAmplitudeSweep, {"--sweep"}, "047408b439ac459d0d68ca3d26d82234780d849498ff1420994877196de4441f");
        row("linked a quarter period late", kExample, {"--linked", "90"}, "7a0185a7aa2950a3dda8ee2dcac21fc18b3e489f2aded0080d6b4d8513049fb3");
        row("full scale square and a quiet top ramp", kExample,
            {"--wave1", "square", "--amp1", "100", "--wave2", "ramp-up", "--freq2", "22000", "--amp2", "1"},
            "3c008f072b410d89d69949dddc8eee4a3b5f309f531a16ab28e49b4ddd81a0a7");
        row("a 1 Hz triangle and a falling ramp", kExample,
            {"--wave1", "triangle", "--freq1", "1", "--amp1", "37", "--wave2", "ramp-down", "--freq2", "21999"},
            "4a993a5b669953afc26b1fadb1b68494a60cbe607b5ffed1d9efe223e7417f52");
        row("channel 2 off, channel 1 at 0 %", kExample, {"--amp1", "0", "--off2"}, "ec3650bd450cebe9985c1d4d4b59749debe34301f9f9e889171d0e49a316c89c");
    }

    void exportsAreTheOnesTakenBefore()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, changes);
        QFETCH(QByteArray, sha256);
        const Outcome o = Run(settings, Export(changes));
        QVERIFY2(o.status == 0, o.err.constData());
        QCOMPARE(o.out.size(), 44 + 3 * 48000 * 4);
        QCOMPARE(Sha256(o.out), sha256);
    }

    // The measurement options do change the sound, and as they say: a level
    // as a percent is the amplitude option, the dither's default seed is 1.
    void measurementOptionsChangeWhatTheySay()
    {
        const auto exported = [](const QStringList& changes) {
            const Outcome o = Run(kExample, Export(changes));
            return o.status == 0 ? Sha256(o.out) : QByteArray("failed: ") + o.err;
        };
        const QByteArray plain = exported({});
        QCOMPARE(exported({"--level1", "50%"}), exported({"--amp1", "50"}));
        QVERIFY(exported({"--level1", "-6.02dBFS"}) != plain);
        const QByteArray dithered = exported({"--dither"});
        QVERIFY(dithered != plain);
        QCOMPARE(exported({"--dither", "1"}), dithered);
        QCOMPARE(exported({"--dither=1"}), dithered);
        QVERIFY(exported({"--dither", "2"}) != dithered);
    }

    // The one line of headless play says what plays in these terms.
    void headlessLineSaysTheLevelsAndTheDither()
    {
        const Outcome o = Run(kExample, {"--no-window", "--device", "null", "--seconds", "0.1", "--level1", "+4dBu",
                                         "--cal-vrms", "1.228", "--level2", "-20dBFS", "--dither", "9"});
        QVERIFY2(o.status == 0, o.err.constData());
        QCOMPARE(QString::fromUtf8(o.out),
                 QStringLiteral("Playing on ALSA device \"null\" for 0.1 s: channel 1 sine 1000 Hz +0.00 dBFS "
                                "(+4.00 dBu, 1.228 V), channel 2 triangle 440 Hz -20.00 dBFS (-16.00 dBu, 0.1228 V), "
                                "TPDF dither (seed 9)\n"));
    }
};

QTEST_GUILESS_MAIN(GoldenStreamTest)
#include "app_golden_stream_test.moc"
