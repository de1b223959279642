// The WAV export: the stream a start on the settings plays, byte for byte,
// behind a header an independent reader accepts; and nothing half-written
// when it fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "engine/errors.h"
#include "support/headless_export.h"
#include "support/reference_stream.h"
#include "support/test_files.h"

namespace tonolad::headless::testing {
namespace {

using namespace tonolad::testing;

// ---- the samples -------------------------------------------------------------

struct ExportCase {
    const char* name;
    std::vector<std::pair<int, std::string>> lines; // settings lines (1-based) changed from the example
    StartRequest request;                           // its settingsPath is filled in by the test
    int64_t frames;
    double time2; // where channel 2 starts
    // The voice of buffer k.
    std::function<Voice(size_t k)> voice;
};

StartRequest Changes(const std::function<void(StartRequest&)>& change)
{
    StartRequest r;
    change(r);
    return r;
}

// 100 -> 1000 Hz growing by half per buffer: what each buffer plays, the
// first one the start value, the one after the end the start again.
Voice FrequencySweepVoice(size_t k)
{
    int32_t f = 100;
    for (size_t i = 0; i < k; ++i) {
        f += static_cast<int32_t>(std::rint(static_cast<long double>(f) * 0.5L));
        if (f > 1000)
            f = 100;
    }
    return {1, f, 16384, 0, 0, 0};
}

// 10 -> 90 % by 20 % per buffer on the raw scale: 3277 to start, steps of
// 6553, the limit 29490.
Voice AmplitudeSweepVoice(size_t k)
{
    int32_t a = 3277;
    for (size_t i = 0; i < k; ++i) {
        a += 6553;
        if (a > 29490)
            a = 3277;
    }
    return {1, 1000, a, 0, 0, 0};
}

double LinkedTime2(int degrees, int frequency)
{
    return static_cast<double>(static_cast<long double>(360 - degrees) / 360.0L / frequency);
}

const ExportCase kCases[] = {
    {"example settings, three whole buffers", {}, {}, 3 * kBufferFrames, 0.0,
     [](size_t) { return Voice{1, 1000, 16384, 3, 440, 8192}; }},
    {"a length that is no whole number of buffers", {}, {}, 72001, 0.0,
     [](size_t) { return Voice{1, 1000, 16384, 3, 440, 8192}; }},
    {"every value of both channels changed",
     {},
     Changes([](StartRequest& r) {
         r.channel1 = {.wave = 2, .frequency = 5000, .amplitude = 100};
         r.channel2 = {.wave = 5, .frequency = 22000, .amplitude = 10};
     }),
     2 * kBufferFrames + 5, 0.0, [](size_t) { return Voice{2, 5000, 32767, 5, 22000, 3277}; }},
    {"channel 1 off", {}, Changes([](StartRequest& r) { r.channel1.off = true; }), 2 * kBufferFrames, 0.0,
     [](size_t) { return Voice{0, 1000, 16384, 3, 440, 8192}; }},
    {"channel 2 off, channel 1 a rising ramp",
     {},
     Changes([](StartRequest& r) {
         r.channel2.off = true;
         r.channel1.wave = WaveRisingRamp;
     }),
     2 * kBufferFrames, 0.0, [](size_t) { return Voice{WaveRisingRamp, 1000, 16384, 0, 440, 8192}; }},
    {"amplitudes outside 0..100 in the file take the spinners' ends",
     {{2, "150"}, {7, "-20"}}, {}, kBufferFrames, 0.0, [](size_t) { return Voice{1, 1000, 32767, 3, 440, 0}; }},
    {"linked, 90 degrees", {}, Changes([](StartRequest& r) { r.linkedDegrees = 90; }), 3 * kBufferFrames,
     LinkedTime2(90, 1000), [](size_t) { return Voice{1, 1000, 16384, 1, 1000, 16384}; }},
    {"linked, 37 degrees behind a 440 Hz triangle",
     {},
     Changes([](StartRequest& r) {
         r.linkedDegrees = 37;
         r.channel1.wave = 3;
         r.channel1.frequency = 440;
         r.channel2.off = false;
     }),
     2 * kBufferFrames + 100, LinkedTime2(37, 440), [](size_t) { return Voice{3, 440, 16384, 3, 440, 16384}; }},
    // A negative shift, as the window's phase field takes it: channel 2 ahead.
    {"linked, 90 degrees ahead", {}, Changes([](StartRequest& r) { r.linkedDegrees = -90; }), 2 * kBufferFrames,
     LinkedTime2(-90, 1000), [](size_t) { return Voice{1, 1000, 16384, 1, 1000, 16384}; }},
    // Linked mode is asked for to be heard: channel 2's box, unchecked in
    // the file, is checked.
    {"linked with channel 2 off in the file", {{5, "0"}}, Changes([](StartRequest& r) { r.linkedDegrees = 45; }),
     kBufferFrames + 9, LinkedTime2(45, 1000), [](size_t) { return Voice{1, 1000, 16384, 1, 1000, 16384}; }},
    {"frequency sweep over its end and back",
     {{13, "100"}, {14, "1000"}, {15, " 5.00000000000000E-0001"}},
     Changes([](StartRequest& r) { r.sweep = true; }), 9 * kBufferFrames + 1234, 0.0, FrequencySweepVoice},
    {"amplitude sweep over its end and back",
     {{12, "1"}, {16, "10"}, {17, "90"}, {18, "20"}},
     Changes([](StartRequest& r) { r.sweep = true; }), 8 * kBufferFrames, 0.0, AmplitudeSweepVoice},
};

void PrintTo(const ExportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExportSamples : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportSamples, AreTheStreamAStartPlays)
{
    const ExportCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> lines = ExampleLines();
    for (const auto& [number, text] : c.lines)
        lines[static_cast<size_t>(number - 1)] = text;
    const std::string settings = dir.File("tonolad.dat");
    WriteSettings(settings, lines);
    const std::string settingsBefore = ReadBytes(settings);

    StartRequest request = c.request;
    request.settingsPath = settings;
    const std::string wav = dir.File("out.wav");
    ASSERT_EQ(Export(request, wav, c.frames), "");

    std::vector<Voice> voices;
    for (size_t k = 0; k < BuffersFor(c.frames); ++k)
        voices.push_back(c.voice(k));
    const std::string file = ReadBytes(wav);
    ASSERT_EQ(file.size(), 44 + static_cast<size_t>(c.frames) * 4);
    const std::string data = file.substr(44);
    const std::string expected = ExpectedStream(voices, c.time2, c.frames);
    ASSERT_EQ(data.size(), expected.size());
    for (size_t at = 0; at < data.size(); at += 4) {
        if (data.compare(at, 4, expected, at, 4) != 0)
            FAIL() << "frame " << at / 4 << " (buffer " << at / 4 / kBufferFrames << ") differs";
    }
    EXPECT_EQ(ReadBytes(settings), settingsBefore) << "the settings file was touched";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.wav", "tonolad.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Settings, ExportSamples, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExportCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Independent of the reference stream: channel 2 starts (360 - 90) / 360 of a
// period ahead, which at 1000 Hz is 36 samples, so its sample k is channel 1's
// sample k + 36, all through, over a buffer boundary too. Held for the
// waveforms without jumps: at a jump of the square or a ramp, a sample that
// lies on the edge as far as the two channels' time positions can tell may
// fall to either side (the reference stream above holds those).
TEST(ExportLinked, ChannelTwoIsChannelOneAQuarterPeriodLate)
{
    TempDir dir;
    const std::string settings = dir.File("tonolad.dat");
    WriteSettings(settings, ExampleLines());
    for (const int32_t wave : {1, 3}) {
        StartRequest request;
        request.settingsPath = settings;
        request.linkedDegrees = 90;
        request.channel1.wave = wave;
        ASSERT_EQ(Export(request, dir.File("linked.wav"), 2 * kBufferFrames), "");
        const std::string data = ReadBytes(dir.File("linked.wav")).substr(44);
        const auto sample = [&](size_t frame, int channel) {
            int16_t v;
            std::memcpy(&v, data.data() + frame * 4 + static_cast<size_t>(channel) * 2, 2);
            return v;
        };
        int differing = 0;
        for (size_t k = 0; k + 36 < data.size() / 4; ++k)
            differing += sample(k, 1) != sample(k + 36, 0);
        EXPECT_EQ(differing, 0) << "waveform " << wave;
        EXPECT_NE(sample(100, 0), 0) << "waveform " << wave;
    }
}

// ---- the file ----------------------------------------------------------------

// The header as RIFF/WAVE spells it, read field by field.
TEST(ExportFile, HeaderSaysPcm16BitStereo48kHzAndTheLength)
{
    TempDir dir;
    StartRequest request;
    request.settingsPath = dir.File("absent.dat"); // the built-in settings
    ASSERT_EQ(Export(request, dir.File("out.wav"), 48001), "");
    const std::string file = ReadBytes(dir.File("out.wav"));
    ASSERT_EQ(file.size(), 44u + 48001 * 4);
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24;
    };
    const auto u16 = [&](size_t at) { return u32(at) & 0xFFFF; };
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);       // PCM
    EXPECT_EQ(u16(22), 2u);       // channels
    EXPECT_EQ(u32(24), 48000u);   // frames per second
    EXPECT_EQ(u32(28), 192000u);  // bytes per second
    EXPECT_EQ(u16(32), 4u);       // bytes per frame
    EXPECT_EQ(u16(34), 16u);      // bits per sample
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 48001u * 4);
}

