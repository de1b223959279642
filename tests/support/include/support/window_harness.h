#pragma once
// The main window as its tests set it up: a private current directory with a
// settings file, the test sound device, and message boxes recorded instead of
// shown; and what a test reads from the buffers the device received.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "support/test_files.h"
#include "support/test_sound_device.h"
#include "ui/form1.h"
#include "ui/message_boxes.h"

namespace tonolad::ui::testing {

using Boxes = QList<QPair<QString, QString>>; // kind, text

// The example file's lines (support/test_files.h).
inline QStringList ExampleSettings()
{
    QStringList lines;
    for (const std::string& line : tonolad::testing::ExampleLines())
        lines << QString::fromStdString(line);
    return lines;
}

class WindowHarness {
public:
    WindowHarness()
    {
        oldDir_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        recorder_.onBox = [this](const QString& kind, const QString& text) { boxes.append({kind, text}); };
        SetMessageBoxRecorder(&recorder_);
        backend = std::make_shared<platform::TestSoundBackend>();
        SetSoundBackend(backend);
        Params().Reset();
    }

    ~WindowHarness()
    {
        form.reset();
        SetMessageBoxRecorder(nullptr);
        QDir::setCurrent(oldDir_);
    }

    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    void WriteSettings(const QStringList& lines, const QString& name = QStringLiteral("tonolad.dat")) const
    {
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString& line : lines)
            file.write(line.toUtf8() + "\r\n");
    }

    // The window as the program creates it: the generator started on the
    // command line's start (a settings file of its own, levels, dither)
    // before any widget exists, then the window constructed and FormCreate
    // run on that start. `between` runs after the start, before the window
    // exists. (The program also holds the sound until the display answers;
    // the tests' display is there from the start.)
    TForm1& Create(const StartRequest& request = {}, const std::function<void()>& between = {})
    {
        auto start = std::make_unique<StartBeforeWindow>(request);
        if (between)
            between();
        form = std::make_unique<TForm1>();
        form->FormCreate(std::move(start));
        return *form;
    }

    void AnswerQuestions(bool yes) { recorder_.answerYes = yes; }

    // Waits until the worker has queued `count` buffers in all and is waiting.
    bool WaitForQueued(size_t count) const { return backend->WaitForQueued(count); }
    size_t QueuedCount() const { return backend->Snapshot().queued; }

    // Lets the device finish one buffer and waits for the worker's next one.
    std::vector<uint8_t> NextBuffer()
    {
        const size_t before = QueuedCount();
        backend->Complete(1);
        if (!backend->WaitForQueued(before + 1))
            return {};
        return backend->Queued().back();
    }

    std::shared_ptr<platform::TestSoundBackend> backend;
    std::unique_ptr<TForm1> form;
    Boxes boxes;

private:
    QTemporaryDir dir_;
    QString oldDir_;
    MessageBoxRecorder recorder_;
};

inline int16_t Sample(const std::vector<uint8_t>& buffer, size_t frame, int channel)
{
    const size_t at = frame * 4 + static_cast<size_t>(channel) * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(buffer[at] | (buffer[at + 1] << 8)));
}

// The frequency of one channel of a stereo buffer at 48000 Hz, from the spacing
// of its first and last rising zero crossings; 0 for a silent channel.
inline double ChannelFrequency(const std::vector<uint8_t>& buffer, int channel)
{
    const size_t frames = buffer.size() / 4;
    long first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        if (Sample(buffer, i - 1, channel) < 0 && Sample(buffer, i, channel) >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * 48000.0 / static_cast<double>(last - first);
}

inline bool ChannelSilent(const std::vector<uint8_t>& buffer, int channel)
{
    for (size_t i = 0; i < buffer.size() / 4; ++i)
        if (Sample(buffer, i, channel) != 0)
            return false;
    return true;
}

inline int PeakOf(const std::vector<uint8_t>& buffer, int channel)
{
    int peak = 0;
    for (size_t i = 0; i < buffer.size() / 4; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(Sample(buffer, i, channel))));
    return peak;
}

inline ParameterBlock Block() { return Params().Copy(); }

} // namespace tonolad::ui::testing
