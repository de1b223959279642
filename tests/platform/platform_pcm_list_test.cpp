// The playback PCMs offered to the user: what is kept of ALSA's name hints, and
// the hints of a configuration of the test's own read through the real library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/pcm_list.h"

namespace tonolad::platform {

void PrintTo(const PlaybackPcm& pcm, std::ostream* out)
{
    *out << "{" << pcm.name << " | " << pcm.description << " | " << pcm.details << "}";
}

namespace {

namespace fs = std::filesystem;

TEST(PlaybackPcmsFrom, KeepsWhatCanPlayOnceEachWithItsDescriptionSplitIntoLines)
{
    const std::vector<PcmHint> hints = {
        {"default", "Playback/recording through the PulseAudio sound server", std::nullopt},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device without any conversions",
         std::nullopt},
        {"sysdefault:CARD=Mic", "USB Microphone\nDefault Audio Device", "Input"}, // records only
        {"front:CARD=USB,DEV=0", "USB Audio, USB Audio\nFront output / input", "Output"},
        {std::nullopt, "a hint without a name", std::nullopt},
        {"", "an empty name", std::nullopt},
        {"hw:CARD=PCH,DEV=0", "the same name again", std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"plug", "  padded  \n\n  and more\r\n lines ", std::nullopt},
    };
    const std::vector<PlaybackPcm> expected = {
        {"default", "Playback/recording through the PulseAudio sound server", ""},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog", "Direct hardware device without any conversions"},
        {"front:CARD=USB,DEV=0", "USB Audio, USB Audio", "Front output / input"},
        {"null", "", ""},
        {"plug", "padded", "and more lines"},
    };
    EXPECT_EQ(PlaybackPcmsFrom(hints), expected);
}

// The configuration replaces the system's: only the PCMs it defines with a
// hint are named, each with its description.
TEST(ListPlaybackPcms, NamesTheHintedPcmsOfTheConfiguration)
{
    char pattern[] = "/tmp/tonolad-pcm-list-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path conf = dir / "asound.conf";
    std::ofstream(conf) << "pcm.!default { type null hint { show on description \"Test default\" } }\n"
                           "pcm.tonolad_a { type null hint { show on description \"Test output A\" } }\n"
                           "pcm.tonolad_hidden { type null }\n"
                           "pcm.tonolad_b { type null hint { show on description \"Test output B\" } }\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);

    const std::vector<PlaybackPcm> expected = {
        {"default", "Test default", ""}, {"tonolad_a", "Test output A", ""}, {"tonolad_b", "Test output B", ""}};
    EXPECT_EQ(ListPlaybackPcms(), expected);

    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
} // namespace tonolad::platform
