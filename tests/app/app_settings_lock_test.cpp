// Two windows of the program on one settings file: the second is told at
// start that another window holds the file, and leaves it to that one. A lock
// left by a process that was killed is taken over; a folder that cannot be
// written still shows another's lock and never claims one that is not there.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include "support/built_program.h"

namespace {

using tonolad::app::testing::ProgramPath;
using tonolad::app::testing::ReadFile;
using tonolad::app::testing::WriteFile;

// The example file with a 19th line no save writes back: a save shows.
const QByteArray kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\nnot a settings line\r\n";

const QString kInUse = QStringLiteral("is in use by another window of the program");

// A window of the program, offscreen, on a null sound device.
class Window {
public:
    Window(const QString& dir, const QStringList& arguments, const QStringList& wrapper = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LANG", "C.UTF-8");
        env.insert("ALSA_CONFIG_PATH", dir + "/asound.conf");
        env.insert("XDG_CONFIG_HOME", dir + "/config");
        env.insert("XDG_RUNTIME_DIR", dir + "/runtime");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        if (wrapper.isEmpty()) {
            process.start(ProgramPath(), arguments);
        } else {
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{ProgramPath()} + arguments);
        }
    }
    ~Window()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // What it has said on standard error so far.
    QString Said()
    {
        said_ += QString::fromUtf8(process.readAllStandardError());
        return said_;
    }
    bool Says(const QString& text, int ms)
    {
        return QTest::qWaitFor([&] { return Said().contains(text); }, ms);
    }
    // SIGTERM and its end; true when it ended with status 0.
    bool Close()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    qint64 Pid() const { return process.processId(); }

    QProcess process;

private:
    QString said_;
};

} // namespace

class SettingsLockTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!QFileInfo(ProgramPath()).isExecutable())
            QSKIP("the program is not built");
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(Path("runtime")) && QDir().mkpath(Path("lab")));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(WriteFile(Path("asound.conf"), "pcm.!default { type null }\n"));
    }

    // However the file is named, the second window on it is told, naming the
    // file and the holder; a window on another file is not. The first one
    // writes the file at its close.
    void secondWindowIsTold_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QString>("file"); // relative to the test's folder
        QTest::addColumn<QString>("named"); // as the second window names it
        QTest::newRow("./tonolad.dat") << QStringList{} << QStringList{} << "tonolad.dat" << "tonolad.dat";
        QTest::newRow("--settings, and a link to it") << QStringList{"--settings", "lab/bench.dat"}
                                                       << QStringList{"--settings", "alias.dat"} << "lab/bench.dat" << "alias.dat";
        // Its folder does not exist until the first save.
        QTest::newRow("--user-settings") << QStringList{"--user-settings"} << QStringList{"--user-settings"}
                                         << "config/tonolad/tonolad.dat" << "config/tonolad/tonolad.dat";
    }

    void secondWindowIsTold()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, file);
        QFETCH(QString, named);
        if (!file.startsWith("config"))
            QVERIFY(WriteFile(Path(file), kSettings));
        if (named != file)
            QVERIFY(QFile::link(Path(file), Path(named)));

        Window a(dir_->path(), first);
        QVERIFY(a.process.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([&] { return Locked(a.Pid()); }, 10000), qPrintable(a.Said()));
        Window other(dir_->path(), {"--settings", "lab/other.dat"});
        Window b(dir_->path(), second);
        const QString line = QStringLiteral("tonolad: %1 %2 (process %3); this window will not write it when it closes\n")
                                 .arg(Path(named), kInUse)
                                 .arg(a.Pid());
        QVERIFY2(b.Says(line, 10000), qPrintable(b.Said()));
        QVERIFY(QTest::qWaitFor([&] { return Locked(other.Pid()); }, 10000));
        QVERIFY2(!other.Said().contains(kInUse) && !a.Said().contains(kInUse), qPrintable(other.Said()));
        QVERIFY(a.Close());
        QVERIFY(QFileInfo::exists(Path(file)));
        QVERIFY(!ReadFile(Path(file)).contains("not a settings line"));
    }

    // A window killed leaves its lock file, with its pid, behind: the next
    // window takes it over without a word and writes the file at its close.
    void lockOfAKilledWindowIsTakenOver()
    {
        QVERIFY(WriteFile(Path("tonolad.dat"), kSettings));
        {
            Window a(dir_->path(), {});
            QVERIFY(a.process.waitForStarted(10000));
            QVERIFY(QTest::qWaitFor([&] { return Locked(a.Pid()); }, 10000));
            a.process.kill();
            QVERIFY(a.process.waitForFinished(10000));
        }
        QVERIFY(QFileInfo::exists(Path("tonolad.dat.lock")));
        Window c(dir_->path(), {});
        QVERIFY2(QTest::qWaitFor([&] { return Locked(c.Pid()); }, 10000), qPrintable(c.Said()));
        QVERIFY2(!c.Said().contains(kInUse), qPrintable(c.Said()));
        QVERIFY(c.Close());
        QVERIFY(!ReadFile(Path("tonolad.dat")).contains("not a settings line"));
        QVERIFY(!QFileInfo::exists(Path("tonolad.dat.lock")));
    }

    // A window on a folder that cannot be written (a read-only bind mount in
    // a mount namespace of its own) cannot make a lock file: it still sees
    // the lock of a window that holds the file, and claims none that is not.
    void folderThatCannotBeWritten()
    {
        QVERIFY(WriteFile(Path("lab/bench.dat"), kSettings));
        const QString folder = Path("lab");
        const QStringList readOnly{"unshare", "-m", "sh", "-c",
                                   "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", folder};
        QProcess probe;
        probe.start(readOnly.first(), readOnly.mid(1) + QStringList{"true"});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("no mount namespace here");
        const QStringList arguments{"--settings", "lab/bench.dat"};

        {
            Window alone(dir_->path(), arguments, readOnly);
            QVERIFY(alone.process.waitForStarted(10000));
            // Up and running (its sound device opened) with nothing said of a lock.
            QVERIFY(!alone.Says(kInUse, 3000));
            QCOMPARE(alone.process.state(), QProcess::Running);
            QVERIFY(!QFileInfo::exists(Path("lab/bench.dat.lock")));
        }

        Window a(dir_->path(), arguments);
        QVERIFY(QTest::qWaitFor([&] { return ReadFile(Path("lab/bench.dat.lock")) == QByteArray::number(a.Pid()) + "\n"; }, 10000));
        Window b(dir_->path(), arguments, readOnly);
        QVERIFY2(b.Says(QStringLiteral("tonolad: %1 %2 (process %3)").arg(Path("lab/bench.dat"), kInUse).arg(a.Pid()), 10000),
                 qPrintable(b.Said()));
    }

private:
    QString Path(const QString& name) const { return dir_->filePath(name); }

    // Whether some lock file of the test's holds pid: beside the settings
    // file, or in the runtime folder while its folder is missing.
    bool Locked(qint64 pid) const
    {
        for (const QString& folder : {Path(""), Path("lab"), Path("runtime")})
            for (const QString& name : QDir(folder).entryList({"*.lock"}, QDir::Files))
                if (ReadFile(folder + "/" + name) == QByteArray::number(pid) + "\n")
                    return true;
        return false;
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(SettingsLockTest)
#include "app_settings_lock_test.moc"
