// The window's line when the sound server plays another format than the one
// chosen, asked of a private PulseAudio whose sink is s16le at 48 kHz: the
// window's watch brings the server's answer in Russian, the program's own
// 16 bits at 48 kHz take it away, and an ask superseded by a later choice
// never shows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <vector>

#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "support/sound_server.h"
#include "ui/server_format_watch.h"

namespace tonolad::servers {
namespace {

void SetStream(int32_t rate, SampleFormat format)
{
    Params().Locked([&](ParameterBlock& b) {
        b.SampleRate = rate;
        b.Format = format;
    });
}

// Runs the event loop until `shown` has `count` lines or `ms` have passed.
void WaitForLines(const std::vector<QString>& shown, size_t count, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (shown.size() < count && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(WindowServerFormat, TheServersOtherFormatIsShownAndTheProgramsOwnTakesItAway)
{
    int argc = 1;
    char name[] = "servers_window_format_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    SoundServer server(ServerPath::PulseAudio);
    ASSERT_TRUE(server.Start()) << server.Error();
    server.ExportToThisProcess();
    SetOutputDevice("default");

    std::vector<QString> shown;
    ui::ServerFormatWatch watch(nullptr, [&](const QString& line) { shown.push_back(line); });

    SetStream(96000, SampleFormat::S24);
    watch.Recheck();
    WaitForLines(shown, 1, 5000);
    ASSERT_EQ(shown.size(), 1u) << "no answer within 5 s";
    EXPECT_EQ(shown[0].toStdString(),
              "Звуковой сервер воспроизводит s16 48000 Гц: поток s24 96000 Гц передискретизируется и усекается до 16 бит");

    // Back to the program's own stream: nothing to ask, the line goes at once.
    SetStream(48000, SampleFormat::S16);
    watch.Recheck();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].isEmpty());

    // A choice made before the last ask's answer came: only the newest is
    // shown (32 bits at 48 kHz, truncated to the sink's 16, not resampled).
    SetStream(96000, SampleFormat::S24);
    watch.Recheck();
    SetStream(48000, SampleFormat::S32);
    watch.Recheck();
    WaitForLines(shown, 4, 3000);
    ASSERT_EQ(shown.size(), 3u) << "an answer shown twice, or the superseded one shown";
    EXPECT_EQ(shown[2].toStdString(),
              "Звуковой сервер воспроизводит s16 48000 Гц: поток s32 48000 Гц усекается до 16 бит");
}

} // namespace
} // namespace tonolad::servers
