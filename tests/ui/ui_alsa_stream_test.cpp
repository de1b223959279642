// The whole program path through the real ALSA library: the window loads its
// settings, starts the generator on the PCM "default" (here a file plugin over
// null, set up by a private configuration), and every byte that reaches the
// sound stack is checked against the synthesis computed on the side.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/number_texts.h"
#include "support/reference_stream.h"
#include "support/window_harness.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

namespace {

constexpr int32_t kBufferSize = 65536;

std::vector<uint8_t> ReadAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t buffer)
{
    const size_t from = buffer * kBufferSize;
    const size_t to = std::min(bytes.size(), from + kBufferSize);
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

bool IsPrefixOf(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

} // namespace

class AlsaStreamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(configDir_.isValid());
        capture_ = configDir_.filePath("capture.raw");
        const QString config = configDir_.filePath("asound.conf");
        std::ofstream(config.toStdString()) << "pcm.!default {\n"
                                               "  type file\n"
                                               "  slave.pcm { type null }\n"
                                               "  file \"" << capture_.toStdString() << "\"\n"
                                               "  format \"raw\"\n"
                                               "}\n";
        // Before the first ALSA call of this process: the file replaces the
        // system's configuration, so no sound card or sound server is involved.
        qputenv("ALSA_CONFIG_PATH", config.toUtf8());
    }

    // The program started on a settings file plays exactly the expected samples;
    // a click on a waveform button switches the stream at a buffer boundary to
    // the new waveform, started from time 0.
    void waveformClickSwitchesTheStreamAtABufferBoundary()
    {
        WindowHarness h;
        SetSoundBackend(platform::MakeAlsaBackend());
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QVERIFY2(h.boxes.isEmpty(), qPrintable(h.boxes.isEmpty() ? QString() : h.boxes.first().second));
        QVERIFY(GeneratorRunning());

        auto buffersWritten = [&] { return QFileInfo(capture_).size() / kBufferSize; };
        QVERIFY(QTest::qWaitFor([&] { return buffersWritten() >= 3; }, 20000));
        const qint64 beforeClick = buffersWritten();
        f.SpeedButton7->clicked(); // channel 1: square
        QVERIFY(QTest::qWaitFor([&] { return buffersWritten() >= beforeClick + 4; }, 20000));
        StopGenerator();
        QVERIFY(!h.boxes.size());

        // What the window asked for: ch. 1 1000 Hz 50 %, ch. 2 440 Hz 25 % triangle.
        const int32_t amp1 = PercentToRaw(50), amp2 = PercentToRaw(25);
        const tonolad::testing::Voice sine{1, 1000, amp1, 3, 440, amp2};
        const tonolad::testing::Voice square{2, 1000, amp1, 3, 440, amp2};
        tonolad::testing::StreamSynth before(kBufferSize, 48000, 0.0, 0.0);

        const std::vector<uint8_t> captured = ReadAll(capture_);
        const size_t buffers = (captured.size() + kBufferSize - 1) / kBufferSize;
        QVERIFY(buffers >= static_cast<size_t>(beforeClick) + 4);

        // The old sound runs on unbroken up to some buffer boundary...
        size_t boundary = 0;
        while (boundary < buffers) {
            const std::vector<uint8_t> expected = before.Next(sine);
            if (!IsPrefixOf(Slice(captured, boundary), expected))
                break;
            ++boundary;
        }
        QVERIFY2(boundary >= 1, "the first buffer is not the loaded settings' sound");
        QVERIFY2(boundary >= static_cast<size_t>(beforeClick) - 1,
                 "the sound changed before the click");
        QVERIFY2(boundary < buffers, "the click never reached the sound");

        // ...and from there on every byte is the new waveform from time 0.
        tonolad::testing::StreamSynth after(kBufferSize, 48000, 0.0, 0.0);
        for (size_t i = boundary; i < buffers; ++i)
            QVERIFY2(IsPrefixOf(Slice(captured, i), after.Next(square)),
                     qPrintable(QString("buffer %1 after the switch at %2 differs").arg(i).arg(boundary)));
        QVERIFY(buffers - boundary >= 2);
    }

private:
    QTemporaryDir configDir_;
    QString capture_;
};

QTEST_MAIN(AlsaStreamTest)
#include "ui_alsa_stream_test.moc"
