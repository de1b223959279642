// cmake --install puts the program, its help page, pictures, desktop entry,
// metainfo, icons and manual page under the chosen prefix; the installed
// command finds its window module there, and the window its help page and
// pictures (after those of the folder it starts in, before its built-in
// copies), wherever the prefix is.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "support/child_process.h"
#include "support/virtual_display.h"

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
    // Installs into a fresh prefix once, for every test here.
    void initTestCase()
    {
        if (!QFileInfo(BuildDir() + QStringLiteral("/run/tonolad")).isExecutable())
            return;
        QVERIFY(prefix_.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), BuildDir(), QStringLiteral("--prefix"), prefix_.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
        installed_ = true;
    }

    void installsUnderThePrefix()
    {
        if (!installed_)
            QSKIP("the program is not built");
        const QDir root(prefix_.path());
        const QFileInfo program(root.filePath(QStringLiteral("bin/tonolad")));
        QVERIFY(program.isFile() && program.isExecutable());
        for (const char* file : {"share/tonolad/help/tonola.htm", "share/tonolad/pictures/regim1.bmp",
                                 "share/tonolad/pictures/regim2.bmp", "share/tonolad/pictures/pusk.bmp",
                                 "share/tonolad/pictures/stop.bmp",
                                 "share/icons/hicolor/scalable/apps/org.tonolad.tonolad.svg"})
            QVERIFY2(QFileInfo(root.filePath(QString::fromLatin1(file))).size() > 0, file);
        // The icon in every size a menu, a dock or a HiDPI screen asks for,
        // each drawn at its size.
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            const QString path = root.filePath(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/org.tonolad.tonolad.png").arg(size));
            const QImage icon(path);
            QVERIFY2(icon.size() == QSize(size, size), qPrintable(path));
            QVERIFY2(icon.hasAlphaChannel() && qAlpha(icon.pixel(0, 0)) == 0, "no transparent corner");
        }

        // The installed help page is the one the program carries built in.
        QFile installedPage(root.filePath(QStringLiteral("share/tonolad/help/tonola.htm")));
        QFile sourcePage(QStringLiteral(TONOLAD_SOURCE_DIR "/help/tonola.htm"));
        QVERIFY(installedPage.open(QIODevice::ReadOnly) && sourcePage.open(QIODevice::ReadOnly));
        QCOMPARE(installedPage.readAll(), sourcePage.readAll());

        // Asked for the window, the installed command loads the installed
        // window module into itself (the program's library folder, found from
        // the command's own place).
        QString windowModule;
        for (QDirIterator it(root.path(), {QStringLiteral("tonolad-window.so")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            windowModule = it.next();
        QVERIFY2(QFileInfo(windowModule).dir().dirName() == QStringLiteral("tonolad") &&
                     QFileInfo(windowModule).dir().path().startsWith(root.filePath(QStringLiteral("lib"))),
                 qPrintable(windowModule));
        QTemporaryDir work;
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(work.path());
        window.start(program.filePath(), {});
        QVERIFY(window.waitForStarted(10000));
        const QString maps = QStringLiteral("/proc/%1/maps").arg(window.processId());
        const auto mapped = [&] {
            QFile file(maps);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(windowModule));
        };
        const bool loaded = QTest::qWaitFor(mapped, 10000);
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(window.processId())).symLinkTarget();
        window.kill();
        window.waitForFinished(10000);
        QVERIFY2(loaded, "the window module was not loaded");
        QCOMPARE(exe, program.canonicalFilePath());

        // The manual page carries the version the program tells.
        QProcess version;
        version.start(program.filePath(), {QStringLiteral("--version")});
        QVERIFY(version.waitForFinished(30000));
        const QByteArray programVersion = version.readAllStandardOutput().split('\n').first(); // "tonolad 3.4.0"
        QVERIFY(programVersion.startsWith("tonolad "));
        QFile manual(root.filePath(QStringLiteral("share/man/man1/tonolad.1")));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QByteArray title = manual.readLine();
        QVERIFY2(title.startsWith(".TH TONOLAD 1 ") && title.contains("\"" + programVersion + "\""), title.constData());
        QVERIFY(manual.readAll().contains(".SH OPTIONS"));

        // The menu entry, its icon, the metainfo and the window's class share
        // the application id.
        const QMap<QString, QString> entry =
            DesktopEntry(root.filePath(QStringLiteral("share/applications/org.tonolad.tonolad.desktop")));
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Тонолад"));
        // Started from the menu, the settings live in the user's configuration
        // folder, not in whatever folder the desktop starts programs in.
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tonolad --user-settings"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("org.tonolad.tonolad"));
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QStringLiteral("org.tonolad.tonolad"));
        QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("AudioVideo;Audio;"));
        QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
        QVERIFY(!entry.contains(QStringLiteral("Path")));

        QFile metainfo(root.filePath(QStringLiteral("share/metainfo/org.tonolad.tonolad.metainfo.xml")));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        QMap<QString, QString> texts; // element name -> the first text it holds
        QStringList releases;          // their versions, the newest first
        QString element;
        for (QXmlStreamReader xml(&metainfo); !xml.atEnd();) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                element = xml.name().toString();
            if (token == QXmlStreamReader::StartElement && element == QLatin1String("release"))
                releases << xml.attributes().value(QStringLiteral("version")).toString();
            else if (token == QXmlStreamReader::Characters && !xml.isWhitespace() && !texts.contains(element))
                texts.insert(element, xml.text().toString());
        }
        QCOMPARE(texts.value(QStringLiteral("id")), QStringLiteral("org.tonolad.tonolad"));
        QCOMPARE(texts.value(QStringLiteral("launchable")), QStringLiteral("org.tonolad.tonolad.desktop"));
        QCOMPARE(texts.value(QStringLiteral("binary")), QStringLiteral("tonolad"));
        QCOMPARE(texts.value(QStringLiteral("project_license")), QStringLiteral("GPL-3.0-or-later"));
        // Its newest release is the program's version, and the earlier ones
        // follow it.
        QVERIFY2(releases.size() >= 2, qPrintable(releases.join(QLatin1Char(' '))));
        QCOMPARE("tonolad " + releases.first().toUtf8(), programVersion);
    }

    // The window takes its help page and button pictures from the folder it
    // starts in, else from the installed data folder found from its own place
    // (here a prefix of a temporary folder: a prefix moved elsewhere), else
    // its built-in copies. F1 shows the page, the mode button loads a picture.
    void windowFindsItsFiles_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the start folder's own copies") << QStringLiteral("start folder");
        QTest::newRow("the installed copies") << QStringLiteral("installed");
        // Last: it removes the installed copies.
        QTest::newRow("the built-in copies") << QStringLiteral("built in");
    }

    void windowFindsItsFiles()
    {
        using namespace tonolad::servers;
        QFETCH(QString, where);
        if (!installed_)
            QSKIP("the program is not installed");
        const QDir root(prefix_.path());
        QTemporaryDir work;
        if (where == QLatin1String("start folder")) {
            QVERIFY(QDir(work.path()).mkpath(QStringLiteral("help")));
            QVERIFY(QFile::copy(QStringLiteral(TONOLAD_SOURCE_DIR "/help/tonola.htm"),
                                work.filePath(QStringLiteral("help/tonola.htm"))));
            QVERIFY(QFile::copy(QStringLiteral(TONOLAD_SOURCE_DIR "/assets/regim2.bmp"),
                                work.filePath(QStringLiteral("regim2.bmp"))));
        }
        if (where == QLatin1String("built in"))
            QVERIFY(QDir(root.filePath(QStringLiteral("share/tonolad"))).removeRecursively());
        const QString page = where == QLatin1String("start folder") ? work.filePath(QStringLiteral("help/tonola.htm"))
                             : where == QLatin1String("installed")
                                 ? root.filePath(QStringLiteral("share/tonolad/help/tonola.htm"))
                                 : QStringLiteral(":/help/tonola.htm");
        const QString picture = where == QLatin1String("start folder") ? work.filePath(QStringLiteral("regim2.bmp"))
                                : where == QLatin1String("installed")
                                    ? root.filePath(QStringLiteral("share/tonolad/pictures/regim2.bmp"))
                                    : QStringLiteral(":/pictures/regim2.bmp");

        VirtualDisplay display;
        QVERIFY2(display.Start(), display.Error().c_str());
        SpawnOptions options;
        options.argv = {root.filePath(QStringLiteral("bin/tonolad")).toStdString(), "--device", "null"};
        options.env = display.With(CurrentEnvironment());
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toStdString());
        SetVariable(options.env, "QT_LOGGING_RULES", "tonolad.files.info=true");
        options.workDir = work.path().toStdString();
        const QString log = work.filePath(QStringLiteral("program.log"));
        options.stderrPath = log.toStdString();
        ChildProcess program(options);
        const std::string window = display.WindowOf(program.Pid());
        QVERIFY2(!window.empty(), "the window did not appear");

        const auto logged = [&](const QString& line) {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(line.toUtf8());
        };
        QVERIFY(display.Xdotool({"key", "--window", window, "F1"}).exitCode == 0);
        QTRY_VERIFY2(logged(QStringLiteral("tonolad.files: help page: ") + page), qPrintable(page));
        // The mode button (SpeedButton21): linked mode and its picture.
        QVERIFY(display.Xdotool({"mousemove", "--window", window, "81", "32", "click", "1"}).exitCode == 0);
        QTRY_VERIFY2(logged(QStringLiteral("tonolad.files: picture: ") + picture), qPrintable(picture));
        program.Stop();
    }

private:
    QTemporaryDir prefix_;
    bool installed_ = false;
};

QTEST_GUILESS_MAIN(InstallTest)
#include "app_install_test.moc"
