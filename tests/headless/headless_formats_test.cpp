// The stream in every sample format at every rate: the export's file as
// libsndfile (and SoX, where it is installed) reads it, every sample the
// rule's, buffers of the same length in time, and the files' size limits.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/generator_lifecycle.h"
#include "headless/play.h"
#include "headless/wav_file.h"
#include "support/headless_export.h"
#include "support/test_files.h"
#include "synth/fill_channel.h"
#include "synth/reference_rules.h"

namespace tonolad::headless::testing {
namespace {

using namespace tonolad::testing;

// One channel's samples as long double values in the format's units
// (integers as they are, floats as they are).
using Samples = std::vector<long double>;

struct Channel {
    int32_t wave;
    int32_t frequency;
    double amplitude; // in the format's units
};

// What the rules give for the two channels, buffer after buffer of
// bufferFrames, the time carried over as the worker carries it; cut to frames.
std::vector<Samples> RuleStream(SampleFormat format, int32_t rate, int32_t bufferFrames, const Channel (&voices)[2],
                                int64_t frames)
{
    std::vector<Samples> out(2);
    for (int c = 0; c < 2; ++c) {
        double time = 0.0;
        std::vector<uint32_t> block(static_cast<size_t>(bufferFrames)); // 4 bytes: room for any format
        for (int64_t done = 0; done < frames; done += bufferFrames) {
            const ChannelFinish finish{.amplitude = voices[c].amplitude};
            ReferenceFillFormatChannel(format, block.data(), voices[c].wave, voices[c].frequency, finish, bufferFrames,
                                       time, rate);
            for (int32_t i = 0; i < bufferFrames && done + i < frames; ++i) {
                long double v = 0;
                switch (format) {
                case SampleFormat::S16:
                    v = reinterpret_cast<const int16_t*>(block.data())[i];
                    break;
                case SampleFormat::F32:
                    v = reinterpret_cast<const float*>(block.data())[i];
                    break;
                default:
                    v = static_cast<int32_t>(block[static_cast<size_t>(i)]);
                }
                out[static_cast<size_t>(c)].push_back(v);
            }
        }
    }
    return out;
}

struct ReadBack {
    SF_INFO info{};
    std::vector<Samples> channels = std::vector<Samples>(2);
    bool frontLeftRight = false;
};

// The file as libsndfile reads it: integers in their own units (it gives
// them left-justified in 32 bits), floats unscaled.
ReadBack ReadWithSndfile(const std::string& path, SampleFormat format)
{
    ReadBack r;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &r.info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile: " << sf_strerror(nullptr);
        return r;
    }
    int map[2] = {};
    r.frontLeftRight = sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map, sizeof map) == SF_TRUE &&
                       map[0] == SF_CHANNEL_MAP_LEFT && map[1] == SF_CHANNEL_MAP_RIGHT;
    const auto frames = static_cast<size_t>(r.info.frames);
    if (format == SampleFormat::F32) {
        sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
        std::vector<float> all(2 * frames);
        EXPECT_EQ(sf_readf_float(file, all.data(), r.info.frames), r.info.frames);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < 2; ++c)
                r.channels[c].push_back(all[2 * i + c]);
    } else {
        std::vector<int> all(2 * frames);
        EXPECT_EQ(sf_readf_int(file, all.data(), r.info.frames), r.info.frames);
        const int shift = 32 - FormatBits(format);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < 2; ++c)
                r.channels[c].push_back(all[2 * i + c] >> shift);
    }
    sf_close(file);
    return r;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool HaveSox()
{
    return std::system("command -v sox > /dev/null 2>&1") == 0;
}

struct FormatCase {
    SampleFormat format;
    int32_t rate;
    int32_t bufferFrames; // 341.33 ms at the rate, to the nearest frame
    int subtype;          // libsndfile's name of the samples
    const char* soxEncoding;
    const char* soxBits;
};

const FormatCase kFormats[] = {
    {SampleFormat::S16, 44100, 15053, SF_FORMAT_PCM_16, "Signed Integer PCM", "16"},
    {SampleFormat::S16, 96000, 32768, SF_FORMAT_PCM_16, "Signed Integer PCM", "16"},
    {SampleFormat::S24, 44100, 15053, SF_FORMAT_PCM_24, "Signed Integer PCM", "24"},
    {SampleFormat::S24, 96000, 32768, SF_FORMAT_PCM_24, "Signed Integer PCM", "24"},
    {SampleFormat::S32, 88200, 30106, SF_FORMAT_PCM_32, "Signed Integer PCM", "32"},
    {SampleFormat::S32, 192000, 65536, SF_FORMAT_PCM_32, "Signed Integer PCM", "32"},
    {SampleFormat::F32, 48000, 16384, SF_FORMAT_FLOAT, "Floating Point PCM", "32"},
    {SampleFormat::F32, 176400, 60211, SF_FORMAT_FLOAT, "Floating Point PCM", "32"},
};

