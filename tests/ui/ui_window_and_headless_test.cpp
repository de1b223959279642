// The window and the command line's headless modes start the same way: for a
// table of settings files, the window, --no-window and --export leave the same
// parameter block after the same buffers, and what the window queues on the
// device after its start-up is, byte for byte, what the export writes for the
// same settings file (and so what headless play plays, which queues the
// export's stream). And the window reads and writes the settings file the
// command line names.
#include <QFileInfo>
#include <optional>
#include <type_traits>

#include "headless/export_wav.h"
#include "headless/run.h"
#include "headless/start.h"
#include "support/window_harness.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

constexpr int kBuffers = 8;

QByteArray Joined(const std::vector<std::vector<uint8_t>>& buffers, size_t from)
{
    QByteArray bytes;
    for (size_t i = from; i < buffers.size(); ++i)
        bytes.append(reinterpret_cast<const char*>(buffers[i].data()), static_cast<qsizetype>(buffers[i].size()));
    return bytes;
}

// The export's samples, without the header, for the harness's settings file.
QByteArray Exported(const WindowHarness& h, StartRequest request)
{
    request.settingsPath = h.Path("tonolad.dat").toStdString();
    PreparedStart start = headless::PrepareStart(request);
    headless::ExportRequest out;
    out.path = h.Path("export.wav").toStdString();
    out.frames = int64_t{kBuffers} * 16384;
    const std::string error = headless::ExportWav(start, out);
    if (!error.empty())
        return QByteArray::fromStdString("export failed: " + error);
    QFile file(h.Path("export.wav"));
    if (!file.open(QIODevice::ReadOnly))
        return "export unreadable";
    return file.readAll().mid(44);
}

// Lets the device play until the worker has queued `count` buffers since
// `from`, and returns those.
QByteArray Played(WindowHarness& h, size_t from, size_t count)
{
    if (!h.WaitForQueued(from + 2))
        return "the worker did not start";
    while (h.QueuedCount() < from + count) {
        if (h.NextBuffer().empty())
            return "the worker stopped queuing";
    }
    std::vector<std::vector<uint8_t>> queued = h.backend->Queued();
    queued.resize(from + count);
    return Joined(queued, from);
}

// What a start leaves in the block that the window, --no-window and --export
// must agree on: every value the worker plays and the settings file holds.
// (Ready, StartDir and the time positions' epoch are the window's own.)
QStringList Differences(const ParameterBlock& a, const ParameterBlock& b)
{
    QStringList differ;
    const auto text = [](auto value) {
        if constexpr (std::is_floating_point_v<decltype(value)>)
            return QString::number(value, 'g', 17);
        else
            return QString::number(value);
    };
    const auto check = [&](const char* name, auto x, auto y) {
        if (x != y)
            differ << QStringLiteral("%1: %2 against %3").arg(QLatin1String(name), text(x), text(y));
    };
    check("SampleRate", a.SampleRate, b.SampleRate);
    check("BufferSize", a.BufferSize, b.BufferSize);
    check("OutWave1", a.OutWave1, b.OutWave1);
    check("Freq1", a.Freq1, b.Freq1);
    check("Amp1", a.Amp1, b.Amp1);
    check("Time1", a.Time1, b.Time1);
    check("OutWave2", a.OutWave2, b.OutWave2);
    check("Freq2", a.Freq2, b.Freq2);
    check("Amp2", a.Amp2, b.Amp2);
    check("Time2", a.Time2, b.Time2);
    check("SweepOn", a.SweepOn, b.SweepOn);
    check("Wave1", a.Wave1, b.Wave1);
    check("Wave2", a.Wave2, b.Wave2);
    check("FreqStep", a.FreqStep, b.FreqStep);
    check("AmpStep", a.AmpStep, b.AmpStep);
    check("AmpSweep", a.AmpSweep, b.AmpSweep);
    check("SweepFreqFrom", a.SweepFreqFrom, b.SweepFreqFrom);
    check("SweepFreqTo", a.SweepFreqTo, b.SweepFreqTo);
    check("SweepFreqStep", a.SweepFreqStep, b.SweepFreqStep);
    check("SweepAmpFrom", a.SweepAmpFrom, b.SweepAmpFrom);
    check("SweepAmpTo", a.SweepAmpTo, b.SweepAmpTo);
    check("SweepAmpStep", a.SweepAmpStep, b.SweepAmpStep);
    check("Linked", a.Linked, b.Linked);
    check("BaseFreq1", a.BaseFreq1, b.BaseFreq1);
    check("BaseAmp1", a.BaseAmp1, b.BaseAmp1);
    return differ;
}

} // namespace

