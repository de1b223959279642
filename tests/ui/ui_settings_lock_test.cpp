// A window on a settings file another window holds: told in a box at start,
// naming the file and the holder, and the file left to the holder at close
// whatever this window changed; once the file is free a window writes it at
// close as always.
#include <unistd.h>

#include "settings/settings_lock.h"
#include "support/window_harness.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

class SettingsLockWindowTest : public QObject {
    Q_OBJECT
private slots:
    void windowOnAHeldFileLeavesItAtClose()
    {
        WindowHarness h;
        const QString path = h.Path("tonolad.dat");
        h.WriteSettings(ExampleSettings() << "not a settings line");
        const QByteArray before = ReadAll(path);
        {
            const SettingsLock other(path.toStdString()); // as another window's
            QCOMPARE(other.state(), SettingsLock::State::Held);
            TForm1& f = h.Create();
            const Boxes told{{"message", QStringLiteral("Файл настроек %1 уже открыт в другом окне Тонолада (процесс %2).\n"
                                                        "Это окно не запишет его при закрытии: в файле останется то, что сохранит то окно.")
                                             .arg(QDir::cleanPath(path))
                                             .arg(::getpid())}};
            QCOMPARE(h.boxes, told);
            f.Edit1->setText("1234");
            f.Edit4->setText("not a number"); // would keep a window that saves from closing
            QVERIFY(f.close());
            QCOMPARE(ReadAll(path), before);
            h.form.reset();
        }

        h.boxes.clear();
        TForm1& g = h.Create();
        QVERIFY(h.boxes.isEmpty());
        g.Edit1->setText("1234");
        QVERIFY(g.close());
        QVERIFY(ReadAll(path).startsWith("1234\r\n50\r\n"));
    }

private:
    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QTEST_MAIN(SettingsLockWindowTest)
#include "ui_settings_lock_test.moc"
