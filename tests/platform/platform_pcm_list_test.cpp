// The playback PCMs offered to the user: what is kept of ALSA's name hints, and
// the hints of a configuration of the test's own read through the real library
// (the same as alsa-lib's own listing gives); whether they open, found out
// without waiting on one that hangs, and without a word on standard error.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/pcm_list.h"
#include "platform/pcm_probe.h"
#include "platform/sound_device.h"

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

// What snd_device_name_hint gives, which loads the configuration afresh (and
// runs its hooks) on every call; with no sound card, the software PCMs.
std::vector<PlaybackPcm> AlsaOwnHints()
{
    const auto part = [](const void* hint, const char* id) -> std::optional<std::string> {
        const std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, id), &std::free);
        return value ? std::optional<std::string>(value.get()) : std::nullopt;
    };
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return {};
    std::vector<PcmHint> raw;
    for (void** hint = hints; *hint != nullptr; ++hint)
        raw.push_back(PcmHint{part(*hint, "NAME"), part(*hint, "DESC"), part(*hint, "IOID")});
    snd_device_name_free_hint(hints);
    return PlaybackPcmsFrom(raw);
}

// The hints come from the configuration the process has loaded, and are
// those alsa-lib's own listing gives: on the system's configuration as
// installed, and on one with every rule of the hints (shown or not, the
// arguments' defaults, aliases, a slave's description, a device named, the
// configuration's own entries with their directions).
TEST(ListPlaybackPcms, GivesWhatAlsaListsItself)
{
    char pattern[] = "/tmp/tonolad-pcm-hints-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string rules = "pcm.a { type null hint { show on description \"Shown\" } }\n"
                              "pcm.b { type null hint { show off description \"Not shown\" } }\n"
                              "pcm.c { type null }\n"
                              "pcm.d { type null hint { omit_noargs true description \"Only with arguments\" } }\n"
                              "pcm.e { @args [ X ] @args.X { type string } type null hint { description \"No default\" } }\n"
                              "pcm.f { @args [ X ] @args.X { type string default \"x\" } type null hint { description \"Default\" } }\n"
                              "pcm.g \"a\"\n"
                              "pcm.h { type plug slave.pcm { type null hint { description \"From below\" } } hint { show on } }\n"
                              "pcm.i { type plug slave.pcm { type null hint { description \"Below only\" } } }\n"
                              "pcm.j { type hw card 29 device 0 hint { description \"A card's device\" } }\n"
                              "pcm.k { type null hint { device 1 description \"A device\" } }\n"
                              "pcm.l { type null hint { description \"Two\\nlines\" } }\n"
                              "pcm.m { type null hint { show maybe description \"Not a boolean\" } }\n"
                              "pcm.n { type null hint \"not a compound\" }\n"
                              "namehint.pcm [ \"own|Own entry\" \"bare\" \"input|Records|IOIDInput\" \"output|Plays|IOIDOutput\" ]\n";
    const struct {
        const char* name;
        std::string config; // empty: the system's
    } cases[] = {
        {"the system's configuration", ""},
        {"the rules, definitions without a hint hidden", "defaults.namehint.showall off\n" + rules},
        {"the rules, definitions without a hint shown", "defaults.namehint.showall on\n" + rules},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].config.empty()) {
            unsetenv("ALSA_CONFIG_PATH");
        } else {
            const fs::path conf = dir / ("asound" + std::to_string(i) + ".conf");
            std::ofstream(conf) << cases[i].config;
            setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        }
        const std::vector<PlaybackPcm> ours = ListPlaybackPcms();
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, AlsaOwnHints());
    }

    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Opening the jack PCM with no JACK server running fails without a word:
// libjack prints five lines of its own unless told not to.
TEST(ProbePlaybackPcms, JackWithoutAServerSaysNothing)
{
    bool installed = false;
    std::error_code ec;
    for (const auto& lib : fs::directory_iterator("/usr/lib", ec))
        installed = installed || fs::exists(lib.path() / "alsa-lib/libasound_module_pcm_jack.so", ec);
    if (!installed)
        GTEST_SKIP() << "libasound2-plugins' jack plugin is not installed";
    unsetenv("ALSA_CONFIG_PATH"); // the system's, which names it
    unsetenv("JACK_DEFAULT_SERVER");
    // The plugin names its client after the program, and warns on its own
    // when the name is too long: the program's is short.
    program_invocation_short_name = const_cast<char*>("tonolad");

    char pattern[] = "/tmp/tonolad-jack-stderr-XXXXXX";
    const int file = mkstemp(pattern);
    ASSERT_GE(file, 0);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    const std::vector<PcmAvailability> probed = ProbePlaybackPcms({"jack"}, std::chrono::milliseconds(2000),
                                                                std::chrono::milliseconds(2000));
    const bool opened = MakeAlsaBackend("jack")->OpenForPlayback(AudioFormat{}) != nullptr;
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(pattern);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(pattern);

    EXPECT_EQ(probed, std::vector<PcmAvailability>{PcmAvailability::Unusable});
    EXPECT_FALSE(opened);
    EXPECT_EQ(printed, "");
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