class WindowAndHeadlessTest : public QObject {
    Q_OBJECT
private slots:
    // Each mode as the program runs it, on a device that never hands a buffer
    // back: the worker synthesises buffer 0, queues it and waits; the stop
    // lets it synthesise buffer 1 before it ends. So each leaves the block
    // after two buffers, as the export of two buffers does.
    void theWindowAndTheHeadlessModesStartFromTheSameBlock()
    {
        const struct {
            const char* name;
            std::optional<QStringList> file; // nothing: no settings file
            QList<QPair<int, QString>> lines; // changed lines of the example, numbered from 1
            bool fileHasAProblem = false;
        } cases[] = {
            {"the example", ExampleSettings(), {}},
            {"no settings file", std::nullopt, {}},
            {"an empty file", QStringList{}, {}},
            {"a bad line keeps its default", ExampleSettings(), {{1, "12x"}}, true},
            {"amplitudes outside the spinners' range", ExampleSettings(), {{2, "150"}, {7, "-20"}}},
            {"both channels off", ExampleSettings(), {{5, "0"}, {9, "0"}}},
            {"ramps and the amplitude sweep kind", ExampleSettings(), {{3, "4"}, {8, "5"}, {12, "1"}}},
            {"0 Hz and steps the layout has not", ExampleSettings(), {{1, "0"}, {10, "100"}, {11, "10"}}},
            {"frequencies beyond the fields' range", ExampleSettings(), {{1, "99999999"}, {6, "30000"}}},
            {"a file cut short after four lines", ExampleSettings().mid(0, 4), {}, true},
        };
        for (const auto& c : cases) {
            WindowHarness h;
            h.backend->SetNeverComplete(true);
            if (c.file) {
                QStringList lines = *c.file;
                for (const auto& [number, text] : c.lines)
                    lines[number - 1] = text;
                h.WriteSettings(lines);
            }
            const std::string settingsPath = h.Path("tonolad.dat").toStdString();

            h.Create();
            QVERIFY2(h.boxes.size() == (c.fileHasAProblem ? 1 : 0), c.name);
            QVERIFY2(h.backend->WaitUntil([](const auto& k) { return k.queued == 1 && k.waiting == 1; }), c.name);
            h.form.reset();
            const ParameterBlock window = Block();

            StartRequest start;
            start.settingsPath = settingsPath;
            headless::HeadlessRun play;
            play.mode = headless::HeadlessRun::Mode::Play;
            play.seconds = 1.0;
            QVERIFY2(headless::RunHeadless(start, play) == headless::kExitOk, c.name);
            const ParameterBlock noWindow = Block();

            headless::HeadlessRun exportRun;
            exportRun.mode = headless::HeadlessRun::Mode::Export;
            exportRun.exportPath = h.Path("export.wav").toStdString();
            exportRun.seconds = 2 * 16384 / 48000.0;
            QVERIFY2(headless::RunHeadless(start, exportRun) == headless::kExitOk, c.name);
            const ParameterBlock exported = Block();

            const QStringList playDiffers = Differences(window, noWindow);
            QVERIFY2(playDiffers.isEmpty(), qPrintable(QString(c.name) + ", window against --no-window: " +
                                                       playDiffers.join(QStringLiteral("; "))));
            const QStringList exportDiffers = Differences(window, exported);
            QVERIFY2(exportDiffers.isEmpty(), qPrintable(QString(c.name) + ", window against --export: " +
                                                         exportDiffers.join(QStringLiteral("; "))));

            // And the first buffer each played or wrote, byte for byte.
            const std::vector<std::vector<uint8_t>> queued = h.backend->Queued();
            QVERIFY2(queued.size() == 2, c.name); // the window's and the play's
            QVERIFY2(queued[0] == queued[1], c.name);
            QFile file(h.Path("export.wav"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll().mid(44, 65536) ==
                         QByteArray(reinterpret_cast<const char*>(queued[0].data()), 65536),
                     c.name);
        }
    }

    void plainStart()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        h.Create();
        QVERIFY(h.boxes.isEmpty());
        const QByteArray window = Played(h, 0, kBuffers);
        h.form.reset(); // the worker stops before the export takes the block
        const QByteArray exported = Exported(h, {});
        QCOMPARE(window.size(), exported.size());
        QVERIFY2(window == exported, "the window played other samples than the export wrote");
    }

