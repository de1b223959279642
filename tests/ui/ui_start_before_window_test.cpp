// The window program starts the generator on the settings file before it
// builds the window, and the window takes that start. The sound plays before
// any widget exists, on one open of the device; the window tells what that
// start met, each once and in order, and plays or not as it did; the running
// worker's progress and stop reach the window built later.
#include <QApplication>
#include <QSignalSpy>

#include "support/window_harness.h"
#include "ui/device_stopped.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

QStringList ExampleWithLine(int number, const QString& text)
{
    QStringList lines = ExampleSettings();
    lines[number - 1] = text;
    return lines;
}

} // namespace

class StartBeforeWindowTest : public QObject {
    Q_OBJECT
private slots:
    void playsBeforeAnyWidgetExistsOnOneOpen()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        bool playedBeforeWidgets = false;
        h.Create({}, [&] {
            playedBeforeWidgets = QApplication::allWidgets().isEmpty() && GeneratorRunning() && h.WaitForQueued(1);
        });
        QVERIFY(playedBeforeWidgets);
        QVERIFY(h.boxes.isEmpty());
        QVERIFY(h.WaitForQueued(2));
        const auto counts = h.backend->Snapshot();
        QCOMPARE(counts.openAttempts, 1);
        QCOMPARE(counts.opens, 1);
        QCOMPARE(counts.closes, 0);
    }

    // What the start met is told once the window is there: the device that
    // would not open as start-up reaches it, the settings file's bad line
    // (naming the file and the line) with the other errors at its end; the
    // worker plays unless the device refused, and the device is asked once
    // either way.
    void tellsWhatTheStartMetInOrder_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("deviceRefuses");
        QTest::addColumn<Boxes>("boxes"); // each box's kind, and what its text begins with
        const QString badLine = QStringLiteral("'%1' is not a valid integer value.\nФайл настроек: <folder>/tonolad.dat, строка 6");
        const QPair<QString, QString> device{"message", QStringLiteral("Ошибка аудиоустройства")};
        QTest::newRow("example") << ExampleSettings() << false << Boxes{};
        QTest::newRow("no settings file") << QStringList{} << false << Boxes{};
        QTest::newRow("bad line") << ExampleWithLine(6, "abc") << false << Boxes{{"error", badLine.arg("abc")}};
        QTest::newRow("device refuses") << ExampleSettings() << true << Boxes{device};
        QTest::newRow("bad line, device refuses") << ExampleWithLine(6, "x") << true
                                                  << Boxes{device, {"error", badLine.arg("x")}};
    }

    void tellsWhatTheStartMetInOrder()
    {
        QFETCH(QStringList, settings);
        QFETCH(bool, deviceRefuses);
        QFETCH(Boxes, boxes);
        WindowHarness h;
        if (!settings.isEmpty())
            h.WriteSettings(settings);
        h.backend->SetFailOpen(deviceRefuses);
        h.Create();
        QCOMPARE(h.boxes.size(), boxes.size());
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            QCOMPARE(h.boxes[i].first, boxes[i].first);
            const QString text = QString(h.boxes[i].second).replace(QDir(h.Path("")).canonicalPath(), "<folder>");
            QVERIFY2(text.startsWith(boxes[i].second), qPrintable(text));
        }
        QCOMPARE(GeneratorRunning(), !deviceRefuses);
        if (!deviceRefuses)
            QVERIFY(h.WaitForQueued(1));
        QCOMPARE(h.backend->Snapshot().openAttempts, 1);
    }

    // A device lost before the window exists (its server gone) is told by
    // the window once it is there, in its title, as a loss after start-up
    // is; and so is its return.
    void deviceLostBeforeTheWindowIsToldByIt()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        bool lostBeforeWidgets = false;
        TForm1& f = h.Create({}, [&] {
            h.backend->SetOpenFault(platform::DeviceFault::NoServer);
            h.backend->SetFailOpen(true);
            h.backend->SetFailWait(true);
            lostBeforeWidgets = h.backend->WaitUntil([](const auto& c) { return c.opens == 1 && c.openAttempts == 2; });
        });
        QVERIFY(lostBeforeWidgets);
        QTRY_COMPARE(f.windowTitle(), SoundAwayTitle());
        QVERIFY(h.boxes.isEmpty());

        h.backend->SetFailWait(false);
        h.backend->SetFailOpen(false);
        QVERIFY(h.backend->WaitUntil([](const auto& c) { return c.opens == 2 && c.waiting == 1; }));
        h.backend->Complete(1);
        QTRY_COMPARE(f.windowTitle(), SoundBackTitle());
        QVERIFY(h.boxes.isEmpty());
    }

    // A run that the device ends for good before the window exists is told
    // by the window, once, as a stop after start-up is.
    void deviceStopBeforeTheWindowIsToldByIt()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        bool endedBeforeWidgets = false;
        TForm1& f = h.Create({}, [&] {
            h.backend->SetOpenFault(platform::DeviceFault::UnknownName);
            h.backend->SetFailOpen(true);
            h.backend->SetFailWait(true);
            endedBeforeWidgets = h.backend->WaitUntil([](const auto& c) { return c.opens == 1 && c.devices == 0; });
        });
        QVERIFY(endedBeforeWidgets);
        QTRY_COMPARE(h.boxes.size(), 1);
        QCOMPARE(h.boxes.front(),
                 (QPair<QString, QString>{"error", ErrorBoxText(DeviceStoppedText(QStringLiteral("open refused on command")))}));
        QTest::qWait(100);
        QCOMPARE(h.boxes.size(), 1);

        // The restart button plays again, with the window's own controls.
        h.backend->SetFailWait(false);
        h.backend->SetFailOpen(false);
        f.SpeedButton4Click();
        QVERIFY(h.backend->WaitUntil([](const auto& c) { return c.opens == 2 && c.queued >= 1; }));
    }

    // The worker started before the window moves the window's sweep bar.
    void sweepOfTheEarlyWorkerMovesTheBar()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY(h.WaitForQueued(1));
        f.Edit4->setText("100");
        f.Edit5->setText("1000");
        f.Edit6->setText("0.5");
        QSignalSpy bar(f.ProgressBar1, &QProgressBar::valueChanged);
        emit f.SpeedButton17->clicked();
        for (int k = 0; k < 3; ++k)
            QVERIFY(!h.NextBuffer().empty());
        QTRY_VERIFY(bar.count() >= 3);
        QCOMPARE(bar.at(0).at(0).toInt(), 6);
        QCOMPARE(h.backend->Snapshot().opens, 1);
    }
};

QTEST_MAIN(StartBeforeWindowTest)
#include "ui_start_before_window_test.moc"