std::string Name(const FormatCase& c)
{
    return FormatName(c.format) + " " + std::to_string(c.rate);
}

class ExportFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteSettings(dir.File("tonolad.dat"), ExampleLines());
        request.settingsPath = dir.File("tonolad.dat");
    }
    TempDir dir;
    StartRequest request;
};

// The example's sine at 50 % and, on channel 2, a triangle at a level, so both
// of a channel's amplitudes are met; two and a half buffers, so the time
// carries over between buffers and the last one is cut.
TEST_F(ExportFormats, EveryFormatAndRateReadsBackAsTheRulesSamples)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(Name(c));
        request.format = c.format;
        request.sampleRate = c.rate;
        request.channel1 = {.wave = WaveSine, .frequency = 15000, .amplitude = 50};
        request.channel2 = {.wave = WaveTriangle, .frequency = 440, .amplitude = {}, .off = false, .levelDbfs = -20.0};
        const int64_t frames = 2 * c.bufferFrames + c.bufferFrames / 2;
        const std::string path = dir.File(Name(c) + ".wav");
        ASSERT_EQ(Export(request, path, frames), "");

        const ReadBack r = ReadWithSndfile(path, c.format);
        EXPECT_EQ(r.info.samplerate, c.rate);
        EXPECT_EQ(r.info.channels, 2);
        ASSERT_EQ(r.info.frames, frames);
        // More than 16 bits is WAVE_FORMAT_EXTENSIBLE, front left and right.
        EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, c.format == SampleFormat::S16 ? SF_FORMAT_WAV : SF_FORMAT_WAVEX);
        EXPECT_EQ(r.info.format & SF_FORMAT_SUBMASK, c.subtype);
        if (c.format != SampleFormat::S16) {
            EXPECT_TRUE(r.frontLeftRight);
        }

        const Channel voices[2] = {{WaveSine, 15000, reference::PercentPeak(c.format, 50)},
                                   {WaveTriangle, 440, reference::LevelPeak(c.format, -20.0)}};
        const std::vector<Samples> rule = RuleStream(c.format, c.rate, c.bufferFrames, voices, frames);
        for (size_t ch = 0; ch < 2; ++ch) {
            size_t differ = 0;
            for (size_t i = 0; i < rule[ch].size(); ++i)
                differ += r.channels[ch][i] != rule[ch][i];
            EXPECT_EQ(differ, 0u) << "channel " << ch + 1;
        }

        if (HaveSox()) {
            const auto info = [&path](const char* what) {
                return Output(std::string("sox --i ") + what + " '" + path + "' 2>/dev/null");
            };
            EXPECT_EQ(info("-r"), std::to_string(c.rate));
            EXPECT_EQ(info("-c"), "2");
            EXPECT_EQ(info("-s"), std::to_string(frames));
            EXPECT_EQ(info("-b"), c.soxBits);
            EXPECT_EQ(info("-e"), c.soxEncoding);
        }
    }
}

// The figures asked of the higher rates and of floating point, against the
// rules written out here for the first buffer (it starts at time 0): a
// 30 kHz sine at 96 kHz in 24 bits, round(A sin(2π f k / rate)) in every
// sample, and in f32 the same value rounded once, straight to a float.
TEST_F(ExportFormats, ThirtyKilohertzAt96kAndFloatSamplesAreTheRuleRoundedOnce)
{
    struct Figure {
        SampleFormat format;
        int32_t percent;
    };
    for (const Figure f : {Figure{SampleFormat::S24, 89}, Figure{SampleFormat::F32, 89}}) {
        SCOPED_TRACE(FormatName(f.format));
        request.format = f.format;
        request.sampleRate = 96000;
        request.channel1 = {.wave = WaveSine, .frequency = 30000, .amplitude = f.percent};
        request.channel2.off = true;
        const int64_t frames = 32768;
        const std::string path = dir.File("30k.wav");
        ASSERT_EQ(Export(request, path, frames), "");
        const ReadBack r = ReadWithSndfile(path, f.format);
        ASSERT_EQ(r.info.frames, frames);

        const long double fullScale = f.format == SampleFormat::F32 ? 1.0L : 8388607.0L;
        const long double exact = f.percent * fullScale / 100.0L;
        const long double amplitude = f.format == SampleFormat::F32 ? exact : rintl(exact);
        const double omega = static_cast<double>(30000.0L * 6.283185307179586477L);
        size_t differ = 0;
        long double peak = 0;
        for (int64_t k = 0; k < frames; ++k) {
            const double t = static_cast<double>(static_cast<long double>(k) / 96000.0L);
            const long double value = amplitude * sinl(static_cast<long double>(omega) * static_cast<long double>(t));
            const long double expected =
                f.format == SampleFormat::F32 ? static_cast<long double>(static_cast<float>(value)) : rintl(value);
            differ += r.channels[0][static_cast<size_t>(k)] != expected;
            peak = std::max(peak, std::fabs(r.channels[0][static_cast<size_t>(k)]));
            differ += r.channels[1][static_cast<size_t>(k)] != 0;
        }
        EXPECT_EQ(differ, 0u);
        // 30 kHz at 96 kHz: 16 samples for 5 periods, the highest near the top.
        EXPECT_GT(peak, 0.99L * amplitude);
    }
}

