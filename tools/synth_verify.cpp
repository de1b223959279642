// Long verification of the fast synthesis kernel: random sample formats,
// rates, waveforms, frequencies, amplitudes (whole percents and levels' real
// peaks, either sign), dither and start times, each run over consecutive
// buffers of 341.33 ms and compared sample for sample (byte for byte) and
// time for time with the plain extended rules.
//
//   synth_verify [--seconds S] [--cases N] [--seed X] [--max-start T]
//                [--format s16|s24|s32|f32|all] [--rate HZ|all]
//
//   --seconds    audio per case, in seconds (default 10)
//   --cases      number of random cases (default 200)
//   --seed       random seed (default 1)
//   --max-start  start times are drawn from 0 to this (default 200000 s)
//   --format     the sample format of every case, or one drawn per case (default all)
//   --rate       the rate of every case (44100 to 192000), or one of the six
//                the program offers drawn per case (default all)
//
// Prints the samples compared, the mismatches (with the first few), the
// kernel's figures per format, and exits with 1 when anything differs.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "synth/fast_fill_channel.h"
#include "synth/fill_channel.h"
#include "synth/reference_rules.h"
#include "synth/sample_format.h"

namespace {

using tonolad::SampleFormat;

constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};
constexpr const char* kFormatNames[] = {"s16", "s24", "s32", "f32"};
constexpr int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

struct Options {
    double seconds = 10.0;
    long cases = 200;
    unsigned long long seed = 1;
    double maxStart = 200000.0;
    int format = -1; // index into kFormats; -1: drawn per case
    long rate = 0;   // 0: drawn per case
};

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        char* end = nullptr;
        const char* text = value.c_str();
        if (arg == "--seconds") {
            options.seconds = std::strtod(text, &end);
        } else if (arg == "--cases") {
            options.cases = std::strtol(text, &end, 10);
        } else if (arg == "--seed") {
            options.seed = std::strtoull(text, &end, 10);
        } else if (arg == "--max-start") {
            options.maxStart = std::strtod(text, &end);
        } else if (arg == "--format") {
            options.format = -2;
            for (int f = 0; f < 4; ++f)
                if (value == kFormatNames[f])
                    options.format = f;
            if (value == "all")
                options.format = -1;
            if (options.format == -2)
                return false;
            continue;
        } else if (arg == "--rate") {
            if (value == "all") {
                options.rate = 0;
                continue;
            }
            options.rate = std::strtol(text, &end, 10);
            if (options.rate < 44100 || options.rate > 192000)
                return false;
        } else {
            return false;
        }
        if (end == text || *end != '\0')
            return false;
    }
    return options.seconds > 0 && options.cases > 0 && options.maxStart >= 0;
}

// A channel block of any format, in storage of its own type.
struct Block {
    SampleFormat format;
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    std::vector<float> f32;

    Block(SampleFormat f, int32_t frames) : format(f), s16(f == SampleFormat::S16 ? frames : 0),
          s32(f == SampleFormat::S24 || f == SampleFormat::S32 ? frames : 0), f32(f == SampleFormat::F32 ? frames : 0)
    {
    }
    void* Data()
    {
        return format == SampleFormat::S16   ? static_cast<void*>(s16.data())
               : format == SampleFormat::F32 ? static_cast<void*>(f32.data())
                                             : static_cast<void*>(s32.data());
    }
    const void* At(size_t k) const
    {
        return format == SampleFormat::S16   ? static_cast<const void*>(&s16[k])
               : format == SampleFormat::F32 ? static_cast<const void*>(&f32[k])
                                             : static_cast<const void*>(&s32[k]);
    }
    double Value(size_t k) const
    {
        if (format == SampleFormat::S16)
            return s16[k];
        if (format == SampleFormat::F32)
            return f32[k];
        return s32[k];
    }
};

} // namespace

