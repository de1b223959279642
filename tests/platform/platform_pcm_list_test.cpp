// The playback PCMs offered to the user: what is kept of ALSA's name hints, and
// the hints of a configuration of the test's own read through the real library;
// whether they open, found out without waiting on one that hangs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/pcm_list.h"
#include "platform/pcm_probe.h"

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

// Whether each PCM opens, told without any one holding the caller up: a card
// another program holds is busy (never waited for), a PCM that cannot open is
// unusable, and one whose open hangs (as a stopped sound server's plugin
// does) is given up after `each`, the rest probed on; past `all` every name
// left is given up. The probes given up end by themselves later.
TEST(ProbePlaybackPcms, TellsWhatOpensWithoutWaitingForOneThatHangs)
{
    char pattern[] = "/tmp/tonolad-pcm-probe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path conf = dir / "asound.conf";
    const fs::path stopped = dir / "server.stopped";
    const fs::path lock = dir / "card.lock";
    std::ofstream(conf) << "pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
                        << "pcm.tonolad_free { type null }\n"
                        << "pcm.tonolad_card { type tonoladpaced lock \"" << lock.string() << "\" }\n"
                        << "pcm.tonolad_no_card { type hw card 29 }\n"
                        << "pcm.tonolad_stalled { type tonoladpaced stall_while \"" << stopped.string() << "\" }\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    std::ofstream(stopped) << "stopped\n";
    // Another program's hold on the card.
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    using P = PcmAvailability;
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        std::vector<std::string> pcms;
        milliseconds each, all;
        std::vector<P> expected;
        milliseconds atMost;
    } cases[] = {
        {"one hangs among the others",
         {"tonolad_free", "tonolad_card", "tonolad_stalled", "tonolad_no_card", "nosuch", "tonolad_free"},
         milliseconds(300), milliseconds(5000),
         {P::Free, P::Busy, P::NoAnswer, P::Unusable, P::Unusable, P::Free}, milliseconds(1500)},
        {"three hang, past the whole bound",
         {"tonolad_stalled", "tonolad_stalled", "tonolad_stalled", "tonolad_free"}, milliseconds(300),
         milliseconds(500), {P::NoAnswer, P::NoAnswer, P::NoAnswer, P::NoAnswer}, milliseconds(1200)},
        {"nothing to probe", {}, milliseconds(300), milliseconds(500), {}, milliseconds(200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(ProbePlaybackPcms(c.pcms, c.each, c.all), c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - began, c.atMost);
    }

    // Back from the stop, and the card let go: everything opens.
    fs::remove(stopped);
    ::close(held);
    EXPECT_EQ(ProbePlaybackPcms({"tonolad_stalled", "tonolad_card"}, milliseconds(2000), milliseconds(4000)),
              (std::vector<P>{P::Free, P::Free}));

    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
} // namespace tonolad::platform
