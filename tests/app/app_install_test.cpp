// cmake --install puts the program, its help page, pictures, desktop entry,
// icon and manual page under the chosen prefix; the installed command finds
// its window program there.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// This test lives in <build>/tests/app.
QString BuildDir()
{
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).canonicalPath();
}

QMap<QString, QString> DesktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.value(0) != QLatin1String("[Desktop Entry]"))
        return keys;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void installsUnderThePrefix()
    {
        if (!QFileInfo(BuildDir() + QStringLiteral("/run/tonolad")).isExecutable())
            QSKIP("the program is not built");
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());

        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), BuildDir(), QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());

        const QDir root(prefix.path());
        const QFileInfo program(root.filePath(QStringLiteral("bin/tonolad")));
        QVERIFY(program.isFile() && program.isExecutable());
        for (const char* file : {"share/tonolad/help/tonola.htm", "share/tonolad/pictures/regim1.bmp",
                                 "share/tonolad/pictures/regim2.bmp", "share/tonolad/pictures/pusk.bmp",
                                 "share/tonolad/pictures/stop.bmp", "share/icons/hicolor/16x16/apps/tonolad.png"})
            QVERIFY2(QFileInfo(root.filePath(QString::fromLatin1(file))).size() > 0, file);

        // The installed help page is the one the program carries built in.
        QFile installedPage(root.filePath(QStringLiteral("share/tonolad/help/tonola.htm")));
        QFile sourcePage(QStringLiteral(TONOLAD_SOURCE_DIR "/help/tonola.htm"));
        QVERIFY(installedPage.open(QIODevice::ReadOnly) && sourcePage.open(QIODevice::ReadOnly));
        QCOMPARE(installedPage.readAll(), sourcePage.readAll());

        // Asked for the window, the installed command becomes the installed
        // window program (the same process).
        const QString windowProgram = root.filePath(QStringLiteral("libexec/tonolad/tonolad-window"));
        QVERIFY(QFileInfo(windowProgram).isExecutable());
        QTemporaryDir work;
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(work.path());
        window.start(program.filePath(), {});
        QVERIFY(window.waitForStarted(10000));
        const QString exe = QStringLiteral("/proc/%1/exe").arg(window.processId());
        const bool became = QTest::qWaitFor([&] { return QFileInfo(exe).symLinkTarget() == windowProgram; }, 10000);
        const QString seen = QFileInfo(exe).symLinkTarget();
        window.kill();
        window.waitForFinished(10000);
        QVERIFY2(became, qPrintable(QStringLiteral("the command runs %1").arg(seen)));

        // The manual page carries the version the program tells.
        QProcess version;
        version.start(program.filePath(), {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(30000));
        const QByteArray programVersion = version.readAllStandardOutput().split('\n').first(); // "tonolad 3.3"
        QVERIFY(programVersion.startsWith("tonolad "));
        QFile manual(root.filePath(QStringLiteral("share/man/man1/tonolad.1")));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QByteArray title = manual.readLine();
        QVERIFY2(title.startsWith(".TH TONOLAD 1 ") && title.contains("\"" + programVersion + "\""), title.constData());
        QVERIFY(manual.readAll().contains(".SH OPTIONS"));

        const QMap<QString, QString> entry = DesktopEntry(root.filePath(QStringLiteral("share/applications/tonolad.desktop")));
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Тонолад"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tonolad"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("tonolad"));
        QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("AudioVideo;Audio;"));
        QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
        // No working directory of its own: the settings live where the desktop starts it.
        QVERIFY(!entry.contains(QStringLiteral("Path")));
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "app_install_test.moc"
