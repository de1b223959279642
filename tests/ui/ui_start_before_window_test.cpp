// The window program starts the generator on the settings file before it
// builds the window. What plays, what the window shows and which boxes it
// shows must be what the window's own start gives; the device is opened
// once; the running worker's progress and stop reach the window built later.
#include <QApplication>
#include <QSignalSpy>

#include <algorithm>

#include "support/window_harness.h"
#include "ui/device_stopped.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

// What a window shows after its start-up, for comparing two start-ups.
QStringList Shown(const TForm1& f)
{
    return {f.Edit1->text(),       f.Edit2->text(),          f.Edit3->text(),
            f.Label4->caption(),   f.Label8->caption(),      f.Label5->caption(),
            f.Edit4->text(),       f.Edit5->text(),          f.Edit6->text(),
            QString::number(f.CheckBox1->isChecked()),       QString::number(f.CheckBox2->isChecked()),
            QString::number(f.UpDown2->position()),          QString::number(f.UpDown4->position()),
            QString::number(f.Shape1->isVisible()),          QString::number(f.Shape8->isVisible())};
}

QStringList ExampleWithLine(int number, const QString& text)
{
    QStringList lines = ExampleSettings();
    lines[number - 1] = text;
    return lines;
}

struct StartUp {
    Boxes boxes;
    QStringList shown;
    bool running = false;
    std::vector<uint8_t> firstBuffer;
    platform::TestSoundBackend::Counts counts;
};

StartUp Run(const QStringList& settings, bool deviceRefuses, bool startFirst)
{
    StartUp result;
    WindowHarness h;
    h.WriteSettings(settings);
    h.backend->SetFailOpen(deviceRefuses);
    TForm1& f = startFirst ? h.CreateAfterStart() : h.Create();
    // Each run has a folder of its own, which the settings file's messages name.
    result.boxes = h.boxes;
    for (auto& box : result.boxes)
        box.second.replace(QDir(h.Path("")).canonicalPath(), QStringLiteral("<folder>"));
    result.shown = Shown(f);
    result.running = GeneratorRunning();
    if (result.running && h.WaitForQueued(1))
        result.firstBuffer = h.backend->Queued().front();
    result.counts = h.backend->Snapshot();
    return result;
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
        h.CreateAfterStart([&] {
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

    // Both start-ups on the same file and device: the same boxes in the same
    // order, the same controls, the same first buffer.
    void sameAsTheWindowsOwnStart_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("deviceRefuses");
        QTest::addColumn<int>("boxes");
        QTest::newRow("example") << ExampleSettings() << false << 0;
        QTest::newRow("no settings file") << QStringList{} << false << 0;
        QTest::newRow("bad line") << ExampleWithLine(6, "abc") << false << 1;
        QTest::newRow("device refuses") << ExampleSettings() << true << 1;
        QTest::newRow("bad line, device refuses") << ExampleWithLine(6, "x") << true << 2;
    }

    void sameAsTheWindowsOwnStart()
    {
        QFETCH(QStringList, settings);
        QFETCH(bool, deviceRefuses);
        QFETCH(int, boxes);
        const StartUp own = Run(settings, deviceRefuses, false);
        const StartUp first = Run(settings, deviceRefuses, true);
        QCOMPARE(own.boxes.size(), boxes);
        QCOMPARE(first.boxes, own.boxes);
        QCOMPARE(first.shown, own.shown);
        QCOMPARE(first.running, own.running);
        QCOMPARE(first.running, !deviceRefuses);
        QVERIFY(first.firstBuffer == own.firstBuffer);
        QCOMPARE(first.counts.openAttempts, own.counts.openAttempts);
        if (deviceRefuses)
            QVERIFY(std::any_of(first.boxes.begin(), first.boxes.end(), [](const auto& box) {
                return box.second.contains(QStringLiteral("Ошибка аудиоустройства"));
            }));
        else
            QVERIFY(!first.firstBuffer.empty());
    }

    // A device lost before the window exists (its server gone) is told by
    // the window once it is there, in its title, as a loss after start-up
    // is; and so is its return.
    void deviceLostBeforeTheWindowIsToldByIt()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        bool lostBeforeWidgets = false;
        TForm1& f = h.CreateAfterStart([&] {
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
        TForm1& f = h.CreateAfterStart([&] {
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
        TForm1& f = h.CreateAfterStart();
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
