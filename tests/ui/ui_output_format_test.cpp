// The window's menu «Формат вывода» on the test sound device: what it checks,
// what a choice keeps and where, the frequency fields' range at the rate that
// plays, and the format and the server's warning as the levels dialog and the
// menu show them. The choices are kept in a configuration directory of the
// test's own (XDG_CONFIG_HOME).
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/generator_lifecycle.h"
#include "synth/reference_rules.h"
#include "support/window_harness.h"
#include "ui/levels_dialog.h"
#include "userfiles/kept_stream_format.h"
#include "userfiles/remembered_device.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;
using tonolad::userfiles::StreamChoice;

namespace {

const QString kFormatMenu = QStringLiteral("Формат вывода");

// The submenu as the window fills it for a right click now.
QMenu* FormatMenu(TForm1& f)
{
    f.FormContextPopup(f.mapToGlobal(QPoint(5, 5)));
    f.PopupMenu1->hide();
    for (QAction* a : f.PopupMenu1->actions())
        if (a->text() == kFormatMenu)
            return a->menu();
    return nullptr;
}

QAction* Item(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList Checked(QMenu* menu)
{
    QStringList checked;
    for (QAction* a : menu->actions())
        if (a->isChecked())
            checked << a->text();
    return checked;
}

// Opens the field with its ">" button, types the text and presses Enter.
void Enter(SpeedButton* opener, Edit* edit, const QString& text)
{
    emit opener->clicked();
    QVERIFY(edit->isEnabled());
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The window as the program makes it when the device has this kept.
TForm1& CreateAt(WindowHarness& h, StreamChoice kept)
{
    if (kept != StreamChoice{48000, SampleFormat::S16})
        userfiles::KeepStreamFormat(OutputDevice(), kept);
    userfiles::UseKeptStreamFormat();
    return h.Create();
}

} // namespace

class OutputFormatTest : public QObject {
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

    // The menu offers every format and rate, the playing ones checked; a
    // choice plays at once and is kept under the device, and a window
    // started again on that device plays it and checks it.
    void aChoicePlaysAtOnceIsKeptAndComesBack()
    {
        {
            WindowHarness h;
            h.WriteSettings(ExampleSettings());
            TForm1& f = CreateAt(h, {48000, SampleFormat::S16});
            QVERIFY(h.boxes.isEmpty());
            QMenu* menu = FormatMenu(f);
            QVERIFY(menu);
            QStringList texts;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) {
                    texts << a->text();
                    QVERIFY2(a->isCheckable() && a->isEnabled(), qPrintable(a->text()));
                }
            QCOMPARE(texts, (QStringList{"16 бит", "24 бита", "32 бита", "32 бита с плавающей точкой", "44100 Гц",
                                         "48000 Гц", "88200 Гц", "96000 Гц", "176400 Гц", "192000 Гц"}));
            QCOMPARE(Checked(menu), (QStringList{"16 бит", "48000 Гц"}));

            const int probes = h.backend->Snapshot().probes;
            Item(menu, "24 бита")->trigger();
            Item(FormatMenu(f), "96000 Гц")->trigger();
            QVERIFY(h.boxes.isEmpty());
            QCOMPARE(h.backend->Snapshot().probes, probes + 2); // each a start of its own
            QVERIFY(GeneratorRunning());
            QCOMPARE(Block().SampleRate, 96000);
            QCOMPARE(Block().Format, SampleFormat::S24);
            QCOMPARE(Block().BufferSize, 4 * 32768);
            QCOMPARE(Checked(FormatMenu(f)), (QStringList{"24 бита", "96000 Гц"}));
            QVERIFY(userfiles::KeptStreamFormat(OutputDevice()) == (StreamChoice{96000, SampleFormat::S24}));
            // Another device has nothing kept, and plays the program's own.
            QVERIFY(userfiles::KeptStreamFormat("tonolad_other") == (StreamChoice{48000, SampleFormat::S16}));
            QVERIFY(f.close());
        }
        QFile conf(userfiles::RememberedDeviceFile());
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QVERIFY(conf.readAll().contains("[stream_format]\ndefault=s24 96000\n"));

        WindowHarness again;
        again.WriteSettings(ExampleSettings());
        userfiles::UseKeptStreamFormat();
        TForm1& f = again.Create();
        QCOMPARE(Block().SampleRate, 96000);
        QCOMPARE(Checked(FormatMenu(f)), (QStringList{"24 бита", "96000 Гц"}));
    }

    // What a field and its arrows take at each rate: up to 0.45 of it above
    // 48 kHz, 22000 Hz at 44.1 and 48 kHz.
    void theFrequencyRangeIsTheRates_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("highest");
        QTest::newRow("96 kHz, its highest") << 96000 << "43200" << 43200 << 43200;
        QTest::newRow("96 kHz, above it") << 96000 << "50000" << 43200 << 43200;
        QTest::newRow("96 kHz, half above") << 96000 << "43200.5" << 43200 << 43200;
        QTest::newRow("48 kHz as ever") << 48000 << "43200" << 22000 << 22000;
        QTest::newRow("44.1 kHz as 48") << 44100 << "22001" << 22000 << 22000;
        QTest::newRow("88.2 kHz") << 88200 << "40000" << 39690 << 39690;
        QTest::newRow("192 kHz") << 192000 << "1e9" << 86400 << 86400;
    }

