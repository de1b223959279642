// Start-up from a settings file, and closing with the settings written back.
#include "engine/number_texts.h"
#include "ui_behaviour_support.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void settingsFileSetsTheControlsAndTheBlock()
    {
        WindowHarness h;
        h.WriteSettings({"1234", "40", "2", "45", "0", "567", "30", "4", "1", "100", "10", "1", "300", "4000",
                         " 1.00000000000000E-0001", " 1.00000000000000E+0001", " 9.00000000000000E+0001",
                         " 2.50000000000000E+0000"});
        TForm1& f = h.Create();
        QVERIFY(h.boxes.isEmpty());

        QCOMPARE(f.Edit1->text(), QString("1234"));
        QCOMPARE(f.Edit2->text(), QString("567"));
        QCOMPARE(f.Edit3->text(), QString("45"));
        QCOMPARE(f.Label4->caption(), QString("40"));
        QCOMPARE(f.Label8->caption(), QString("30"));
        QCOMPARE(f.Label5->caption(), QString("100"));
        QCOMPARE(f.Label7->caption(), QString("10"));
        QVERIFY(f.CheckBox2->isChecked());
        QVERIFY(!f.CheckBox1->isChecked());
        QCOMPARE(f.UpDown1->position(), 2);
        QCOMPARE(f.UpDown5->position(), 1);
        QCOMPARE(f.UpDown4->position(), 40);
        QCOMPARE(f.UpDown6->position(), 30);
        // Positions from the derived frequencies, increments from the steps.
        QCOMPARE(f.UpDown2->position(), 1234);
        QCOMPARE(f.UpDown3->position(), 567);
        QCOMPARE(f.UpDown2->increment(), 100);
        QCOMPARE(f.UpDown3->increment(), 100);
        QCOMPARE(f.UpDown4->increment(), 10);
        QCOMPARE(f.UpDown6->increment(), 10);
        // Amplitude kind: the panel shows its units and values.
        QCOMPARE(f.Label9->caption(), QString("%"));
        QCOMPARE(f.Label10->caption(), QString("%"));
        QCOMPARE(f.Label12->caption(), QString("%"));
        QCOMPARE(f.SpeedButton18->caption(), QString("A<"));
        QCOMPARE(f.Edit4->text(), QString("10.00"));
        QCOMPARE(f.Edit5->text(), QString("90.00"));
        QCOMPARE(f.Edit6->text(), QString(" 2.50"));

        const ParameterBlock b = Block();
        QVERIFY(b.Ready);
        QVERIFY(!b.Linked);
        QVERIFY(!b.SweepOn);
        QCOMPARE(b.SampleRate, 48000);
        QCOMPARE(b.BufferSize, 65536);
        QCOMPARE(b.StartDir, QDir::currentPath().toStdString());
        QCOMPARE(b.Wave1, 2);
        QCOMPARE(b.Wave2, 4);
        QCOMPARE(b.Freq1, 1234);
        QCOMPARE(b.Amp1, PercentToRaw(40));
        QCOMPARE(b.OutWave2, 0);
        QCOMPARE(b.SweepFreqFrom, 300);
        QCOMPARE(b.SweepFreqTo, 4000);
        QVERIFY(GeneratorRunning());

        // Independent mode: channel 2's panels shown, the phase hidden; the bar
        // under the square wave lit, none for the silent channel 2.
        QVERIFY(!f.Panel5->isHidden());
        QVERIFY(f.Panel9->isHidden());
        QVERIFY(!f.Shape2->isHidden());
        for (Bar* bar : {f.Shape1, f.Shape3, f.Shape4, f.Shape5, f.Shape6, f.Shape7, f.Shape8, f.Shape9, f.Shape10})
            QVERIFY(bar->isHidden());
    }

    void missingFileStartsWithTheDefaultsSilently()
    {
        WindowHarness h;
        TForm1& f = h.Create();
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(f.Edit1->text(), QString("1000"));
        QCOMPARE(f.Edit4->text(), QString("20"));
        QCOMPARE(f.Label9->caption(), QString("Гц"));
        QCOMPARE(f.Label12->caption(), QString("Окт"));
        QCOMPARE(f.SpeedButton18->caption(), QString("f<"));
        QVERIFY(Block().Ready);
        QVERIFY(GeneratorRunning());
    }

    // A bad line is shown once and start-up goes on with that line's default.
    void badLineIsShownAndStartUpGoesOn()
    {
        WindowHarness h;
        QStringList lines = ExampleSettings();
        lines[2] = "x";
        lines[7] = "y";
        h.WriteSettings(lines);
        TForm1& f = h.Create();
        QCOMPARE(h.boxes, (Boxes{{"error", "'x' is not a valid integer value."}}));
        QVERIFY(Block().Ready);
        QVERIFY(GeneratorRunning());
        QCOMPARE(Block().Wave1, 1);
        QVERIFY(!f.Shape1->isHidden());
    }

    void closingWritesTheSettings()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.Edit1->setText("777");
        f.Edit5->setText("15000");
        QVERIFY(f.close());
        QVERIFY(!GeneratorRunning());
        QVERIFY(h.boxes.isEmpty());
        QFile file(h.Path("tonolad.dat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("777\r"));
        QCOMPARE(lines.value(13), QByteArray("15000\r"));
        QCOMPARE(Block().SweepFreqTo, 15000);
    }

    // Saving fails: the error, then the offer to close without saving. No keeps
    // the window open and playing; Yes closes it.
    void unwritableSettingsAskBeforeClosing()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QFile::remove(h.Path("tonolad.dat"));
        QVERIFY(QDir(h.Path("")).mkdir("tonolad.dat")); // cannot be replaced by a file

        h.AnswerQuestions(false);
        QVERIFY(!f.close());
        QCOMPARE(h.boxes.size(), 2);
        QCOMPARE(h.boxes[0].first, QString("error"));
        QVERIFY(h.boxes[0].second.endsWith('.'));
        QCOMPARE(h.boxes[1], (QPair<QString, QString>{"question",
                                                      "Не удалось сохранить настройки. Закрыть программу без сохранения?"}));
        QVERIFY(f.isVisible());
        QVERIFY(GeneratorRunning());

        h.boxes.clear();
        h.AnswerQuestions(true);
        QVERIFY(f.close());
        QCOMPARE(h.boxes.size(), 2);
        QVERIFY(!GeneratorRunning());
    }

    // A sweep field that is no integer in the frequency kind cannot be saved.
    void unreadableSweepFieldAtCloseIsTheConversionError()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.Edit4->setText("");
        h.AnswerQuestions(false);
        QVERIFY(!f.close());
        QCOMPARE(h.boxes.value(0), (QPair<QString, QString>{"error", "'' is not a valid integer value."}));
        QCOMPARE(h.boxes.value(1).first, QString("question"));
        QFile file(h.Path("tonolad.dat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("1000\r\n50\r\n"));
    }

    void windowOpensInTheTopLeftCorner()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.move(276, 169);
        f.show();
        QCOMPARE(f.pos(), QPoint(0, 0));
    }
};

QTEST_MAIN(StartupTest)
#include "ui_behaviour_startup_test.moc"
