// The main window's handlers: frequency and phase entries, the sweep fields'
// keys, up-downs, step selectors, waveform buttons, mode switch and F1.
#include "engine/number_texts.h"
#include "ui/form2.h"

#include <QTextBrowser>
#include "support/window_harness.h"

#include <climits>

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

// Opens the field with its ">" button, types the text and presses Enter.
void Enter(TForm1&, SpeedButton* opener, Edit* edit, const QString& text)
{
    // The field starts out disabled and the key is delivered to it directly, so the opener has to
    // be clicked first. The checks in this helper return only from the helper: if one fails, the
    // test is marked as failed but the caller carries on.
    emit opener->clicked();
    QVERIFY(edit->isEnabled());
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Every start of the generator probes the device first, on the window thread.
int Starts(const WindowHarness& h) { return h.backend->Snapshot().probes; }

// The tests recognise a loaded picture by its size, so pictures that must be told apart need
// different dimensions as well as different colours.
QImage Solid(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

} // namespace

// Each test, and each row of a table, gets its own window built from the same example settings:
// channel 1 at 1000 Hz and 50 %, channel 2 at 440 Hz and 25 %, independent mode, frequency step
// 10. The numbers expected below start from these values, and no test depends on what another one
// left in its window.
class EntriesTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        h_ = std::make_unique<WindowHarness>();
        // The settings must be on disk before the window is created, since the window loads them
        // while starting.
        h_->WriteSettings(ExampleSettings());
        h_->Create();
        // Later checks compare the whole list of boxes, so a message left over from starting would
        // spoil them.
        QVERIFY(h_->boxes.isEmpty());
    }
    // Qt Test calls this after a failed check too, so the window never outlives its row.
    void cleanup() { h_.reset(); }

    // The number is read from the leading characters of the text, rounded half to even and held
    // between 1 and 22000. Text without a number ends at the lower limit.
    void frequencyEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("frequency");
        QTest::newRow("unit after the number") << "440Hz" << 440;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("below 1") << "0.4" << 1;
        QTest::newRow("negative") << "-50" << 1;
        QTest::newRow("above 22000") << "30000" << 22000;
        // Rounding to even and the upper limit both lead to 22000 here.
        QTest::newRow("half above the limit") << "22000.5" << 22000;
        QTest::newRow("half to even, down") << "2.5" << 2;
        QTest::newRow("half to even, up") << "3.5" << 4;
        // The first 16 digits give 1234567890123456, which does not fit 32 bits. It has to end at
        // the upper limit and not wrap around.
        QTest::newRow("20 digits, first 16 read") << "12345678901234567890" << 22000;
        // The decimal point counts as a character, so the text is read as 1234567890123.45.
        QTest::newRow("only 16 characters count") << "1234567890123.4567" << 22000;
        QTest::newRow("letters only") << "abc" << 1;
    }
    void frequencyEntry()
    {
        QFETCH(QString, typed);
        QFETCH(int, frequency);
        TForm1& f = *h_->form;
        const int starts = Starts(*h_);
        // QLineEdit emits returnPressed when the key reaches its own key handling. A count of zero
        // therefore shows that the key was taken before that.
        QSignalSpy fieldGotEnter(f.Edit1, &QLineEdit::returnPressed);
        Enter(f, f.SpeedButton2, f.Edit1, typed);
        QCOMPARE(fieldGotEnter.count(), 0); // consumed by the handler
        QCOMPARE(f.Edit1->text(), QString::number(frequency));
        QVERIFY(!f.Edit1->isEnabled());
        QCOMPARE(f.UpDown2->position(), frequency);
        const ParameterBlock b = Block();
        QCOMPARE(b.BaseFreq1, frequency);
        QCOMPARE(b.Freq1, frequency); // derived again by the restart
        // Exactly one more start: an entry must not restart the generator twice, once for the new
        // value and once for applying the controls.
        QCOMPARE(Starts(*h_), starts + 1);
        QVERIFY(GeneratorRunning());
    }

    // 880.5 lies halfway between two integers and goes to the even one, 880. Channel 1's base and
    // playing frequencies must both stay at 1000.
    void channel2FrequencyEntryLeavesChannel1()
    {
        TForm1& f = *h_->form;
        Enter(f, f.SpeedButton16, f.Edit2, "880.5");
        QCOMPARE(f.Edit2->text(), QString("880"));
        QCOMPARE(f.UpDown3->position(), 880);
        QVERIFY(!f.Edit2->isEnabled());
        const ParameterBlock b = Block();
        QCOMPARE(b.Freq2, 880);
        QCOMPARE(b.BaseFreq1, 1000);
        QCOMPARE(b.Freq1, 1000);
    }

    // The phase has an upper limit of 360 but keeps negative values. Both the text read and the
    // text shown are limited to 4 characters.
    void phaseEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("above 360") << "400" << "360";
        QTest::newRow("negative stays") << "-90" << "-90";
        // Read as 1234, which is then brought down to 360.
        QTest::newRow("first 4 characters") << "12345" << "360";
        QTest::newRow("rounded half to even") << "44.5" << "44";
        // The text is just 4 characters long and so is read in full. The value is held at INT_MIN,
        // -2147483648, whose first 4 characters are -214.
        QTest::newRow("below the 32-bit range") << "-3e9" << QString::number(INT_MIN).left(4);
        QTest::newRow("not a number") << "ab" << "0";
    }
    void phaseEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TForm1& f = *h_->form;
        const int starts = Starts(*h_);
        Enter(f, f.SpeedButton6, f.Edit3, typed);
        QCOMPARE(f.Edit3->text(), shown);
        QVERIFY(!f.Edit3->isEnabled());
        QCOMPARE(Starts(*h_), starts + 1);
        // Even "ab" raises no error box, because the entry replaces it with 0.
        QVERIFY(h_->boxes.isEmpty());
    }

    // Esc ends the entry without taking it; the next application of the
    // controls plays the typed frequency, without a restart.
    void escapeKeepsTheTextForTheNextApplication()
    {
        TForm1& f = *h_->form;
        QVERIFY(h_->WaitForQueued(2));
        const int starts = Starts(*h_);
        emit f.SpeedButton2->clicked();
        f.Edit1->setText("5000");
        QTest::keyClick(f.Edit1, Qt::Key_Escape);
        QVERIFY(!f.Edit1->isEnabled());
        QCOMPARE(f.Edit1->text(), QString("5000"));
        // Esc only closed the field: the block still has the old frequency, although the field
        // already shows 5000.
        QCOMPARE(Block().Freq1, 1000);

        emit f.SpeedButton7->clicked(); // square wave on channel 1
        QCOMPARE(Block().Freq1, 5000);
        QCOMPARE(Block().OutWave1, 2);
        // The up-down still stands at the last entered value. Applying the controls takes the
        // frequency from the field's text and does not move the position.
        QCOMPARE(f.UpDown2->position(), 1000);
        QCOMPARE(Starts(*h_), starts);
        const std::vector<uint8_t> next = h_->NextBuffer();
        // With no restart in between, the running stream itself must have taken up 5000 Hz. The
        // frequency is measured from the samples, hence the tolerance of 5 Hz.
        QVERIFY(qAbs(ChannelFrequency(next, 0) - 5000.0) < 5.0);
    }

    // Enter in a sweep field enters channel 1's frequency from Edit1 and leaves
    // the sweep field as it is; Esc there closes Edit1 and nothing else.
    void sweepFieldKeysWorkOnEdit1()
    {
        TForm1& f = *h_->form;
        // Edit1 is filled while it is still disabled: Enter in a sweep field reads its text all
        // the same, and 777.7 becomes 778.
        f.Edit1->setText("777.7");
        f.Edit5->setText("12345");
        const int starts = Starts(*h_);
        QSignalSpy fieldGotEnter(f.Edit5, &QLineEdit::returnPressed);
        QTest::keyClick(f.Edit5, Qt::Key_Return);
        QCOMPARE(fieldGotEnter.count(), 0);
        QCOMPARE(f.Edit1->text(), QString("778"));
        QCOMPARE(f.UpDown2->position(), 778);
        QCOMPARE(Block().BaseFreq1, 778);
        QCOMPARE(f.Edit5->text(), QString("12345"));
        // The 12345 typed into Edit5 is not taken over by Enter; the end of the sweep stays as
        // loaded.
        QCOMPARE(Block().SweepFreqTo, 20000);
        QCOMPARE(Starts(*h_), starts + 1);

        emit f.SpeedButton2->clicked();
        QVERIFY(f.Edit1->isEnabled());
        QTest::keyClick(f.Edit4, Qt::Key_Escape);
        QVERIFY(!f.Edit1->isEnabled());
        QVERIFY(f.Edit4->isEnabled());
        QCOMPARE(f.Edit4->text(), QString("20"));
    }

    void stepSelectorsAndFrequencyUpDowns()
    {
        TForm1& f = *h_->form;
        // From the settings: step 10 Hz at position 1.
        f.UpDown1->step(UpDownButton::Up);
        f.UpDown1->step(UpDownButton::Up);
        QCOMPARE(f.UpDown1->position(), 3);
        QCOMPARE(Block().FreqStep, 1000);
        QCOMPARE(f.Label5->caption(), QString("1000"));
        // One step selector serves both channels, so both frequency up-downs must take the new
        // increment.
        QCOMPARE(f.UpDown2->increment(), 1000);
        QCOMPARE(f.UpDown3->increment(), 1000);

        // The entry also moves the up-down's position. The next click therefore counts from 1234
        // and gives 1234 + 1000 = 2234, not a step from the loaded 1000.
        Enter(f, f.SpeedButton2, f.Edit1, "1234");
        int starts = Starts(*h_);
        f.UpDown2->step(UpDownButton::Up);
        QCOMPARE(f.Edit1->text(), QString("2234"));
        QCOMPARE(Block().Freq1, 2234);
        QCOMPARE(Starts(*h_), starts + 1);

        // 440 - 1000 would be negative, so the position stops at the lower limit of 1.
        f.UpDown3->step(UpDownButton::Down);
        QCOMPARE(f.UpDown3->position(), 1);
        QCOMPARE(f.Edit2->text(), QString("1"));
        QCOMPARE(Block().Freq2, 1);

        // At the top of the range an upward click moves nothing and runs nothing.
        Enter(f, f.SpeedButton2, f.Edit1, "22000");
        starts = Starts(*h_);
        // This text serves as a marker: a handler run by the click would overwrite it with the
        // position.
        f.Edit1->setText("typed, not entered");
        f.UpDown2->step(UpDownButton::Up);
        QCOMPARE(f.UpDown2->position(), 22000);
        QCOMPARE(f.Edit1->text(), QString("typed, not entered"));
        QCOMPARE(Starts(*h_), starts);

        f.UpDown5->step(UpDownButton::Up);
        QCOMPARE(Block().AmpStep, 10);
        QCOMPARE(f.Label7->caption(), QString("10"));
        QCOMPARE(f.UpDown4->increment(), 10);
        QCOMPARE(f.UpDown6->increment(), 10);
        f.UpDown5->step(UpDownButton::Down);
        QCOMPARE(Block().AmpStep, 1);
        QCOMPARE(f.Label7->caption(), QString("1"));
    }

    // The amplitude up-downs set the one channel's amplitude at once; in
    // linked mode channel 2 takes it up at the next application only.
    void amplitudeUpDownInLinkedModeChangesChannel1Only()
    {
        TForm1& f = *h_->form;
        emit f.SpeedButton21->clicked();
        QVERIFY(Block().Linked);
        // Linking has copied channel 1's 50 %, raw 16384, over channel 2's own 25 %.
        QCOMPARE(Block().Amp2, 16384);
        const int starts = Starts(*h_);
        const uint64_t epoch = Block().TimeEpoch;

        f.UpDown4->step(UpDownButton::Up);
        QCOMPARE(f.Label4->caption(), QString("51"));
        ParameterBlock b = Block();
        QCOMPARE(b.Amp1, PercentToRaw(51));
        QCOMPARE(b.Amp2, 16384);
        // The base amplitude is written when the controls are applied, not by the up-down, so it
        // lags behind Amp1 until the next click that applies them.
        QCOMPARE(b.BaseAmp1, 16384);
        QCOMPARE(b.TimeEpoch, epoch); // nothing derived
        QCOMPARE(Starts(*h_), starts);

        // Choosing the sine again changes no waveform. It is clicked because every waveform button
        // applies the controls, which brings Amp2 and BaseAmp1 up to 51 %.
        emit f.SpeedButton1->clicked();
        b = Block();
        QCOMPARE(b.Amp2, PercentToRaw(51));
        QCOMPARE(b.BaseAmp1, PercentToRaw(51));

        // UpDown6 kept its own position of 25 while linking changed Amp2, so 60 single steps end
        // at 85 and not at 51 + 60.
        for (int i = 0; i < 60; ++i)
            f.UpDown6->step(UpDownButton::Up);
        QCOMPARE(f.Label8->caption(), QString("85"));
        QCOMPARE(Block().Amp2, PercentToRaw(85));
        // 51 steps reach 0; the remaining ones must leave it there.
        for (int i = 0; i < 100; ++i)
            f.UpDown4->step(UpDownButton::Down);
        QCOMPARE(f.Label4->caption(), QString("0"));
        QCOMPARE(Block().Amp1, 0);
    }

    void waveformButtonsChooseAndLight()
    {
        TForm1& f = *h_->form;
        const std::array<SpeedButton*, 5> channel1{f.SpeedButton1, f.SpeedButton7, f.SpeedButton8, f.SpeedButton9,
                                                   f.SpeedButton10};
        const std::array<SpeedButton*, 5> channel2{f.SpeedButton11, f.SpeedButton12, f.SpeedButton13,
                                                   f.SpeedButton14, f.SpeedButton15};
        const std::array<Bar*, 5> bars1{f.Shape1, f.Shape2, f.Shape3, f.Shape4, f.Shape5};
        const std::array<Bar*, 5> bars2{f.Shape6, f.Shape7, f.Shape8, f.Shape9, f.Shape10};
        for (int code = 1; code <= 5; ++code) {
            emit channel1[code - 1]->clicked();
            // Channel 2 runs through the codes backwards, from 5 to 1, so a button wired to the
            // wrong channel shows up at every code but 3.
            emit channel2[5 - code]->clicked();
            const ParameterBlock b = Block();
            QCOMPARE(b.Wave1, code);
            QCOMPARE(b.Wave2, 6 - code);
            for (int k = 1; k <= 5; ++k) {
                QCOMPARE(!bars1[k - 1]->isHidden(), k == code);
                QCOMPARE(!bars2[k - 1]->isHidden(), k == 6 - code);
            }
        }
        // Channel 2 switched off: none of its bars.
        f.CheckBox1->setChecked(false);
        QCOMPARE(Block().OutWave2, 0);
        for (Bar* bar : bars2)
            QVERIFY(bar->isHidden());
    }

    // The mode pictures come from the current directory; switching twice shows
    // regim1's, not the layout's.
    void modeSwitchPicturesAndHints()
    {
        TForm1& f = *h_->form;
        const QImage regim1 = Solid(7, 5, Qt::red);
        const QImage regim2 = Solid(9, 3, Qt::blue);
        // The files are read when the mode is switched, so they must exist before the first click.
        QVERIFY(regim1.save(h_->Path("regim1.bmp"), "BMP"));
        QVERIFY(regim2.save(h_->Path("regim2.bmp"), "BMP"));

        emit f.SpeedButton21->clicked();
        QCOMPARE(f.SpeedButton21->glyph().size(), regim2.size());
        QCOMPARE(f.SpeedButton21->hint(), QString("Включить независимый режим"));
        QVERIFY(!f.Panel9->isHidden());
        emit f.SpeedButton21->clicked();
        QCOMPARE(f.SpeedButton21->glyph().size(), regim1.size());
        // Pixel (3, 2) is the centre of the 7 by 5 picture.
        QCOMPARE(f.SpeedButton21->glyph().pixelColor(3, 2), QColor(Qt::red));
        QCOMPARE(f.SpeedButton21->hint(), QString("Включить зависимый режим"));
        QVERIFY(f.Panel9->isHidden());
        QVERIFY(!Block().Linked);
        QVERIFY(h_->boxes.isEmpty());
    }

    // Without the files the built-in pictures stand in and the switch completes.
    void modeSwitchWithoutPictureFilesUsesTheBuiltInOnes()
    {
        TForm1& f = *h_->form;
        const QImage builtIn(":/pictures/regim2.bmp");
        // A picture that failed to load has an empty size, and comparing with that would prove
        // nothing about the button.
        QVERIFY(!builtIn.isNull());
        emit f.SpeedButton21->clicked();
        QCOMPARE(f.SpeedButton21->glyph().size(), builtIn.size());
        QVERIFY(!f.Panel9->isHidden());
        QVERIFY(f.Panel5->isHidden());
        // Channel 2 now sounds with channel 1's sine instead of its own triangle, which shows that
        // the switch went on to apply the controls.
        QCOMPARE(Block().OutWave2, 1);
        QVERIFY(h_->boxes.isEmpty());
    }

    void f1ShowsTheHelpWhicheverControlHasTheFocus()
    {
        TForm1& f = *h_->form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(Form2() == nullptr || !Form2()->isVisible());
        // A key the window does not handle reaches the field as usual.
        f.Edit4->setFocus();
        QTest::keyClicks(f.Edit4, "5");
        QCOMPARE(f.Edit4->text(), QString("205"));
        QTest::keyClick(f.Edit4, Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(Form2() != nullptr);
        QVERIFY(Form2()->isVisible());
        // Hidden again so that the next visibility check proves that the second key opens the help
        // by itself.
        Form2()->hide();

        // The key passes from the field through its panel to the window; the
        // page is loaded once per key all the same, as for a key sent to the
        // window itself.
        QSignalSpy loads(Form2()->WebBrowser1, &QTextEdit::textChanged);
        QTest::keyClick(&f, Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(Form2()->isVisible());
        // One loading of the page may emit textChanged several times, so the count for a single
        // key is measured here instead of assumed.
        const qsizetype perKey = loads.count();
        QVERIFY(perKey > 0);
        QTest::keyClick(f.Edit4, Qt::Key_F1);
        // A key handled at more than one stop on its way up would load the page again and exceed
        // twice the count.
        QCOMPARE(loads.count(), 2 * perKey);
        QVERIFY(h_->boxes.isEmpty());
    }

    // No mixer to start: a short message, naming what is missing, instead of a
    // silent click.
    void missingMixerIsReported_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << QStringList{} << "Не найден микшер громкости (pavucontrol, pwvucontrol или alsamixer).";
        QTest::newRow("a terminal, no alsamixer")
            << QStringList{"xterm"} << "Не найден микшер громкости (pavucontrol, pwvucontrol или alsamixer).";
        QTest::newRow("alsamixer, no terminal")
            << QStringList{"alsamixer"}
            << "Не найдены ни графический микшер громкости (pavucontrol или pwvucontrol), ни терминал, чтобы "
               "запустить в нём alsamixer (x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal или xterm).";
    }

    void missingMixerIsReported()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, message);
        // Programs that are never run: the search finds them, nothing starts them.
        const QString bin = h_->Path("bin");
        QVERIFY(QDir().mkpath(bin));
        for (const QString& name : installed) {
            QFile program(bin + "/" + name);
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\nexit 0\n");
            program.close();
            // The programs must be executable, otherwise the search would pass over them and the
            // rows would not differ.
            QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        const QByteArray terminal = qgetenv("TERMINAL");
        const bool terminalSet = qEnvironmentVariableIsSet("TERMINAL");
        qputenv("PATH", QFile::encodeName(bin));
        qunsetenv("TERMINAL");
        emit h_->form->SpeedButton3->clicked();
        // The environment is restored before the comparison, because a failing QCOMPARE returns at
        // once and would leave the narrowed path to the tests that follow.
        qputenv("PATH", path);
        // A variable that was not set before stays unset; writing back the saved value would
        // define it as empty.
        if (terminalSet)
            qputenv("TERMINAL", terminal);
        QCOMPARE(h_->boxes, (Boxes{{"message", message}}));
    }

    void restartButtonRestartsAndHelpButtonShowsTheHelp()
    {
        TForm1& f = *h_->form;
        const int starts = Starts(*h_);
        emit f.SpeedButton4->clicked();
        QCOMPARE(Starts(*h_), starts + 1);
        QVERIFY(GeneratorRunning());
        emit f.SpeedButton5->clicked();
        QVERIFY(Form2() != nullptr && Form2()->isVisible());
        QVERIFY(h_->boxes.isEmpty());
    }

private:
    // Owns the window through the harness; empty between tests, from cleanup to the next init.
    std::unique_ptr<WindowHarness> h_;
};

QTEST_MAIN(EntriesTest)
#include "ui_behaviour_entries_test.moc"
