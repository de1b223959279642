// The window and the command line's headless modes start the same way: what
// the window queues on the device after its start-up is, byte for byte, what
// the export writes for the same settings file (and so what headless play
// plays, which queues the export's stream). And the window reads and writes
// the settings file the command line names.
#include <QFileInfo>

#include "headless/export_wav.h"
#include "headless/start.h"
#include "ui_behaviour_support.h"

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

} // namespace

class WindowAndExportTest : public QObject {
    Q_OBJECT
private slots:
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

        TForm1& f = h.Create(h.Path("mine.dat"));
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

QTEST_MAIN(WindowAndExportTest)
#include "ui_window_and_export_test.moc"
