// The installed package: apt-get installs it with what it depends on; the
// installed program, started from an empty folder, exports the reference
// stream exactly, its window shows the installed help page (not the built-in
// copy) and, started as the menu entry says, keeps its settings under
// ~/.config; apt-get purge then leaves nothing of it behind.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include <filesystem>

#include "engine/number_texts.h"
#include "support/child_process.h"
#include "support/reference_stream.h"
#include "support/virtual_display.h"
#include "synth/wave_codes.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tonolad::servers::ChildProcess;
using tonolad::servers::CurrentEnvironment;
using tonolad::servers::Environment;
using tonolad::servers::SetVariable;
using tonolad::servers::RemoveVariable;
using tonolad::servers::SpawnOptions;
using tonolad::servers::VirtualDisplay;

namespace {

const QString kProgram = QStringLiteral("/usr/bin/tonolad");
const QString kDesktopEntry = QStringLiteral("/usr/share/applications/org.tonolad.tonolad.desktop");

// The window's module, in the program's folder of the architecture's library
// directory (/usr/lib/x86_64-linux-gnu/tonolad on this machine); empty when
// there is none.
QString WindowModule()
{
    for (const QString& triplet : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString module = QStringLiteral("/usr/lib/%1/tonolad/tonolad-window.so").arg(triplet);
        if (QFileInfo(module).isFile())
            return module;
    }
    return {};
}

struct Run {
    int status = -1;
    QByteArray output;
};

// A command as root: directly when this is root, else through sudo without a password.
Run AsRoot(QStringList command, int timeoutMs = 600000)
{
    if (::geteuid() != 0)
        command.prepend(QStringLiteral("-n")), command.prepend(QStringLiteral("sudo"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    process.setProcessEnvironment(env);
    const QString program = command.takeFirst();
    process.start(program, command);
    Run run;
    if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.output = process.readAll();
    return run;
}

// The paths under the folders a package writes to whose names speak of it.
QSet<QString> OurPaths()
{
    QSet<QString> paths;
    for (const char* top : {"/usr", "/etc", "/var/lib/dpkg/info"}) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                break;
            const std::string path = it->path().string();
            if (path.find("tonolad") != std::string::npos)
                paths.insert(QString::fromStdString(path));
        }
    }
    return paths;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class PackageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        package_ = QString::fromLocal8Bit(qgetenv("TONOLAD_PACKAGE"));
        if (package_.isEmpty())
            QSKIP("TONOLAD_PACKAGE names no package: scripts/test.sh's package step builds one");
        QVERIFY2(QFile::exists(package_), qPrintable(package_));
        QVERIFY2(AsRoot({QStringLiteral("dpkg-query"), QStringLiteral("-W"), QStringLiteral("tonolad")}).status != 0,
                 "tonolad is installed already: purge it first");
        before_ = OurPaths();
        const Run install = AsRoot({QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("-y"),
                                    QStringLiteral("-q"), QFileInfo(package_).absoluteFilePath()});
        QVERIFY2(install.status == 0, install.output.constData());
        installed_ = true;
    }

    void cleanupTestCase()
    {
        // Whatever went wrong above, the machine is left without the package.
        if (installed_)
            AsRoot({QStringLiteral("apt-get"), QStringLiteral("purge"), QStringLiteral("-y"), QStringLiteral("-q"),
                    QStringLiteral("tonolad")});
    }

