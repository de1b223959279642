// Start-up from a settings file, and closing with the settings written back.
#include <random>

#include "engine/number_texts.h"
#include "support/window_harness.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

QByteArray FileOf(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// The line a settings file's message has under it in the box: the file's
// full path (the harness's directory is the current one) and the line.
QString Place(const WindowHarness& h, const QString& name, int line = 0)
{
    QString place = "\nФайл настроек: " + QDir(h.Path("")).canonicalPath() + "/" + name;
    if (line > 0)
        place += QStringLiteral(", строка %1").arg(line);
    return place;
}

QByteArray ExampleWithLine(int number, const QByteArray& text)
{
    QByteArray bytes;
    const QStringList lines = ExampleSettings();
    for (int i = 0; i < lines.size(); ++i)
        bytes += (i + 1 == number ? text : lines[i].toUtf8()) + "\r\n";
    return bytes;
}

} // namespace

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
        QCOMPARE(h.boxes, (Boxes{{"error", "'x' is not a valid integer value." + Place(h, "tonolad.dat", 3)}}));
        QVERIFY(Block().Ready);
        QVERIFY(GeneratorRunning());
        QCOMPARE(Block().Wave1, 1);
        QVERIFY(!f.Shape1->isHidden());
    }

    // Whatever the file holds, start-up runs to its end: the window is complete
    // (bars, sweep panel, up-downs), the worker plays, and a bad line is shown
    // once and never again.
    void startUpAlwaysCompletes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("box");  // the one error box, "" for none, "*" for any
        QTest::addColumn<bool>("example"); // the example file but for one line: it sounds

        // "%place" stands for the line under the message: the file and the line.
        QTest::newRow("phase of letters") << ExampleWithLine(4, "abc")
                                          << "'abc' is not a valid integer value.%place4" << true;
        QTest::newRow("phase digits past what the field reads")
            << ExampleWithLine(4, "        45") << "'        45' is not a valid integer value.%place4" << true;
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + FileOf(ExampleSettings()) << "" << true;
        // No settings in it at all: the built-in ones, which sound like the example.
        QTest::newRow("empty") << QByteArray() << "" << true;
        QTest::newRow("blank lines") << QByteArray("\r\n\r\n \t\r\n\n") << "" << true;
        QTest::newRow("NUL in a frequency") << ExampleWithLine(1, QByteArray("10\0", 3))
                                            << "'10\\x00' is not a valid integer value.%place1" << true;
        QByteArray noise(4096, '\0');
        std::mt19937 random(13);
        for (char& byte : noise)
            byte = static_cast<char>(random() & 0xFF);
        QTest::newRow("4 KB of random bytes") << noise << "*" << false;
    }

    void startUpAlwaysCompletes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, box);
        QFETCH(bool, example);

        WindowHarness h;
        {
            QFile out(h.Path("tonolad.dat"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(file), file.size());
        }
        TForm1& f = h.Create();
        if (box.contains("%place"))
            box = box.left(box.indexOf("%place")) + Place(h, "tonolad.dat", box.back().digitValue());
        if (box == "*") {
            QCOMPARE(h.boxes.size(), 1);
            QCOMPARE(h.boxes[0].first, QString("error"));
            QVERIFY(!h.boxes[0].second.contains(QChar(0)));
        } else {
            QCOMPARE(h.boxes, (box.isEmpty() ? Boxes{} : Boxes{{"error", box}}));
        }

        const ParameterBlock b = Block();
        QVERIFY(b.Ready);
        QVERIFY(!b.Linked);
        QCOMPARE(b.SampleRate, 48000);
        QCOMPARE(b.BufferSize, 65536);
        QVERIFY(GeneratorRunning());
        QVERIFY(h.WaitForQueued(1));

        // The bars show what is generated.
        const Bar* bars[] = {f.Shape1, f.Shape2, f.Shape3, f.Shape4, f.Shape5,
                             f.Shape6, f.Shape7, f.Shape8, f.Shape9, f.Shape10};
        for (int k = 1; k <= 5; ++k) {
            QCOMPARE(!bars[k - 1]->isHidden(), b.OutWave1 == k);
            QCOMPARE(!bars[k + 4]->isHidden(), b.OutWave2 == k);
        }
        // The sweep panel names the kind whose values its fields show.
        QCOMPARE(f.Label9->caption(), b.AmpSweep ? QString("%") : QString("Гц"));
        QCOMPARE(f.SpeedButton18->caption(), b.AmpSweep ? QString("A<") : QString("f<"));
        // The frequency up-downs step from the frequencies that play.
        QCOMPARE(f.UpDown2->position(), qBound(f.UpDown2->minimum(), b.Freq1, f.UpDown2->maximum()));
        QCOMPARE(f.UpDown3->position(), qBound(f.UpDown3->minimum(), b.Freq2, f.UpDown3->maximum()));
        QCOMPARE(f.UpDown2->increment(), b.FreqStep);
        QCOMPARE(f.UpDown4->increment(), b.AmpStep);

        if (example) {
            QCOMPARE(f.Edit3->text(), QString("90"));
            const std::vector<uint8_t> buffer = h.backend->Queued().front();
            QVERIFY(qAbs(ChannelFrequency(buffer, 0) - 1000.0) < 1.0);
            QVERIFY(qAbs(ChannelFrequency(buffer, 1) - 440.0) < 1.0);
            QCOMPARE(f.UpDown2->position(), 1000);
            QCOMPARE(f.UpDown2->increment(), 10);
        }

        // The error does not come back with every click.
        h.boxes.clear();
        f.SpeedButton7Click();
        QVERIFY(h.boxes.isEmpty());
        QCOMPARE(Block().Wave1, 2);
    }

    // Any step of start-up that fails is shown once, and the steps after it
    // still run. Linked mode before start-up with channel 1 at 0 Hz makes each
    // application of the controls divide by zero: start-up's own and the one
    // inside StartGenerator, which then starts no worker.
    void failingStepIsShownOnceAndTheStepsAfterItRun()
    {
        WindowHarness h;
        QStringList lines = ExampleSettings();
        lines[0] = "0";
        lines[9] = "100"; // steps the layout's increments do not have
        lines[10] = "10";
        h.WriteSettings(lines);
        Params().Locked([](ParameterBlock& b) { b.Linked = true; });
        TForm1& f = h.Create();
        QCOMPARE(h.boxes, (Boxes{{"error", "Floating point division by zero."}}));
        QVERIFY(!GeneratorRunning());

        const ParameterBlock b = Block();
        QVERIFY(b.Ready);
        QVERIFY(!b.Linked);
        QCOMPARE(b.SampleRate, 48000);
        QCOMPARE(b.BufferSize, 65536);
        QCOMPARE(f.Label12->caption(), QString("Окт"));
        QCOMPARE(f.UpDown2->increment(), 100);
        QCOMPARE(f.UpDown3->increment(), 100);
        QCOMPARE(f.UpDown4->increment(), 10);
        QCOMPARE(f.UpDown6->increment(), 10);

        // In independent mode now, the restart button gets the sound going.
        f.SpeedButton4Click();
        QVERIFY(GeneratorRunning());
        QCOMPARE(h.boxes.size(), 1);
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
        QCOMPARE(h.boxes[0], (QPair<QString, QString>{"error", "File access denied." + Place(h, "tonolad.dat")}));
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

    // A settings file's message says which file, by its full path, and for a
    // bad line which line, under the message it always had; a file named on
    // the command line by a relative path too. Not so a sweep field that
    // cannot be saved (above): that is no file's problem.
    void settingsMessagesSayWhichFileAndLine_data()
    {
        QTest::addColumn<QString>("named");  // the window's settings file, "" for tonolad.dat
        QTest::addColumn<QString>("broken"); // "line 6", "folder" (at start-up) or "save" (at close)
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");
        QTest::newRow("bad line 6") << "" << "line 6" << "'4k' is not a valid integer value." << 6;
        QTest::newRow("bad line 6, a file named relative to here")
            << "sub/mine.dat" << "line 6" << "'4k' is not a valid integer value." << 6;
        QTest::newRow("a folder in the way at start-up") << "" << "folder" << "File access denied." << 0;
        QTest::newRow("a folder in the way at close, a file named")
            << "sub/mine.dat" << "save" << "File access denied." << 0;
    }

    void settingsMessagesSayWhichFileAndLine()
    {
        QFETCH(QString, named);
        QFETCH(QString, broken);
        QFETCH(QString, message);
        QFETCH(int, line);
        WindowHarness h;
        QVERIFY(QDir(h.Path("")).mkpath("sub"));
        const QString file = named.isEmpty() ? QStringLiteral("tonolad.dat") : named;
        QStringList lines = ExampleSettings();
        lines[5] = "4k";
        if (broken == "folder")
            QVERIFY(QDir(h.Path("")).mkpath(file));
        else
            h.WriteSettings(broken == "save" ? ExampleSettings() : lines, file);
        TForm1& f = h.Create(named.isEmpty() ? StartRequest{} : StartRequest{.settingsPath = named.toStdString()});
        if (broken == "save") {
            QVERIFY(h.boxes.isEmpty());
            QVERIFY(QFile::remove(h.Path(file)));
            QVERIFY(QDir(h.Path("")).mkpath(file));
            h.AnswerQuestions(true);
            QVERIFY(f.close());
            QCOMPARE(h.boxes.size(), 2); // the error, then whether to close without saving
        }
        QCOMPARE(h.boxes.value(0), (QPair<QString, QString>{"error", message + Place(h, file, line)}));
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
