// A tonolad.conf that cannot be read whole is told in the window in a box
// naming the file and the copy kept of it, once start-up is through, even
// when nothing had read the file before (what the box says, and the copy,
// are tests/userfiles' own).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/window_harness.h"

using namespace tonolad;

class ConfFileReportsTest : public QObject {
    Q_OBJECT
private slots:
    void windowShowsTheBox()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString folder = config.filePath(QStringLiteral("tonolad"));
        const QString file = folder + QStringLiteral("/tonolad.conf");
        QVERIFY(QDir().mkpath(folder));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.write("[sound]\ndevice=pulse\nnoequals\n") > 0);
        }
        QStringList boxes;
        {
            ui::testing::WindowHarness h;
            h.Create();
            for (const auto& [kind, text] : h.boxes)
                boxes.append(text);
        }
        const QStringList copies =
            QDir(folder).entryList({QStringLiteral("tonolad.conf.unreadable-*")}, QDir::Files, QDir::Name);
        QCOMPARE(copies.size(), 1);
        const QStringList told = boxes.filter(file);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first(), QStringLiteral("Файл %1 не читается целиком (строка 3: нет «ключ=значение»).\n"
                                              "Файл в прежнем виде сохранён как %1.unreadable-%2, а в нём оставлено то, что удалось прочитать.")
                                   .arg(file, copies.first().mid(QStringLiteral("tonolad.conf.unreadable-").size())));
    }
};

QTEST_MAIN(ConfFileReportsTest)
#include "ui_conf_file_reports_test.moc"