// Python's wave module, a reader that is not ours, reads the format, the
// length and the very frames back.
TEST(ExportFile, PythonsWaveModuleReadsItBack)
{
    if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: python3 with its wave module is not on this machine";
    TempDir dir;
    StartRequest request;
    request.settingsPath = dir.File("absent.dat");
    request.sweep = true;
    const int64_t frames = 3 * kBufferFrames + 777;
    ASSERT_EQ(Export(request, dir.File("out.wav"), frames), "");

    const std::string script =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.getcomptype())\n"
        "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n";
    WriteBytes(dir.File("read.py"), script);
    const std::string command = "python3 '" + dir.File("read.py") + "' '" + dir.File("out.wav") + "' '" +
                                dir.File("frames.raw") + "' > '" + dir.File("said.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes(dir.File("said.txt"));
    EXPECT_EQ(ReadBytes(dir.File("said.txt")), "2 2 48000 " + std::to_string(frames) + " NONE\n");
    EXPECT_EQ(ReadBytes(dir.File("frames.raw")), ReadBytes(dir.File("out.wav")).substr(44));
}

// ---- failures ----------------------------------------------------------------

TEST(ExportFailure, PathThatCannotBeWrittenLeavesNothing)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("a directory"));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.File("no such directory/out.wav"), "No such file or directory"},
        {dir.File("a directory"), "Is a directory"},
    };
    for (const auto& c : cases) {
        StartRequest request;
        request.settingsPath = dir.File("absent.dat");
        EXPECT_EQ(Export(request, c.path, 1000), "cannot write " + c.path + ": " + c.reason);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a directory"});
}

