// When what a sound server plays changes the program's signal, and the line
// that says so: rates that differ, bits lost, and the conversions that lose
// nothing and so say nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/format_difference.h"

namespace tonolad::platform {
namespace {

using K = SampleKind;

ServerFormat Played(std::optional<SampleKind> kind, unsigned rate, ServerAnswer answer = ServerAnswer::Known)
{
    ServerFormat played;
    played.answer = answer;
    played.server = SoundServerKind::PulseAudio;
    played.kind = kind;
    played.rate = rate;
    return played;
}

TEST(FormatDifferenceTest, MessagesNameBothFormats)
{
    const struct {
        StreamSpec asked;
        ServerFormat played;
        std::string english;
        std::string russian;
    } cases[] = {
        // PulseAudio's s16le sink for a 24-bit 96 kHz stream.
        {{K::S24, 96000}, Played(K::S16, 48000),
         "the sound server plays s16 48000 Hz: the s24 96000 Hz stream is resampled and truncated to 16 bits",
         "Звуковой сервер воспроизводит s16 48000 Гц: поток s24 96000 Гц передискретизируется и усекается до 16 бит"},
        // PipeWire's float graph at its 48 kHz clock: the rate alone.
        {{K::S24, 96000}, Played(K::F32, 48000),
         "the sound server plays f32 48000 Hz: the s24 96000 Hz stream is resampled",
         "Звуковой сервер воспроизводит f32 48000 Гц: поток s24 96000 Гц передискретизируется"},
        // A float keeps 24 significant bits of a 32-bit integer.
        {{K::S32, 48000}, Played(K::F32, 48000),
         "the sound server plays f32 48000 Hz: the s32 48000 Hz stream is truncated to 24 bits",
         "Звуковой сервер воспроизводит f32 48000 Гц: поток s32 48000 Гц усекается до 24 бит"},
        {{K::S32, 44100}, Played(K::S24, 44100),
         "the sound server plays s24 44100 Hz: the s32 44100 Hz stream is truncated to 24 bits",
         "Звуковой сервер воспроизводит s24 44100 Гц: поток s32 44100 Гц усекается до 24 бит"},
        // A float's quiet samples lose their resolution in 24-bit integers too.
        {{K::F32, 192000}, Played(K::S24, 192000),
         "the sound server plays s24 192000 Hz: the f32 192000 Hz stream is truncated to 24 bits",
         "Звуковой сервер воспроизводит s24 192000 Гц: поток f32 192000 Гц усекается до 24 бит"},
        {{K::F32, 88200}, Played(K::S16, 44100),
         "the sound server plays s16 44100 Hz: the f32 88200 Hz stream is resampled and truncated to 16 bits",
         "Звуковой сервер воспроизводит s16 44100 Гц: поток f32 88200 Гц передискретизируется и усекается до 16 бит"},
        // A server that names no format of ours still tells its rate.
        {{K::S16, 44100}, Played(std::nullopt, 48000),
         "the sound server plays 48000 Hz: the s16 44100 Hz stream is resampled",
         "Звуковой сервер воспроизводит 48000 Гц: поток s16 44100 Гц передискретизируется"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_TRUE(Compare(c.asked, c.played).Any());
        EXPECT_EQ(DifferenceMessage(c.asked, c.played, MessageLanguage::English), c.english);
        EXPECT_EQ(DifferenceMessage(c.asked, c.played, MessageLanguage::Russian), c.russian);
    }
}

// Widened integers, integers of up to 24 bits in a float, a float in 32-bit
// integers (steps of 2^-31 of full scale) are the same signal; a server that
// did not answer, or no server, says nothing to compare.
TEST(FormatDifferenceTest, NoLineWhenNothingIsLost)
{
    const struct {
        StreamSpec asked;
        ServerFormat played;
    } cases[] = {
        {{K::S16, 48000}, Played(K::S16, 48000)},
        {{K::S16, 48000}, Played(K::S32, 48000)},
        {{K::S24, 96000}, Played(K::S32, 96000)},
        {{K::S16, 44100}, Played(K::F32, 44100)},
        {{K::S24, 48000}, Played(K::F32, 48000)},
        {{K::F32, 176400}, Played(K::S32, 176400)},
        {{K::F32, 48000}, Played(K::F32, 48000)},
        {{K::S32, 96000}, Played(K::S32, 96000)},
        {{K::S24, 48000}, Played(std::nullopt, 48000)},
        {{K::S24, 96000}, Played(K::S16, 48000, ServerAnswer::Unknown)},
        {{K::S24, 96000}, Played(std::nullopt, 0, ServerAnswer::NoServer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SampleKindName(c.asked.kind)) + " " + std::to_string(c.asked.rate) + " in " +
                     (c.played.kind ? SampleKindName(*c.played.kind) : "?") + " " + std::to_string(c.played.rate));
        EXPECT_EQ(Compare(c.asked, c.played), FormatDifference{});
        EXPECT_EQ(DifferenceMessage(c.asked, c.played, MessageLanguage::English), "");
        EXPECT_EQ(DifferenceMessage(c.asked, c.played, MessageLanguage::Russian), "");
    }
}

} // namespace
} // namespace tonolad::platform