// A WAV file counts its bytes in 32 bits: the longest export of each format
// is one frame short of what no longer fits; one frame more is refused
// before anything is written.
TEST_F(ExportFormats, TheLongestExportOfEachFormatIsTheLastThatFitsThirtyTwoBits)
{
    struct Limit {
        SampleFormat format;
        int64_t frames;
    };
    // (2^32 - 1 - 36) / 4, (2^32 - 1 - 60) / 6, (2^32 - 1 - 60) / 8.
    for (const Limit l : {Limit{SampleFormat::S16, 1073741814}, Limit{SampleFormat::S24, 715827872},
                          Limit{SampleFormat::S32, 536870904}, Limit{SampleFormat::F32, 536870904}}) {
        SCOPED_TRACE(FormatName(l.format));
        EXPECT_EQ(WavMaxFrames(l.format), l.frames);
        const std::vector<uint8_t> header = WavHeader(l.frames, 96000, l.format);
        const uint64_t riff = header[4] | header[5] << 8 | header[6] << 16 | uint64_t{header[7]} << 24;
        EXPECT_EQ(riff, header.size() - 8 + static_cast<uint64_t>(l.frames) * static_cast<uint64_t>(WavFrameBytes(l.format)));
        request.format = l.format;
        const std::string path = dir.File("long.wav");
        EXPECT_EQ(Export(request, path, l.frames + 1),
                  "cannot write " + path + ": " + std::to_string(l.frames + 1) + " frames do not fit a WAV file");
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "nothing is left at the path";
    }
}

} // namespace
} // namespace tonolad::headless::testing

namespace tonolad::headless::testing {
namespace {

// Headless play on ALSA itself, a file plugin over the null PCM keeping the
// first bytes played: what the device took is the export's file after its
// header, byte for byte, in each format at each rate, 24 bits in 3 bytes
// (the null PCM takes the first the device is offered).
TEST_F(ExportFormats, HeadlessPlayOnAlsaPlaysTheExportsBytes)
{
    int configs = 0;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(Name(c));
        request.format = c.format;
        request.sampleRate = c.rate;
        request.channel1 = {.wave = WaveSine, .frequency = MaxFrequency(c.rate), .amplitude = 70};
        request.channel2 = {.wave = WaveRisingRamp, .frequency = 997, .amplitude = {}, .off = false, .levelDbfs = -3.0};
        request.ditherSeed = 5;
        // A buffer and a half: the first two go in at the start at once.
        const int64_t frames = c.bufferFrames + c.bufferFrames / 2;
        const int64_t bytes = frames * WavFrameBytes(c.format);
        const std::string capture = dir.File(Name(c) + ".raw");
        // A file of its own each time: ALSA reads a configuration again
        // only when its name or time changes.
        const std::string conf = dir.File("asound" + std::to_string(++configs) + ".conf");
        WriteBytes(conf, "pcm.!default {\n"
                         "  type file\n"
                         "  slave.pcm { type null }\n"
                         "  file \"| head -c " + std::to_string(bytes) + " > '" + capture + "'; cat > /dev/null\"\n"
                         "  format \"raw\"\n"
                         "}\n");
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        SetSoundBackend(platform::MakeAlsaBackend("default"));

        PreparedStart start = PrepareStart(request);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(PlayHeadless(start, {"default", 0.2}, out, err), 0);
        std::rewind(out);
        char line[256] = {};
        EXPECT_NE(std::fgets(line, sizeof line, out), nullptr);
        const std::string said = " as " + StreamFormatText(c.format, c.rate) + " for 0.2 s: ";
        const bool isDefault = c.format == SampleFormat::S16 && c.rate == 48000;
        if (!isDefault) {
            EXPECT_NE(std::string(line).find(said), std::string::npos) << line;
        }
        std::fclose(out);
        std::fclose(err);
        SetSoundBackend(nullptr);

        for (int i = 0; i < 500 && static_cast<int64_t>(ReadBytes(capture).size()) < bytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string played = ReadBytes(capture);
        ASSERT_EQ(static_cast<int64_t>(played.size()), bytes);
        ASSERT_EQ(Export(request, dir.File("same.wav"), frames), "");
        EXPECT_TRUE(played == ReadBytes(dir.File("same.wav")).substr(static_cast<size_t>(WavHeaderBytes(c.format))))
            << "the play and the export differ";
    }
    ::unsetenv("ALSA_CONFIG_PATH");
}

} // namespace
} // namespace tonolad::headless::testing
