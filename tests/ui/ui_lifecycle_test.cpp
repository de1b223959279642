// The generator's start, stop and restart as the main window drives them.
#include <QElapsedTimer>

#include "engine/sweep.h"
#include "support/window_harness.h"
#include "ui/device_stopped.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void startUpCreatesOneWorker()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        h.Create();
        QVERIFY(h.boxes.isEmpty());
        QVERIFY(GeneratorRunning());
        QVERIFY(h.backend->WaitUntil([](const auto& c) { return c.opens == 1; }));
        QVERIFY(h.WaitForQueued(2));
        const auto counts = h.backend->Snapshot();
        QCOMPARE(counts.probes, 1);
        QCOMPARE(counts.opens, 1);
        QCOMPARE(counts.openNow, 1);
        QVERIFY(Block().Ready);
        // What plays is what the controls say: 1000 Hz left, 440 Hz right.
        const std::vector<uint8_t> buffer = h.backend->Queued().front();
        QVERIFY(qAbs(ChannelFrequency(buffer, 0) - 1000.0) < 1.0);
        QVERIFY(qAbs(ChannelFrequency(buffer, 1) - 440.0) < 1.0);
    }

    void failingProbeShowsTheDeviceErrorOnceAndStartsNoWorker()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        h.backend->SetFailProbe(true);
        h.backend->SetOpenFault(platform::DeviceFault::NoServer);
        TForm1& f = h.Create();
        // The device, why in plain words, what to do, ALSA's words last.
        QCOMPARE(h.boxes.size(), 1);
        QCOMPARE(h.boxes.front().first, QStringLiteral("message"));
        const QStringList lines = h.boxes.front().second.split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Ошибка аудиоустройства"));
        QCOMPARE(lines[1], QStringLiteral("Устройство: default"));
        QCOMPARE(lines[2], QStringLiteral("Причина: звуковой сервер не отвечает: он не запущен или перезапускается."));
        QVERIFY(lines[3].contains(QStringLiteral("Запустите звуковой сервер")));
        QVERIFY(lines[3].contains(QStringLiteral("«Устройство вывода»")));
        QCOMPARE(lines[4], QStringLiteral("(ALSA: probe refused on command)"));
        QVERIFY(!GeneratorRunning());
        QCOMPARE(h.backend->Snapshot().opens, 0);
        // Start-up went on: the window works, the frequency up-downs stand on the
        // derived values.
        QVERIFY(Block().Ready);
        QCOMPARE(f.UpDown2->position(), 1000);

        // The restart button tries again once the device is back.
        h.backend->SetFailProbe(false);
        f.SpeedButton4Click();
        QVERIFY(GeneratorRunning());
        QCOMPARE(h.boxes.size(), 1);
    }

    // The sweep button while nothing plays asks the device again, as the
    // restart button would, rather than show a sweep nobody hears: refused,
    // the box says so again and the sweep stays off; once the device plays,
    // the sweep starts on it.
    void sweepStartedWhileNothingPlaysAsksTheDeviceAgain()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        h.backend->SetFailProbe(true);
        TForm1& f = h.Create();
        QCOMPARE(h.boxes.size(), 1);

        f.SpeedButton17Click();
        QCOMPARE(h.boxes.size(), 2);
        QVERIFY(h.boxes.back().second.startsWith(QStringLiteral("Ошибка аудиоустройства\n")));
        QVERIFY(!Block().SweepOn);
        QVERIFY(f.Edit4->isEnabled());
        QCOMPARE(h.backend->Snapshot().probes, 2);

        h.backend->SetFailProbe(false);
        f.SpeedButton17Click();
        QCOMPARE(h.boxes.size(), 2);
        QVERIFY(GeneratorRunning());
        QVERIFY(Block().SweepOn);
        QVERIFY(!f.Edit4->isEnabled());
        QVERIFY(h.WaitForQueued(2));
        // From the first buffer on the sweep plays: its start value, 20 Hz
        // (a step of 0.01 of it rounds to nothing), channel 2 silent.
        for (const std::vector<uint8_t>& buffer : h.backend->Queued()) {
            QVERIFY(qAbs(ChannelFrequency(buffer, 0) - 20.0) < 1.0);
            QVERIFY(ChannelSilent(buffer, 1));
        }
        QCOMPARE(h.backend->Snapshot().probes, 3);
    }

    // A phase left that is no integer (an entry ended with Esc) fails the
    // application of the controls at a restart: shown, and no worker starts.
    void derivationErrorAtARestartShowsTheErrorAndStartsNoWorker()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY(GeneratorRunning());
        f.Edit3->setText("abc");
        f.SpeedButton4Click();
        QCOMPARE(h.boxes, (Boxes{{"error", "'abc' is not a valid integer value."}}));
        QVERIFY(!GeneratorRunning());
        QCOMPARE(h.backend->Snapshot().probes, 2);
    }

    // A device that stops while it plays (its sound server gone) puts up no
    // box: the title says the sound is away while the generator waits for
    // it, and that it is back once it plays again, for a few seconds; the
    // controls keep their values.
    void deviceLostWhilePlayingIsToldInTheTitleUntilItIsBack()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY(h.WaitForQueued(2));
        QCOMPARE(f.windowTitle(), QStringLiteral("Тонолад"));
        h.backend->SetOpenFault(platform::DeviceFault::NoServer);
        h.backend->SetFailOpen(true);
        h.backend->SetFailWait(true);
        QTRY_COMPARE(f.windowTitle(), SoundAwayTitle());
        QTest::qWait(700); // an ask for the device or two
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(f.windowTitle(), SoundAwayTitle());

        h.backend->SetFailWait(false);
        h.backend->SetFailOpen(false);
        QVERIFY(h.backend->WaitUntil([](const auto& c) { return c.opens == 2 && c.waiting == 1; }));
        QCOMPARE(f.windowTitle(), SoundAwayTitle()); // open, but nothing has played yet
        h.backend->Complete(1);
        QTRY_COMPARE(f.windowTitle(), SoundBackTitle());
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(f.Edit1->text(), QStringLiteral("1000"));
        QCOMPARE(Block().Freq1, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(), QStringLiteral("Тонолад"), kSoundBackTitleMs + 2000);
    }

    // A device that comes back refusing for good (a name ALSA no longer
    // knows) is told once, in the error box, the title plain again, and the
    // restart button plays again once it can.
    void deviceThatComesBackRefusingForGoodIsToldOnceInABox()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY(h.WaitForQueued(2));
        h.backend->SetOpenFault(platform::DeviceFault::UnknownName);
        h.backend->SetFailOpen(true);
        h.backend->SetFailWait(true);
        QTRY_COMPARE(h.boxes.size(), 1);
        QCOMPARE(h.boxes.front(),
                 (QPair<QString, QString>{"error", ErrorBoxText(DeviceStoppedText(QStringLiteral("open refused on command")))}));
        QVERIFY(h.boxes.front().second.contains(QStringLiteral("Аудиоустройство перестало воспроизводить звук")));
        QCOMPARE(f.windowTitle(), QStringLiteral("Тонолад"));
        QCOMPARE(h.backend->Snapshot().devices, 0); // the run has ended
        QTest::qWait(700);
        QCOMPARE(h.boxes.size(), 1);
        QCOMPARE(h.backend->Snapshot().openAttempts, 2); // not asked for again

        h.backend->SetFailWait(false);
        h.backend->SetFailOpen(false);
        const size_t queued = h.QueuedCount();
        f.SpeedButton4Click();
        QVERIFY(h.WaitForQueued(queued + 2));
        QCOMPARE(h.backend->Snapshot().openNow, 1); // the restarted run plays on
        QTest::qWait(50);
        QCOMPARE(h.boxes.size(), 1);
    }

    void restartButtonReplacesTheWorkerAfterItsPause()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY(h.WaitForQueued(2));
        QElapsedTimer timer;
        timer.start();
        f.SpeedButton4Click();
        QVERIFY(timer.elapsed() >= 1000);
        QVERIFY(GeneratorRunning());
        QVERIFY(h.backend->WaitUntil([](const auto& c) { return c.opens == 2 && c.closes == 1; }));
        QCOMPARE(h.backend->Snapshot().maxOpenAtOnce, 1);
        QVERIFY(h.boxes.isEmpty());
    }

    // Destroying the window stops the worker and closes the device, whether or
    // not the window was closed first.
    void destroyingTheWindowStopsTheWorker()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        h.Create();
        QVERIFY(h.WaitForQueued(2));
        h.form.reset();
        QVERIFY(!GeneratorRunning());
        const auto counts = h.backend->Snapshot();
        QCOMPARE(counts.openNow, 0);
        QCOMPARE(counts.closes, 1);
    }

    // The worker keeps posting progress while the window closes; the stop must
    // never wait on the window thread. Repeated to give a deadlock its chance.
    void closingWhileSweepingReturnsEveryTime()
    {
        for (int round = 0; round < 25; ++round) {
            WindowHarness h;
            h.WriteSettings(ExampleSettings());
            TForm1& f = h.Create();
            h.backend->SetFastMode(true);
            f.Edit4->setText("100");
            f.Edit5->setText("1000");
            f.Edit6->setText("0.5");
            f.SpeedButton17Click();
            QVERIFY(Block().SweepOn);
            // Let some steps through, without handling their progress yet.
            const size_t queued = h.QueuedCount();
            QVERIFY(h.WaitForQueued(queued + 20 + static_cast<size_t>(round)));
            QVERIFY(f.close());
            QVERIFY(!GeneratorRunning());
            QCOMPARE(h.backend->Snapshot().openNow, 0);
            QCoreApplication::processEvents(); // the posted updates land or are dropped
            QVERIFY(h.boxes.isEmpty());
        }
    }
};

QTEST_MAIN(LifecycleTest)
#include "ui_lifecycle_test.moc"