// A write that fails half-way (a file size limit, with SIGXFSZ ignored, as
// the program runs its exports) and an export given up between two buffers:
// the file that was there stays as it was, and no temporary is left.
TEST(ExportFailure, FailingOrInterruptedHalfWayKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File("out.wav");
    WriteBytes(path, "the old file");

    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit lowered = old;
    lowered.rlim_cur = 200000; // three buffers and a bit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    StartRequest request;
    request.settingsPath = dir.File("absent.dat");
    const std::string tooBig = Export(request, path, 10 * kBufferFrames);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(tooBig, "cannot write " + path + ": File too large");
    EXPECT_EQ(ReadBytes(path), "the old file");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});

    PreparedStart start = PrepareStart(request);
    ExportRequest out;
    out.path = path;
    out.frames = 10 * kBufferFrames;
    int asked = 0;
    out.interrupted = [&asked] { return ++asked == 3; };
    EXPECT_EQ(ExportWav(start, out), "interrupted; " + path + " was not written");
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(ReadBytes(path), "the old file");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

// What is no regular file is written straight, with no temporary beside it
// (none could be renamed over a device or a pipe): /dev/null takes it all, and
// a pipe given up half-way keeps what it got, which the message says.
TEST(ExportStraight, ToADeviceOrAPipeByName)
{
    TempDir dir;
    StartRequest request;
    request.settingsPath = dir.File("absent.dat");
    EXPECT_EQ(Export(request, "/dev/null", 3 * kBufferFrames), "");

    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(pipe, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    PreparedStart start = PrepareStart(request);
    ExportRequest out;
    out.path = pipe;
    out.frames = 10 * kBufferFrames;
    int asked = 0;
    out.interrupted = [&asked] { return ++asked == 2; };
    EXPECT_EQ(ExportWav(start, out), "interrupted; " + pipe + " holds only the start of the WAV");
    reader.join();
    EXPECT_EQ(got.size(), 44 + 2 * static_cast<size_t>(kBufferFrames) * 4);
    EXPECT_EQ(got.substr(0, 4), "RIFF");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"pipe"});
}

// A start the window would refuse is no export either: linked mode with
// channel 1 at 0 Hz divides by zero.
TEST(ExportFailure, StartTheWindowRefusesWritesNothing)
{
    TempDir dir;
    std::vector<std::string> lines = ExampleLines();
    lines[0] = "0";
    WriteSettings(dir.File("tonolad.dat"), lines);
    StartRequest request;
    request.settingsPath = dir.File("tonolad.dat");
    request.linkedDegrees = 90;
    EXPECT_EQ(Export(request, dir.File("out.wav"), 1000), kDivisionByZero);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"tonolad.dat"});
}

// ---- progress ----------------------------------------------------------------

TEST(ExportProgress, ShownAsOneLineRewrittenOnlyOnceTheExportTakesItsTime)
{
    TempDir dir;
    StartRequest request;
    request.settingsPath = dir.File("absent.dat");
    const std::string path = dir.File("out.wav");
    for (const bool slow : {true, false}) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> shown(std::tmpfile(), std::fclose);
        ASSERT_NE(shown, nullptr);
        PreparedStart start = PrepareStart(request);
        ExportRequest out;
        out.path = path;
        out.frames = 20 * kBufferFrames;
        out.progress = shown.get();
        // "Slow": shown from the start; otherwise after an hour, which no
        // export of 7 s takes.
        out.progressAfter = slow ? std::chrono::milliseconds(0) : std::chrono::hours(1);
        ASSERT_EQ(ExportWav(start, out), "");
        std::rewind(shown.get());
        std::string text;
        for (int ch; (ch = std::fgetc(shown.get())) != EOF;)
            text += static_cast<char>(ch);
        if (!slow) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_EQ(text.rfind("\rtonolad: exporting " + path + ":", 0), 0u) << text;
        const std::string last = "\rtonolad: exporting " + path + ": 100 %\n";
        ASSERT_GE(text.size(), last.size());
        EXPECT_EQ(text.substr(text.size() - last.size()), last);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line, rewritten";
    }
}

} // namespace
} // namespace tonolad::headless::testing