    void installedWithItsDependencies()
    {
        const Run fields = AsRoot({QStringLiteral("dpkg-query"), QStringLiteral("-W"), QStringLiteral("-f"),
                                   QStringLiteral("${Depends}\n${Recommends}\n"), QStringLiteral("tonolad")});
        QCOMPARE(fields.status, 0);
        const QList<QByteArray> lines = fields.output.split('\n');
        QVERIFY(lines.size() >= 2);
        // Worked out from the programs' libraries.
        for (const char* library : {"libasound2", "libqt6core6", "libqt6widgets6", "libc6", "libstdc++6"})
            QVERIFY2(lines[0].contains(library), lines[0].constData());
        // The servers' client libraries are opened at run time, so no shared
        // library names them.
        for (const char* recommended :
             {"qt6-translations-l10n", "pavucontrol | alsa-utils", "qt6-wayland", "libpulse0", "libpipewire-0.3-0"})
            QVERIFY2(lines[1].contains(recommended), lines[1].constData());
        for (const QString& file :
             {kProgram, WindowModule(), kDesktopEntry,
              QStringLiteral("/usr/share/metainfo/org.tonolad.tonolad.metainfo.xml"),
              QStringLiteral("/usr/share/icons/hicolor/scalable/apps/org.tonolad.tonolad.svg"),
              QStringLiteral("/usr/share/icons/hicolor/256x256/apps/org.tonolad.tonolad.png"),
              QStringLiteral("/usr/share/tonolad/help/tonola.htm"), QStringLiteral("/usr/share/man/man1/tonolad.1.gz"),
              QStringLiteral("/usr/share/doc/tonolad/copyright")})
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    }

    // The installed program's export is the stream a start plays, sample for
    // sample: here the built-in settings (an empty folder has no tonolad.dat)
    // and the same with the command line's changes.
    void exportFromAnEmptyFolderIsExact_data()
    {
        using tonolad::testing::Voice;
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("wave1");
        QTest::addColumn<int>("freq1");
        QTest::addColumn<int>("amp1");
        QTest::addColumn<int>("wave2");
        QTest::addColumn<int>("freq2");
        QTest::addColumn<int>("amp2");
        // Channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 % triangle.
        QTest::newRow("the built-in settings") << QStringList{} << 1 << 1000 << 50 << 3 << 440 << 25;
        QTest::newRow("changed on the command line")
            << QStringList{QStringLiteral("--wave1"), QStringLiteral("ramp-up"), QStringLiteral("--freq1"),
                           QStringLiteral("12345"), QStringLiteral("--amp1"), QStringLiteral("100"),
                           QStringLiteral("--wave2"), QStringLiteral("square"), QStringLiteral("--freq2"),
                           QStringLiteral("1"), QStringLiteral("--amp2"), QStringLiteral("7")}
            << int(tonolad::WaveRisingRamp) << 12345 << 100 << int(tonolad::WaveSquare) << 1 << 7;
    }