    void theFrequencyRangeIsTheRates()
    {
        QFETCH(int, rate);
        QFETCH(QString, typed);
        QFETCH(int, taken);
        QFETCH(int, highest);
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = CreateAt(h, {rate, SampleFormat::S16});
        QCOMPARE(Block().SampleRate, rate);
        Enter(f.SpeedButton2, f.Edit1, typed);
        QCOMPARE(f.Edit1->text(), QString::number(taken));
        QCOMPARE(f.UpDown2->position(), taken);
        QCOMPARE(Block().Freq1, taken);
        Enter(f.SpeedButton16, f.Edit2, typed);
        QCOMPARE(Block().Freq2, taken);
        // The arrows stop at the same place.
        f.UpDown3->setIncrement(1000);
        f.UpDown3->step(UpDownButton::Up);
        QCOMPARE(f.UpDown3->position(), highest);
        QCOMPARE(Block().Freq2, highest);
    }

    // A choice of a lower rate holds what lies above its range at its
    // highest, in the fields, the arrows and what plays; what lies within is
    // left as it was.
    void aLowerRateHoldsTheFrequenciesAboveIt()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = CreateAt(h, {192000, SampleFormat::F32});
        Enter(f.SpeedButton2, f.Edit1, "80000");
        Enter(f.SpeedButton16, f.Edit2, "30000");
        QCOMPARE(Block().Freq1, 80000);

        Item(FormatMenu(f), "96000 Гц")->trigger();
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(Block().Format, SampleFormat::F32);
        QCOMPARE(f.Edit1->text(), QStringLiteral("43200"));
        QCOMPARE(f.UpDown2->position(), 43200);
        QCOMPARE(Block().Freq1, 43200);
        QCOMPARE(f.Edit2->text(), QStringLiteral("30000"));
        QCOMPARE(Block().Freq2, 30000);

        Item(FormatMenu(f), "44100 Гц")->trigger();
        QCOMPARE(Block().SampleRate, 44100);
        QCOMPARE(Block().Freq1, 22000);
        QCOMPARE(Block().Freq2, 22000);
        QCOMPARE(f.UpDown3->position(), 22000);
    }

    // The levels dialog names what plays; the server's warning, once told,
    // stands there and atop the menu, greyed, until it is taken away.
    void theDialogAndTheMenuShowTheFormatAndTheWarning()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = CreateAt(h, {176400, SampleFormat::S32});
        f.ShowLevelsDialog();
        auto* d = f.findChild<LevelsDialog*>();
        QVERIFY(d);
        QCOMPARE(d->streamFormat->text(), QStringLiteral("Формат вывода: 32 бита, 176400 Гц"));
        QVERIFY(d->formatWarning->isHidden());

        const QString warning = QStringLiteral("Сервер воспроизводит 16 бит, 48000 Гц: звук преобразован");
        f.ShowServerFormatWarning(warning);
        QCOMPARE(d->formatWarning->text(), warning);
        // Spoken as it comes, for whoever is not in the menu or the dialog.
        auto* told = f.findChild<QWidget*>(QStringLiteral("serverFormatNews"));
        QVERIFY(told);
        QCOMPARE(told->accessibleName(), warning);
        QVERIFY(!d->formatWarning->isHidden());
        QMenu* menu = FormatMenu(f);
        QCOMPARE(menu->actions().first()->text(), warning);
        QVERIFY(!menu->actions().first()->isEnabled());
        QCOMPARE(Checked(menu), (QStringList{"32 бита", "176400 Гц"}));

        Item(menu, "32 бита с плавающей точкой")->trigger();
        QCOMPARE(d->streamFormat->text(), QStringLiteral("Формат вывода: 32 бита с плавающей точкой, 176400 Гц"));

        f.ShowServerFormatWarning(QString());
        QVERIFY(d->formatWarning->isHidden());
        QCOMPARE(FormatMenu(f)->actions().first()->text(), QStringLiteral("16 бит"));
    }

    // A level set in the levels dialog is a peak of the format that plays,
    // as a level from the command line is: −30 dBFS at 24 bits is 265271.0
    // of 8388607, not 16 bits' 1036.2; a later choice of format derives it
    // again in the new one.
    void aLevelIsAPeakOfTheFormatThatPlays()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = CreateAt(h, {96000, SampleFormat::S24});
        f.SetChannelLevel(1, -30.0);
        QVERIFY(Block().Fine1);
        QCOMPARE(Block().Peak1, reference::LevelPeak(SampleFormat::S24, -30.0));
        QVERIFY(Block().Peak1 > 265000.0 && Block().Peak1 < 265500.0);

        Item(FormatMenu(f), "32 бита с плавающей точкой")->trigger();
        QCOMPARE(Block().Format, SampleFormat::F32);
        QVERIFY(Block().Fine1);
        QCOMPARE(Block().Peak1, reference::LevelPeak(SampleFormat::F32, -30.0));
    }

private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(OutputFormatTest)
#include "ui_output_format_test.moc"