    // The sweep button pressed right after start-up, before the device has
    // taken the first buffer: every buffer from the first is swept, as in the
    // export with --sweep.
    void sweepStartedRightAfterStartUp()
    {
        WindowHarness h;
        QStringList lines = ExampleSettings();
        lines[12] = "100";
        lines[13] = "1000";
        lines[14] = " 5.00000000000000E-0001";
        h.WriteSettings(lines);
        h.backend->SetHoldOpen(true);
        TForm1& f = h.Create();
        QVERIFY(h.boxes.isEmpty());
        emit f.SpeedButton17->clicked();
        QVERIFY(Block().SweepOn);
        h.backend->SetHoldOpen(false);
        const QByteArray window = Played(h, 0, kBuffers);
        h.form.reset();
        StartRequest request;
        request.sweep = true;
        const QByteArray exported = Exported(h, request);
        QCOMPARE(window.size(), exported.size());
        QVERIFY2(window == exported, "the window's sweep played other samples than the export wrote");
        QVERIFY(qAbs(ChannelFrequency(std::vector<uint8_t>(window.begin() + 65536, window.begin() + 131072), 0) -
                     150.0) < 1.0);
    }

    // The mode button, then 45 typed into the phase field and confirmed: the
    // restarted worker plays what the export writes with --linked 45.
    void linkedWithAConfirmedPhase()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY(h.WaitForQueued(2));
        emit f.SpeedButton21->clicked();
        emit f.SpeedButton6->clicked();
        f.Edit3->setText("45");
        const size_t before = h.QueuedCount();
        QTest::keyClick(f.Edit3, Qt::Key_Return);
        QVERIFY(h.boxes.isEmpty());
        const QByteArray window = Played(h, before, kBuffers);
        h.form.reset();
        StartRequest request;
        request.linkedDegrees = 45;
        const QByteArray exported = Exported(h, request);
        QCOMPARE(window.size(), exported.size());
        QVERIFY2(window == exported, "the window's linked mode played other samples than the export wrote");
    }

    // --settings for the window: read at start-up and written on closing,
    // with ./tonolad.dat left alone.
    void settingsFileNamedOnTheCommandLine()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        QStringList mine = ExampleSettings();
        mine[0] = "1234";
        h.WriteSettings(mine, "mine.dat");
        QFile local(h.Path("tonolad.dat"));
        QVERIFY(local.open(QIODevice::ReadOnly));
        const QByteArray localBefore = local.readAll();
        local.close();

        TForm1& f = h.Create({.settingsPath = h.Path("mine.dat").toStdString()});
        QCOMPARE(f.Edit1->text(), QString("1234"));
        QCOMPARE(Block().Freq1, 1234);
        f.Edit2->setText("555");
        QVERIFY(f.close());

        QFile written(h.Path("mine.dat"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("1234\r"));
        QCOMPARE(lines.value(5), QByteArray("555\r"));
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), localBefore);
    }
};

QTEST_MAIN(WindowAndHeadlessTest)
#include "ui_window_and_headless_test.moc"
