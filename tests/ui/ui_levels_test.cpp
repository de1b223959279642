// The window's levels and dither: the context menu's «Уровни и калибровка…»
// and «Дизеринг TPDF», checked while they are in use; the dialog setting a
// level typed in any unit, the % field showing the nearest whole percent and
// its arrows taking the amplitude back; the calibration kept per device in
// tonolad.conf (never in tonolad.dat), typed or measured against the sine the
// dialog plays, channel 1 as it was once the calibration ends however it
// ends; a figure being typed left alone by the dialog's refresh; every field
// and button of the dialog named for a screen reader and reached by Tab.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <cmath>
#include <memory>

#include "engine/generator_lifecycle.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "support/window_harness.h"
#include "synth/reference_rules.h"
#include "ui/levels_dialog.h"
#include "userfiles/calibration.h"
#include "userfiles/remembered_device.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

QAction* MenuItem(TForm1& f, const QString& text)
{
    f.FormContextPopup(f.mapToGlobal(QPoint(5, 5)));
    for (QAction* a : f.PopupMenu1->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

LevelsDialog* OpenDialog(TForm1& f)
{
    QAction* item = MenuItem(f, QStringLiteral("Уровни и калибровка…"));
    if (item == nullptr)
        return nullptr;
    f.PopupMenu1->hide();
    item->trigger();
    return f.findChild<LevelsDialog*>();
}

// Typed as the user types, without Enter.
void TypeOnly(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

void Type(QLineEdit* field, const QString& text)
{
    TypeOnly(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the calibration may touch of channel 1, in the window and the block.
struct Channel1 {
    int32_t wave;
    bool on;
    std::optional<double> level;
    int percent;
    QString caption;
    int32_t amp;
    bool fine;
    double peak;
    bool operator==(const Channel1&) const = default;
};

Channel1 Channel1Now(TForm1& f)
{
    const ParameterBlock b = Params().Copy();
    return {b.Wave1, f.CheckBox2->isChecked(), f.level1Dbfs, f.UpDown4->position(), f.Label4->caption(),
            b.Amp1, b.Fine1, b.Peak1};
}

QString Describe(const Channel1& c)
{
    return QStringLiteral("wave %1 on %2 level %3 percent %4 caption %5 amp %6 fine %7 peak %8")
        .arg(c.wave)
        .arg(c.on)
        .arg(c.level ? QString::number(*c.level) : QStringLiteral("-"))
        .arg(c.percent)
        .arg(c.caption)
        .arg(c.amp)
        .arg(c.fine)
        .arg(c.peak, 0, 'g', 17);
}

} // namespace

class LevelsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    }
    void cleanup()
    {
        StopGenerator();
        config_.reset();
    }

    void ditherItemTurnsItOnAndShowsItChecked()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QAction* dither = MenuItem(f, QStringLiteral("Дизеринг TPDF"));
        QVERIFY(dither);
        QVERIFY(dither->isCheckable() && !dither->isChecked());
        QVERIFY(!Params().Copy().Dither);
        dither->trigger();
        const ParameterBlock b = Params().Copy();
        QVERIFY(b.Dither);
        QCOMPARE(b.DitherSeed, uint64_t{1});
        QVERIFY(MenuItem(f, QStringLiteral("Дизеринг TPDF"))->isChecked());
        // It lasts through an application of the controls (a channel switch).
        f.ApplyControls(); // as any change of a control does
        QVERIFY(Params().Copy().Dither);
        MenuItem(f, QStringLiteral("Дизеринг TPDF"))->trigger();
        QVERIFY(!Params().Copy().Dither);
        f.PopupMenu1->hide();
        QVERIFY(h.boxes.isEmpty());
    }

    void levelTypedSetsThePeakAndTheArrowsTakeItBack()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        QVERIFY(d->isVisible() && !d->isModal());
        Type(d->rows[0].level, QStringLiteral("-20"));
        QVERIFY2(d->isVisible(), "Enter in a field closed the dialog");
        ParameterBlock b = Params().Copy();
        QVERIFY(b.Fine1);
        QCOMPARE(b.Peak1, reference::LevelPeak(-20.0));
        QCOMPARE(f.UpDown4->position(), 10); // the nearest whole percent
        QCOMPARE(f.Label4->caption(), QStringLiteral("10"));
        QVERIFY(d->rows[0].shown->text().contains(QStringLiteral("-20.00 dBFS")));
        QVERIFY(MenuItem(f, QStringLiteral("Уровни и калибровка…"))->isChecked());
        f.PopupMenu1->hide();
        // A square's RMS stands 3.01 dB above its peak's level as a sine.
        emit f.SpeedButton7->clicked(); // channel 1: square
        d->Refresh();
        QVERIFY2(d->rows[0].shown->text().contains(QStringLiteral("-16.99 dBFS")), qPrintable(d->rows[0].shown->text()));
        // Volts without a calibration are refused, the level stays.
        Type(d->rows[0].level, QStringLiteral("+4 dBu"));
        QCOMPARE(Params().Copy().Peak1, reference::LevelPeak(-20.0));
        // The arrows: the amplitude in percent again (the refused text left
        // behind, the field follows the window).
        d->rows[0].clear->setFocus();
        f.UpDown4->step(UpDownButton::Up);
        b = Params().Copy();
        QVERIFY(!b.Fine1);
        QVERIFY(!f.level1Dbfs);
        QCOMPARE(f.UpDown4->position(), 11);
        QCOMPARE(b.Amp1, PercentToRaw(11));
        QVERIFY(d->rows[0].level->text().isEmpty());
        QVERIFY(h.boxes.isEmpty());
    }

    void calibrationIsKeptPerDeviceAndGivesTheVolts()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        QCOMPARE(d->rows[1].unit->count(), 1); // dBFS only
        Type(d->fullScale, QStringLiteral("1,228"));
        QCOMPARE(userfiles::KeptCalibration(OutputDevice()), std::optional<double>(1.228));
        QVERIFY(!userfiles::KeptCalibration("plughw:CARD=Other,DEV=0"));
        QCOMPARE(d->rows[1].unit->count(), 5);
        QVERIFY(d->calibration->text().contains(QStringLiteral("1.228 Vrms")));
        QVERIFY(d->calibration->text().contains(QStringLiteral("1.737 В пик")));
        // "775 mV" typed where dBu is shown reads 0.00 dBu.
        d->rows[1].unit->setCurrentIndex(1);
        Type(d->rows[1].level, QStringLiteral("775 mV"));
        QCOMPARE(d->rows[1].level->text(), QStringLiteral("+0.00"));
        QVERIFY(Params().Copy().Fine2);
        QCOMPARE(Params().Copy().Peak2, reference::LevelPeak(20.0 * std::log10(0.775 / 1.228)));
        // tonolad.dat is never where it is kept.
        f.close();
        QFile dat(h.Path(QStringLiteral("tonolad.dat")));
        QVERIFY(dat.open(QIODevice::ReadOnly));
        const QByteArray saved = dat.readAll();
        QCOMPARE(saved.count('\n'), 18);
        QVERIFY(!saved.contains("1.228"));
        QVERIFY(h.boxes.isEmpty());
    }

    void calibrationAgainstTheMeter()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        emit f.SpeedButton8->clicked(); // channel 1 a triangle: the calibration plays a sine
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        QVERIFY(!d->reading->isEnabled());
        d->calibrate->click();
        const ParameterBlock b = Params().Copy();
        QCOMPARE(b.Wave1, 1);
        QVERIFY(b.Fine1);
        QCOMPARE(b.Peak1, reference::LevelPeak(LevelsDialog::kCalibrationDbfs));
        QVERIFY(d->reading->isEnabled());
        Type(d->reading, QStringLiteral("0.1228"));
        const std::optional<double> kept = userfiles::KeptCalibration(OutputDevice());
        QVERIFY(kept);
        QVERIFY(std::fabs(*kept - 1.228) < 1e-12);
        QVERIFY(h.boxes.isEmpty());
    }

    // A refresh comes from the window (its % arrows) while the dialog is not
    // even the active window: the field with the focus keeps what is being
    // typed; Enter takes it; a field left behind follows the window again.
    void refreshLeavesAFigureBeingTyped()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        Type(d->fullScale, QStringLiteral("1,228"));
        Type(d->rows[0].level, QStringLiteral("-20"));

        TypeOnly(d->fullScale, QStringLiteral("2,5"));
        f.UpDown6->step(UpDownButton::Up);
        QCOMPARE(d->fullScale->text(), QStringLiteral("2,5"));
        QCOMPARE(userfiles::KeptCalibration(OutputDevice()), std::optional<double>(1.228)); // not taken yet

        TypeOnly(d->rows[0].level, QStringLiteral("-35"));
        f.UpDown6->step(UpDownButton::Up);
        QCOMPARE(d->rows[0].level->text(), QStringLiteral("-35"));
        QCOMPARE(Params().Copy().Peak1, reference::LevelPeak(-20.0));
        QCOMPARE(d->fullScale->text(), QStringLiteral("1.228")); // left: the kept figure again

        QTest::keyClick(d->rows[0].level, Qt::Key_Return);
        QCOMPARE(d->rows[0].level->text(), QStringLiteral("-35.00"));
        QCOMPARE(Params().Copy().Peak1, reference::LevelPeak(-35.0));
        // A waveform chosen in the window refreshes the RMS the dialog shows
        // (a square's 3.01 dB above its peak's level as a sine), not what is
        // being typed.
        TypeOnly(d->rows[0].level, QStringLiteral("-4"));
        emit f.SpeedButton7->clicked();
        QVERIFY2(d->rows[0].shown->text().contains(QStringLiteral("RMS этой формы: -31.99 dBFS")),
                 qPrintable(d->rows[0].shown->text()));
        QCOMPARE(d->rows[0].level->text(), QStringLiteral("-4"));
        QTest::keyClick(d->rows[0].level, Qt::Key_Return);
        QCOMPARE(d->rows[0].level->text(), QStringLiteral("-4.00"));
        Type(d->rows[0].level, QStringLiteral("-35"));

        // The focus field not edited since follows the window: the arrows
        // take the level back and the field empties.
        f.UpDown4->step(UpDownButton::Up);
        QVERIFY(!f.level1Dbfs);
        QVERIFY(d->rows[0].level->text().isEmpty());

        // Closing the dialog drops what was typed and not confirmed.
        TypeOnly(d->fullScale, QStringLiteral("3"));
        d->close();
        f.ShowLevelsDialog();
        QCOMPARE(d->fullScale->text(), QStringLiteral("1.228"));
        QCOMPARE(userfiles::KeptCalibration(OutputDevice()), std::optional<double>(1.228));
        QVERIFY(h.boxes.isEmpty());
    }

    // However the calibration ends, channel 1 is as it was and the saved
    // settings file is byte for byte the one saved before it.
    void calibrationGivesChannel1Back_data()
    {
        QTest::addColumn<int>("waveButton"); // 1..5: channel 1's waveform before
        QTest::addColumn<bool>("on");
        QTest::addColumn<double>("level"); // NaN: none, the percent
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("linked");
        const double none = std::nan("");
        QTest::newRow("triangle, off, 37 %, figure taken") << 3 << false << none << 37 << "reading" << false;
        QTest::newRow("square, level -6.5 dBFS, cancelled by the button") << 2 << true << -6.5 << 0 << "button" << false;
        QTest::newRow("sine at -20 dBFS already, dialog closed") << 1 << true << -20.0 << 0 << "dialog" << false;
        QTest::newRow("falling ramp, off, 100 %, window closed") << 5 << false << none << 100 << "window" << false;
        QTest::newRow("rising ramp, off, level -93.21, dialog closed") << 4 << false << -93.21 << 0 << "dialog" << false;
        QTest::newRow("linked, square, 60 %, figure taken") << 2 << true << none << 60 << "reading" << true;
    }
    void calibrationGivesChannel1Back()
    {
        QFETCH(int, waveButton);
        QFETCH(bool, on);
        QFETCH(double, level);
        QFETCH(int, percent);
        QFETCH(QString, end);
        QFETCH(bool, linked);
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        SpeedButton* const waves[] = {f.SpeedButton1, f.SpeedButton7, f.SpeedButton8, f.SpeedButton9, f.SpeedButton10};
        emit waves[waveButton - 1]->clicked();
        f.CheckBox2->setChecked(on);
        f.UpDown4->setPosition(percent);
        f.UpDown4Click(UpDownButton::Up); // as a click takes the position
        if (linked)
            emit f.SpeedButton21->clicked();
        QCOMPARE(Params().Copy().Linked, linked);
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        if (!std::isnan(level))
            Type(d->rows[0].level, QString::number(level));
        const Channel1 before = Channel1Now(f);
        QCOMPARE(before.wave, waveButton);
        QCOMPARE(before.level.has_value(), !std::isnan(level));
        const QString dat = h.Path(QStringLiteral("tonolad.dat"));
        f.FormClose(); // the file as it stands before the calibration
        const QByteArray saved = FileBytes(dat);
        QCOMPARE(saved.count('\n'), 18);

        d->calibrate->click();
        QVERIFY(d->reading->isEnabled());
        const Channel1 during = Channel1Now(f);
        QCOMPARE(during.wave, 1);
        QVERIFY(during.on);
        QCOMPARE(during.peak, reference::LevelPeak(LevelsDialog::kCalibrationDbfs));
        QVERIFY(d->calibrate->text().contains(QStringLiteral("Отменить")));

        if (end == QLatin1String("reading")) {
            Type(d->reading, QStringLiteral("0.1"));
            QVERIFY(userfiles::KeptCalibration(OutputDevice()));
        } else if (end == QLatin1String("button")) {
            d->calibrate->click();
        } else if (end == QLatin1String("dialog")) {
            QVERIFY(QTest::qWaitForWindowExposed(d));
            d->activateWindow();
            QTest::keyClick(d, Qt::Key_Escape);
            QVERIFY(!d->isVisible());
        } else {
            QVERIFY(f.close());
        }
        QVERIFY(!d->reading->isEnabled());
        QCOMPARE(d->calibrate->text(), QStringLiteral("&Калибровать"));
        const Channel1 after = Channel1Now(f);
        QVERIFY2(after == before, qPrintable(Describe(after)));
        QCOMPARE(Params().Copy().Linked, linked && end != QLatin1String("window"));
        if (end != QLatin1String("window"))
            f.FormClose();
        QCOMPARE(FileBytes(dat), saved);
        QVERIFY(h.boxes.isEmpty());
    }

    void calibrationWaitsForASweepToStop()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        emit f.SpeedButton17->clicked(); // the sweep starts
        QVERIFY(Params().Copy().SweepOn);
        const ParameterBlock before = Params().Copy();
        d->calibrate->click();
        QVERIFY(!d->reading->isEnabled());
        QCOMPARE(d->calibrate->text(), QStringLiteral("&Калибровать"));
        QCOMPARE(Params().Copy().Fine1, before.Fine1);
        QVERIFY(Params().Copy().SweepOn);
        QVERIFY(h.boxes.isEmpty());
    }

    // The command line's levels, dither and calibration (in the start, as
    // the window program hands them over) are there from the first buffer
    // and shown as the dialog and the menu would show their own.
    void commandLineLevelsShowInTheDialogAndTheMenu()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        QVERIFY(userfiles::KeepCalibration(OutputDevice(), 1.228));
        StartRequest request;
        request.channel1.levelDbfs = -4.02;
        request.channel2.amplitude = 77;
        request.ditherSeed = 7;
        request.calibrationVrms = 1.5;
        TForm1& f = h.Create(request);
        QVERIFY(h.WaitForQueued(1));
        const ParameterBlock b = Params().Copy();
        QVERIFY(b.Fine1 && !b.Fine2);
        QCOMPARE(b.Peak1, reference::LevelPeak(-4.02));
        QCOMPARE(b.Amp2, PercentToRaw(77));
        QVERIFY(b.Dither);
        QCOMPARE(b.DitherSeed, uint64_t{7});
        QCOMPARE(f.UpDown4->position(), 63);
        QCOMPARE(f.Label4->caption(), QStringLiteral("63"));
        QCOMPARE(f.UpDown6->position(), 77);
        // The first buffer already plays the level: channel 1's largest sample
        // is the level's peak (the sine's top, dithered by under 1 LSB).
        int largest = 0;
        for (size_t i = 0; i < 16384; ++i)
            largest = std::max(largest, int{Sample(h.backend->Queued().front(), i, 0)});
        QVERIFY2(std::abs(largest - reference::LevelPeak(-4.02)) <= 1.0, qPrintable(QString::number(largest)));

        QVERIFY(MenuItem(f, QStringLiteral("Дизеринг TPDF"))->isChecked());
        QVERIFY(MenuItem(f, QStringLiteral("Уровни и калибровка…"))->isChecked());
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        QCOMPARE(d->rows[0].level->text(), QStringLiteral("-4.02"));
        QVERIFY(d->rows[1].level->text().isEmpty());
        // The run's calibration, not the kept one: -4.02 dBFS of 1.5 V is -0.50 dBV.
        QVERIFY2(d->rows[0].shown->text().contains(QStringLiteral("-0.50 dBV")), qPrintable(d->rows[0].shown->text()));
        QVERIFY(d->calibration->text().contains(QStringLiteral("1.5 Vrms")));
        // A figure the user keeps takes the run's place.
        Type(d->fullScale, QStringLiteral("2"));
        QCOMPARE(d->Calibration(), std::optional<double>(2.0));
        QVERIFY(!f.runCalibrationVrms);
        // And a restart (any application of the controls) keeps them all.
        f.ApplyControls();
        QCOMPARE(Params().Copy().Peak1, reference::LevelPeak(-4.02));
        QVERIFY(Params().Copy().Dither);
        // The menu's item, off and on again, keeps the command line's seed.
        MenuItem(f, QStringLiteral("Дизеринг TPDF"))->trigger();
        QVERIFY(!Params().Copy().Dither);
        MenuItem(f, QStringLiteral("Дизеринг TPDF"))->trigger();
        f.PopupMenu1->hide();
        QVERIFY(Params().Copy().Dither);
        QCOMPARE(Params().Copy().DitherSeed, uint64_t{7});
        QVERIFY(h.boxes.isEmpty());
    }

    void dialogIsNamedForScreenReadersAndReachedByTab()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        LevelsDialog* d = OpenDialog(f);
        QVERIFY(d);
        Type(d->fullScale, QStringLiteral("1"));
        d->reading->setEnabled(true);
        for (QWidget* w : d->findChildren<QWidget*>()) {
            if (!(qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                  (qobject_cast<QPushButton*>(w) && w != d->findChildren<QPushButton*>().last())))
                continue;
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->metaObject()->className()));
            QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(w->accessibleName()));
        }
        // Escape closes it, as any dialog.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->activateWindow();
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
    }

private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(LevelsTest)
#include "ui_levels_test.moc"