    void exportFromAnEmptyFolderIsExact()
    {
        QFETCH(QStringList, changes);
        QFETCH(int, wave1);
        QFETCH(int, freq1);
        QFETCH(int, amp1);
        QFETCH(int, wave2);
        QFETCH(int, freq2);
        QFETCH(int, amp2);
        QTemporaryDir work;
        QProcess program;
        program.setWorkingDirectory(work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), work.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        constexpr int kSeconds = 3;
        program.start(kProgram, QStringList{QStringLiteral("--export"), QStringLiteral("out.wav"),
                                            QStringLiteral("--seconds"), QString::number(kSeconds)} +
                                    changes);
        QVERIFY(program.waitForFinished(60000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());

        const QByteArray wav = ReadAll(work.filePath(QStringLiteral("out.wav")));
        constexpr int64_t kFrames = int64_t(kSeconds) * 48000;
        QCOMPARE(wav.size(), qsizetype(44 + kFrames * 4));
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");

        // The reference: the synthesis alone, buffer after buffer.
        const tonolad::testing::Voice voice{wave1, freq1, tonolad::PercentToRaw(amp1),
                                            wave2, freq2, tonolad::PercentToRaw(amp2)};
        tonolad::testing::StreamSynth synth(65536, 48000, 0.0, 0.0);
        QByteArray expected;
        while (expected.size() < kFrames * 4) {
            const std::vector<uint8_t> buffer = synth.Next(voice);
            expected.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
        }
        expected.truncate(qsizetype(kFrames * 4));
        const QByteArray data = wav.mid(44);
        for (qsizetype at = 0; at < data.size(); at += 4)
            if (data.mid(at, 4) != expected.mid(at, 4))
                QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(at / 4)));
        // Nothing else was written: the export never writes the settings.
        QCOMPARE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("out.wav")});
    }

    // The window, started from a terminal in an empty folder and as the menu
    // entry starts it: F1 shows the installed page (the built-in copy would
    // be ":/help/tonola.htm"); the settings go to the start folder, or with
    // the menu entry's command to ~/.config/tonolad, made by the first close.
    void windowUsesTheInstalledFiles_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("from a terminal") << false;
        QTest::newRow("from the menu") << true;
    }

    void windowUsesTheInstalledFiles()
    {
        QFETCH(bool, fromMenu);
        QTemporaryDir home;
        const QString start = home.filePath(QStringLiteral("start"));
        QVERIFY(QDir().mkpath(start));

        QStringList command{kProgram};
        if (fromMenu) {
            QString exec;
            for (const QByteArray& line : ReadAll(kDesktopEntry).split('\n'))
                if (line.startsWith("Exec="))
                    exec = QString::fromUtf8(line.mid(5));
            command = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QVERIFY2(!command.isEmpty() && command.first() == QLatin1String("tonolad"), qPrintable(exec));
        }
        command << QStringLiteral("--device") << QStringLiteral("null");

        VirtualDisplay display;
        QVERIFY2(display.Start(), display.Error().c_str());
        SpawnOptions options;
        for (const QString& word : command)
            options.argv.push_back(word.toStdString());
        options.env = display.With(CurrentEnvironment());
        SetVariable(options.env, "HOME", home.path().toStdString());
        RemoveVariable(options.env, "XDG_CONFIG_HOME");
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "PATH", "/usr/bin:/bin");
        SetVariable(options.env, "QT_LOGGING_RULES", "tonolad.files.info=true");
        options.workDir = start.toStdString();
        const QString log = home.filePath(QStringLiteral("program.log"));
        options.stderrPath = log.toStdString();
        ChildProcess program(options);
        const std::string window = display.WindowOf(program.Pid());
        QVERIFY2(!window.empty(), ReadAll(log).constData());

        QVERIFY(display.Xdotool({"key", "--window", window, "F1"}).exitCode == 0);
        QTRY_VERIFY2(ReadAll(log).contains("tonolad.files: help page: "), ReadAll(log).constData());
        QVERIFY2(ReadAll(log).contains("tonolad.files: help page: /usr/share/tonolad/help/tonola.htm\n"),
                 ReadAll(log).constData());

        // Closed the ordinary way: the settings are saved.
        const int status = program.Stop(10000ms);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, ReadAll(log).constData());
        const QString config = home.filePath(QStringLiteral(".config/tonolad/tonolad.dat"));
        const QString local = start + QStringLiteral("/tonolad.dat");
        QCOMPARE(ReadAll(fromMenu ? config : local).count("\r\n"), 18);
        QVERIFY(!QFile::exists(fromMenu ? local : config));
    }

    // Last: the purge, and nothing of the package left.
    void purgeLeavesNothingBehind()
    {
        const Run list = AsRoot({QStringLiteral("dpkg"), QStringLiteral("-L"), QStringLiteral("tonolad")});
        QCOMPARE(list.status, 0);
        const Run purge = AsRoot({QStringLiteral("apt-get"), QStringLiteral("purge"), QStringLiteral("-y"),
                                  QStringLiteral("-q"), QStringLiteral("tonolad")});
        QVERIFY2(purge.status == 0, purge.output.constData());
        installed_ = false;
        QVERIFY(AsRoot({QStringLiteral("dpkg-query"), QStringLiteral("-W"), QStringLiteral("tonolad")}).status != 0);

        // Every file it had is gone (its folders may be shared: /usr/bin...).
        for (const QByteArray& line : list.output.split('\n')) {
            const QString path = QString::fromUtf8(line);
            if (!path.startsWith(QLatin1Char('/')) || QFileInfo(path).isDir())
                continue;
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path + QStringLiteral(" is still there")));
        }
        // And nothing named after it that was not there before.
        const QSet<QString> after = OurPaths();
        QStringList left = (after - before_).values();
        left.sort();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    }

private:
    QString package_;
    QSet<QString> before_;
    bool installed_ = false;
};

QTEST_GUILESS_MAIN(PackageTest)
#include "package_installed_test.moc"