int main(int argc, char** argv)
{
    using namespace tonolad;
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--cases N] [--seed X] [--max-start T] [--format s16|s24|s32|f32|all] "
                     "[--rate HZ|all]\n",
                     argv[0]);
        return 2;
    }

    std::mt19937_64 random(options.seed);
    std::uniform_int_distribution<int32_t> code(1, 5);
    std::uniform_int_distribution<int> anyFormat(0, 3);
    std::uniform_int_distribution<int> anyRate(0, 5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> start(0.0, options.maxStart);
    std::uniform_int_distribution<int> kind(0, 3);

    FastFillStats stats[4];
    int64_t compared = 0;
    int64_t mismatches = 0;
    int64_t casesOf[4] = {};
    for (long i = 0; i < options.cases; ++i) {
        const int f = options.format >= 0 ? options.format : anyFormat(random);
        const SampleFormat format = kFormats[f];
        const auto rate = static_cast<int32_t>(options.rate != 0 ? options.rate : kRates[anyRate(random)]);
        const auto frames = static_cast<int32_t>(16384LL * rate / 48000);
        const long blocks = static_cast<long>(options.seconds * rate / frames) + 1;
        const int32_t c = code(random);
        const auto top = static_cast<int32_t>(0.45 * rate);
        const int32_t frequency = 1 + static_cast<int32_t>(unit(random) * top);
        // A whole percent's peak, or a level's real one, of either sign.
        double amplitude = unit(random) < 0.5 ? reference::PercentPeak(format, std::floor(unit(random) * 10001.0) / 100.0L)
                                              : reference::LevelPeak(format, -120.0 * unit(random));
        if (unit(random) < 0.2)
            amplitude = -amplitude;
        const bool dither = unit(random) < 0.5;
        double t0 = start(random);
        switch (kind(random)) { // whole seconds, tiny starts and plain fractions alike
        case 0:
            t0 = static_cast<double>(static_cast<int64_t>(t0));
            break;
        case 1:
            t0 *= 1e-6;
            break;
        default:
            break;
        }
        ++casesOf[f];
        Block plain(format, frames);
        Block fast(format, frames);
        double tPlain = t0;
        double tFast = t0;
        uint64_t index = static_cast<uint64_t>(unit(random) * 1e9);
        const auto bytes = static_cast<size_t>(ChannelSampleBytes(format));
        for (long b = 0; b < blocks; ++b) {
            const ChannelFinish finish{.amplitude = amplitude, .dither = dither, .seed = options.seed + i,
                                       .channel = static_cast<uint32_t>(i & 1), .index = index};
            ReferenceFillFormatChannel(format, plain.Data(), c, frequency, finish, frames, tPlain, rate);
            if (!FastFillFormatChannel(format, fast.Data(), c, frequency, finish, frames, tFast, rate, &stats[f]))
                FillFormatChannel(format, fast.Data(), c, frequency, finish, frames, tFast, rate);
            for (int32_t k = 0; k < frames; ++k) {
                ++compared;
                if (std::memcmp(plain.At(static_cast<size_t>(k)), fast.At(static_cast<size_t>(k)), bytes) != 0 &&
                    mismatches++ < 10)
                    std::printf("MISMATCH %s %d Hz code %d F %d A %.17g%s T %.17g block %ld sample %d: plain %.9g "
                                "fast %.9g\n",
                                kFormatNames[f], rate, c, frequency, amplitude, dither ? " dithered" : "", t0, b, k,
                                plain.Value(static_cast<size_t>(k)), fast.Value(static_cast<size_t>(k)));
            }
            if (std::memcmp(&tPlain, &tFast, sizeof tPlain) != 0) {
                if (mismatches++ < 10)
                    std::printf("MISMATCH %s %d Hz code %d F %d T %.17g: time after block %ld: plain %.17g fast "
                                "%.17g\n",
                                kFormatNames[f], rate, c, frequency, t0, b, tPlain, tFast);
                tFast = tPlain;
            }
            index += static_cast<uint64_t>(frames);
        }
    }
    std::printf("cases %ld, %.1f s of sound each, in buffers of 341.33 ms\n", options.cases, options.seconds);
    std::printf("samples compared: %" PRId64 "\n", compared);
    std::printf("mismatches: %" PRId64 "\n", mismatches);
    for (int f = 0; f < 4; ++f) {
        if (casesOf[f] == 0)
            continue;
        const FastFillStats& s = stats[f];
        const double n = static_cast<double>(s.samples > 0 ? s.samples : 1);
        std::printf("%s (%" PRId64 " cases): fast kernel %" PRId64 " samples; plain rule near a boundary %" PRId64
                    " (%.2e), settled in extended %" PRId64 " (%.2e), times fixed up %" PRId64
                    " (%.2e), calls left to the plain rules %" PRId64 ", split phase %" PRId64 "\n",
                    kFormatNames[f], casesOf[f], s.samples, s.fallbacks, s.fallbacks / n, s.settled, s.settled / n,
                    s.timeFixups, s.timeFixups / n, s.referenceCalls, s.splitCalls);
    }
    return mismatches == 0 ? 0 : 1;
}
