// Applying the controls: panels, the mode button, indicator bars and the
// derived block, over the modes, channel switches and waveforms.
#include <array>

#include "engine/errors.h"
#include "engine/number_texts.h"
#include "support/window_harness.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

std::array<Bar*, 5> Channel1Bars(TForm1& f) { return {f.Shape1, f.Shape2, f.Shape3, f.Shape4, f.Shape5}; }
std::array<Bar*, 5> Channel2Bars(TForm1& f) { return {f.Shape6, f.Shape7, f.Shape8, f.Shape9, f.Shape10}; }

// The code whose bar is lit, 0 for none; -1 when more than one is.
int LitBar(const std::array<Bar*, 5>& bars)
{
    int lit = 0;
    for (int k = 1; k <= 5; ++k) {
        if (!bars[k - 1]->isHidden())
            lit = lit == 0 ? k : -1;
    }
    return lit;
}

void SetMode(bool linked, bool sweepOn, int wave1, int wave2)
{
    Params().Locked([&](ParameterBlock& b) {
        b.Linked = linked;
        b.SweepOn = sweepOn;
        b.Wave1 = wave1;
        b.Wave2 = wave2;
    });
}

} // namespace

class ApplyControlsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        harness_ = std::make_unique<WindowHarness>();
        harness_->WriteSettings(ExampleSettings());
        harness_->Create();
        QVERIFY(harness_->boxes.isEmpty());
    }
    void cleanup() { harness_.reset(); }

    void statesTable_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("sweepOn");
        QTest::addColumn<bool>("channel1");
        QTest::addColumn<bool>("channel2");
        QTest::addColumn<int>("wave1");
        QTest::addColumn<int>("wave2");
        int row = 0;
        for (bool linked : {false, true})
            for (bool sweepOn : {false, true})
                for (bool channel1 : {false, true})
                    for (bool channel2 : {false, true}) {
                        const int wave1 = 1 + row % 5;
                        const int wave2 = 1 + (row * 3 + 2) % 5;
                        QTest::addRow("%s%s ch1 %s ch2 %s waves %d/%d", linked ? "linked" : "independent",
                                      sweepOn ? " sweeping" : "", channel1 ? "on" : "off", channel2 ? "on" : "off",
                                      wave1, wave2)
                            << linked << sweepOn << channel1 << channel2 << wave1 << wave2;
                        ++row;
                    }
    }
    void statesTable()
    {
        QFETCH(bool, linked);
        QFETCH(bool, sweepOn);
        QFETCH(bool, channel1);
        QFETCH(bool, channel2);
        QFETCH(int, wave1);
        QFETCH(int, wave2);
        TForm1& f = *harness_->form;
        f.Edit1->setText("1000");
        f.Edit2->setText("440");
        f.Edit3->setText("90");
        f.UpDown4->setPosition(50);
        f.UpDown6->setPosition(25);
        SetMode(linked, sweepOn, wave1, wave2);
        f.CheckBox2->setChecked(channel1); // each switch applies the controls itself
        f.CheckBox1->setChecked(channel2);
        f.ApplyControls();

        const bool channel2Panels = !linked && !sweepOn;
        QCOMPARE(f.Panel5->isHidden(), !channel2Panels);
        QCOMPARE(f.Panel6->isHidden(), !channel2Panels);
        QCOMPARE(f.Panel7->isHidden(), !channel2Panels);
        QCOMPARE(f.Panel9->isHidden(), !(linked && !sweepOn));
        QCOMPARE(f.SpeedButton21->isEnabled(), !sweepOn);

        // Channel 1 always sounds in linked mode: its box is switched back on.
        QCOMPARE(f.CheckBox2->isChecked(), channel1 || linked);
        const int outWave1 = channel1 || linked ? wave1 : 0;
        const int outWave2 = channel2 ? (linked ? wave1 : wave2) : 0;
        const ParameterBlock b = Block();
        QCOMPARE(b.OutWave1, outWave1);
        QCOMPARE(b.OutWave2, outWave2);
        QCOMPARE(LitBar(Channel1Bars(f)), outWave1);
        QCOMPARE(LitBar(Channel2Bars(f)), outWave2);

        QCOMPARE(b.Freq1, 1000);
        QCOMPARE(b.BaseFreq1, 1000);
        QCOMPARE(b.Amp1, 16384);
        QCOMPARE(b.Freq2, linked && channel2 ? 1000 : 440);
        QCOMPARE(b.Amp2, linked && channel2 ? 16384 : PercentToRaw(25));
        QCOMPARE(b.Time1, 0.0);
        // 90 degrees behind at 1000 Hz: three quarters of a period ahead.
        QCOMPARE(b.Time2, linked ? 0.00075 : 0.0);
    }

    // Unchecking channel 1 in linked mode is undone at once: the box's own
    // handler applies the controls once more from inside the first run, and both
    // runs end with the same values.
    void linkedModeSwitchesChannel1BackOnReentrantly()
    {
        TForm1& f = *harness_->form;
        f.SpeedButton21Click();
        QVERIFY(Block().Linked);
        QVERIFY(f.CheckBox2->isChecked());

        // Unchecked without running its handler, as if the box had been switched
        // off while the window was in independent mode.
        f.CheckBox2->blockSignals(true);
        f.CheckBox2->setChecked(false);
        f.CheckBox2->blockSignals(false);

        const uint64_t epochBefore = Block().TimeEpoch;
        QSignalSpy boxClicks(f.CheckBox2, &CheckBox::stateClicked);
        f.ApplyControls();
        QCOMPARE(boxClicks.count(), 1);
        QVERIFY(f.CheckBox2->isChecked());
        // Two derivations: the inner run from the box's handler and the outer one.
        QCOMPARE(Block().TimeEpoch, epochBefore + 2);
        const ParameterBlock b = Block();
        QCOMPARE(b.OutWave1, 1);
        QCOMPARE(b.OutWave2, 1);
        QCOMPARE(b.Freq2, 1000);
        QCOMPARE(b.Time2, 0.00075);
        QCOMPARE(LitBar(Channel1Bars(f)), 1);
        QVERIFY(harness_->boxes.isEmpty());

        // Unchecking it by hand is undone the same way.
        f.CheckBox2->setChecked(false);
        QVERIFY(f.CheckBox2->isChecked());
        QCOMPARE(Block().OutWave1, 1);
    }

    // A phase that is no integer: the panels and the button follow the mode, the
    // bars keep their former state, and the caller gets the error.
    void derivationErrorLeavesTheBarsAndReachesTheCaller()
    {
        TForm1& f = *harness_->form;
        QCOMPARE(LitBar(Channel1Bars(f)), 1);
        f.Edit3->setText("abc");
        SetMode(true, false, 4, 3);
        bool raised = false;
        try {
            f.ApplyControls();
        } catch (const Error& e) {
            raised = true;
            QCOMPARE(QString(e.what()), QString("'abc' is not a valid integer value"));
        }
        QVERIFY(raised);
        QVERIFY(f.Panel5->isHidden());
        QVERIFY(!f.Panel9->isHidden());
        QCOMPARE(LitBar(Channel1Bars(f)), 1);
        QCOMPARE(Block().OutWave1, 4); // set before the phase was read
    }

    // Through a handler the same error is shown once in the error box, also
    // when it arises in the nested run that switching CheckBox2 on starts.
    void nestedDerivationErrorIsShownOnce()
    {
        TForm1& f = *harness_->form;
        f.SpeedButton21Click();
        f.Edit3->setText("9x");
        f.CheckBox2->blockSignals(true);
        f.CheckBox2->setChecked(false);
        f.CheckBox2->blockSignals(false);
        harness_->boxes.clear();
        f.SpeedButton9Click();
        QCOMPARE(harness_->boxes, (Boxes{{"error", "'9x' is not a valid integer value."}}));
        QVERIFY(f.CheckBox2->isChecked());
        QCOMPARE(Block().Wave1, 4);
    }

    // Linked mode with channel 1 at 0 Hz cannot place channel 2's phase.
    void linkedModeAtZeroHertzShowsTheDivisionError()
    {
        TForm1& f = *harness_->form;
        f.Edit1->setText("abc");
        f.SpeedButton21Click();
        QCOMPARE(harness_->boxes, (Boxes{{"error", "Floating point division by zero."}}));
        QVERIFY(Block().Linked);
        QVERIFY(!f.Panel9->isHidden());
    }

private:
    std::unique_ptr<WindowHarness> harness_;
};

QTEST_MAIN(ApplyControlsTest)
#include "ui_apply_controls_test.moc"
