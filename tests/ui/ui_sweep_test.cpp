// The sweep as the window drives it and the worker plays it.
#include "engine/number_texts.h"
#include "support/window_harness.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

void SetSweepFields(TForm1& f, const QString& start, const QString& end, const QString& step)
{
    f.Edit4->setText(start);
    f.Edit5->setText(end);
    f.Edit6->setText(step);
}

QList<int> BarValues(const QSignalSpy& spy)
{
    QList<int> values;
    for (const QList<QVariant>& call : spy)
        values.append(call.at(0).toInt());
    return values;
}

} // namespace

class SweepTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        h_ = std::make_unique<WindowHarness>();
        h_->WriteSettings(ExampleSettings());
        h_->Create();
        QVERIFY(h_->boxes.isEmpty());
        // The worker has queued its first two buffers and waits for the device.
        QVERIFY(h_->WaitForQueued(2));
    }
    void cleanup() { h_.reset(); }

    // 100 -> 1000 Hz, growing by half per buffer: what the worker synthesises
    // after each completed buffer, and what the bar shows.
    void frequencySweepPlaysAndShowsItsSteps()
    {
        TForm1& f = *h_->form;
        SetSweepFields(f, "100", "1000", "0.5");
        QSignalSpy bar(f.ProgressBar1, &QProgressBar::valueChanged);
        emit f.SpeedButton17->clicked();

        QVERIFY(Block().SweepOn);
        QCOMPARE(Block().Freq1, 100);
        QCOMPARE(Block().OutWave2, 0);
        QVERIFY(!f.Edit4->isEnabled());
        QVERIFY(!f.Edit5->isEnabled());
        QVERIFY(!f.Edit6->isEnabled());
        QCOMPARE(f.SpeedButton17->hint(), QString("Остановить"));
        QCOMPARE(f.ProgressBar1->position(), 0); // the bar moves at the first step

        const QList<int> heard{150, 225, 337, 505, 757, 100, 150, 225};
        for (int expected : heard) {
            const std::vector<uint8_t> buffer = h_->NextBuffer();
            QVERIFY(!buffer.empty());
            QVERIFY2(qAbs(ChannelFrequency(buffer, 0) - expected) < 1.0,
                     qPrintable(QString("heard %1, expected %2").arg(ChannelFrequency(buffer, 0)).arg(expected)));
            QVERIFY(ChannelSilent(buffer, 1));
        }
        QTRY_COMPARE(BarValues(bar), (QList<int>{6, 14, 26, 45, 73, 100, 6, 14}));

        // One more step whose progress is still on its way when the sweep stops:
        // it must not show up on the stopped bar.
        QVERIFY(qAbs(ChannelFrequency(h_->NextBuffer(), 0) - 337.0) < 1.0);

        // Stop: fields open again, the bar at 0, channel 1 back on its entered
        // frequency and channel 2 sounding again.
        emit f.SpeedButton17->clicked();
        QVERIFY(!Block().SweepOn);
        QVERIFY(f.Edit4->isEnabled() && f.Edit5->isEnabled() && f.Edit6->isEnabled());
        QCOMPARE(f.SpeedButton17->hint(), QString("Запустить"));
        QCOMPARE(f.ProgressBar1->position(), 0);
        QCOMPARE(Block().Freq1, 1000);
        QCOMPARE(Block().OutWave2, 3);
        const std::vector<uint8_t> after = h_->NextBuffer();
        QVERIFY(qAbs(ChannelFrequency(after, 0) - 1000.0) < 1.0);
        QVERIFY(qAbs(ChannelFrequency(after, 1) - 440.0) < 1.0);
        QCoreApplication::processEvents();
        QCOMPARE(f.ProgressBar1->position(), 0);
    }

    // 10 % -> 90 %, 1 % per buffer: the start sets 3277, each step adds 328.
    void amplitudeSweepStartsAtItsStartValue()
    {
        TForm1& f = *h_->form;
        emit f.SpeedButton18->clicked(); // to the amplitude kind
        QVERIFY(Block().AmpSweep);
        SetSweepFields(f, "10", "90", "1");
        emit f.SpeedButton17->clicked();
        QCOMPARE(Block().Amp1, 3277);
        QCOMPARE(Block().SweepAmpTo, 90.0);
        const std::vector<uint8_t> first = h_->NextBuffer();
        QCOMPARE(Block().Amp1, 3605);
        QVERIFY(qAbs(PeakOf(first, 0) - 3605) <= 1);
        QVERIFY(ChannelSilent(first, 1));
        QTRY_COMPARE(f.ProgressBar1->position(), 1);
    }

    // A start field that is no integer: the sweep is on, the fields before it
    // are taken and closed, it and the ones after stay; channel 1 keeps its
    // value and channel 2 still sounds.
    void badStartFieldLeavesTheStateOfTheFailure()
    {
        TForm1& f = *h_->form;
        SetSweepFields(f, "300", "abc", "0.25");
        emit f.SpeedButton17->clicked();
        QCOMPARE(h_->boxes, (Boxes{{"error", "'abc' is not a valid integer value."}}));
        const ParameterBlock b = Block();
        QVERIFY(b.SweepOn);
        QCOMPARE(f.SpeedButton17->hint(), QString("Остановить"));
        QVERIFY(!f.Edit4->isEnabled());
        QVERIFY(f.Edit5->isEnabled());
        QVERIFY(f.Edit6->isEnabled());
        QCOMPARE(b.SweepFreqFrom, 300);
        QCOMPARE(b.SweepFreqTo, 20000);
        QCOMPARE(b.SweepFreqStep, 0.01);
        QCOMPARE(b.Freq1, 1000);
        QCOMPARE(b.OutWave2, 3);

        // A stop after it works as usual.
        emit f.SpeedButton17->clicked();
        QVERIFY(!Block().SweepOn);
        QVERIFY(f.Edit4->isEnabled());
    }

    // Switching the kind twice gives the values back, a step with more than two
    // decimals rounded to two in its field.
    void kindSwitchedTwiceGivesTheValuesBack()
    {
        TForm1& f = *h_->form;
        SetSweepFields(f, "20", "20000", "0.123");
        emit f.SpeedButton18->clicked();
        QVERIFY(Block().AmpSweep);
        QCOMPARE(Block().SweepFreqStep, 0.123);
        QCOMPARE(f.Label9->caption(), QString("%"));
        QCOMPARE(f.Label10->caption(), QString("%"));
        QCOMPARE(f.Label12->caption(), QString("%"));
        QCOMPARE(f.SpeedButton18->caption(), QString("A<"));
        QCOMPARE(f.Edit4->text(), QString(" 0.00"));
        QCOMPARE(f.Edit5->text(), QString("100.00"));
        QCOMPARE(f.Edit6->text(), QString(" 1.00"));

        f.Edit5->setText("12.345");
        emit f.SpeedButton18->clicked();
        QVERIFY(!Block().AmpSweep);
        QCOMPARE(Block().SweepAmpTo, 12.345);
        QCOMPARE(f.Label9->caption(), QString("Гц"));
        QCOMPARE(f.Label12->caption(), QString("Окт"));
        QCOMPARE(f.SpeedButton18->caption(), QString("f<"));
        QCOMPARE(f.Edit4->text(), QString("20"));
        QCOMPARE(f.Edit5->text(), QString("20000"));
        QCOMPARE(f.Edit6->text(), QString(" 0.12"));

        emit f.SpeedButton18->clicked();
        QCOMPARE(f.Edit5->text(), QString("12.35"));
        QVERIFY(h_->boxes.isEmpty());
    }

    // Switching the kind stops a running sweep; a bad field stops the switch
    // before anything changes but the values read before it.
    void kindSwitchStopsTheSweepOrFailsEarly()
    {
        TForm1& f = *h_->form;
        SetSweepFields(f, "100", "1000", "0.5");
        emit f.SpeedButton17->clicked();
        emit f.SpeedButton18->clicked();
        QVERIFY(!Block().SweepOn);
        QVERIFY(Block().AmpSweep);
        QVERIFY(f.Edit4->isEnabled());
        QCOMPARE(f.SpeedButton17->hint(), QString("Запустить"));
        QCOMPARE(Block().OutWave2, 3);

        emit f.SpeedButton18->clicked(); // back to the frequency kind
        f.Edit4->setText("250");
        f.Edit5->setText("1k");
        emit f.SpeedButton18->clicked();
        QCOMPARE(h_->boxes, (Boxes{{"error", "'1k' is not a valid integer value."}}));
        QVERIFY(!Block().AmpSweep);
        QCOMPARE(Block().SweepFreqFrom, 250);
        QCOMPARE(f.Edit5->text(), QString("1k"));
        QCOMPARE(f.SpeedButton18->caption(), QString("f<"));
    }

    // While the sweep runs, an application of the controls hides channel 2's
    // and the phase panels, locks the mode button and lets channel 2 sound.
    void applyingTheControlsDuringTheSweep()
    {
        TForm1& f = *h_->form;
        SetSweepFields(f, "100", "20000", "0.5");
        emit f.SpeedButton17->clicked();
        QVERIFY(f.SpeedButton21->isEnabled()); // the start itself applies nothing
        emit f.SpeedButton8->clicked();
        QVERIFY(f.Panel5->isHidden() && f.Panel6->isHidden() && f.Panel7->isHidden() && f.Panel9->isHidden());
        QVERIFY(!f.SpeedButton21->isEnabled());
        const ParameterBlock b = Block();
        QCOMPARE(b.OutWave1, 3);
        QCOMPARE(b.OutWave2, 3);
        QCOMPARE(b.Freq1, 1000);
        QVERIFY(b.SweepOn);
        // The sweep goes on from the entered frequency.
        const std::vector<uint8_t> next = h_->NextBuffer();
        QCOMPARE(Block().Freq1, 1500);
        QVERIFY(!ChannelSilent(next, 1));

        emit f.SpeedButton17->clicked();
        QVERIFY(!f.Panel5->isHidden());
        QVERIFY(f.SpeedButton21->isEnabled());
    }

    // The glyphs come from the current directory, else from the program.
    void glyphsFollowTheState()
    {
        TForm1& f = *h_->form;
        QImage stop(5, 4, QImage::Format_RGB32);
        stop.fill(Qt::red);
        QVERIFY(stop.save(h_->Path("stop.bmp"), "BMP"));
        SetSweepFields(f, "100", "1000", "0.5");
        emit f.SpeedButton17->clicked();
        QCOMPARE(f.SpeedButton17->glyph().size(), QSize(5, 4));
        emit f.SpeedButton17->clicked();
        QCOMPARE(f.SpeedButton17->glyph().size(), QImage(":/pictures/pusk.bmp").size());
        QVERIFY(h_->boxes.isEmpty());
    }

private:
    std::unique_ptr<WindowHarness> h_;
};

QTEST_MAIN(SweepTest)
#include "ui_sweep_test.moc"
