// Long verification of the fast synthesis kernel: random waveforms,
// frequencies, amplitudes and start times, each run over consecutive blocks and
// compared sample for sample (and time for time) with the plain extended rules.
//
//   synth_verify [--seconds S] [--cases N] [--seed X] [--max-start T]
//
//   --seconds    audio per case, in seconds (default 10)
//   --cases      number of random cases (default 200)
//   --seed       random seed (default 1)
//   --max-start  start times are drawn from 0 to this (default 200000 s)
//
// Prints the samples compared, the mismatches (with the first few), the
// fallback figures, and exits with 1 when anything differs.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "synth/fast_fill_channel.h"
#include "synth/fill_channel.h"

namespace {

struct Options {
    double seconds = 10.0;
    long cases = 200;
    unsigned long long seed = 1;
    double maxStart = 200000.0;
};

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--seconds")
            options.seconds = std::strtod(value, &end);
        else if (arg == "--cases")
            options.cases = std::strtol(value, &end, 10);
        else if (arg == "--seed")
            options.seed = std::strtoull(value, &end, 10);
        else if (arg == "--max-start")
            options.maxStart = std::strtod(value, &end);
        else
            return false;
        if (end == value || *end != '\0')
            return false;
    }
    return options.seconds > 0 && options.cases > 0 && options.maxStart >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tonolad;
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--cases N] [--seed X] [--max-start T]\n", argv[0]);
        return 2;
    }
    constexpr int32_t kN = 32768; // 16384 samples per block, as the worker uses
    constexpr int32_t kH = kN / 2;
    const long blocks = static_cast<long>(options.seconds * 48000.0 / kH) + 1;

    std::mt19937_64 random(options.seed);
    std::uniform_int_distribution<int32_t> code(1, 5);
    std::uniform_int_distribution<int32_t> frequency(1, 22000);
    std::uniform_int_distribution<int32_t> amplitude(0, 32767);
    std::uniform_real_distribution<double> start(0.0, options.maxStart);
    std::uniform_int_distribution<int> kind(0, 3);

    std::vector<int16_t> plain(kH), fast(kH);
    FastFillStats stats;
    int64_t compared = 0;
    int64_t mismatches = 0;
    for (long i = 0; i < options.cases; ++i) {
        const int32_t c = code(random);
        const int32_t f = frequency(random);
        const int32_t a = amplitude(random);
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
        double tPlain = t0;
        double tFast = t0;
        for (long b = 0; b < blocks; ++b) {
            ReferenceFillChannel(plain.data(), c, f, a, kN, tPlain);
            if (!FastFillChannel(fast.data(), c, f, a, kN, tFast, 48000, &stats))
                FillChannel(fast.data(), c, f, a, kN, tFast);
            for (int32_t k = 0; k < kH; ++k) {
                ++compared;
                if (plain[k] != fast[k] && mismatches++ < 10)
                    std::printf("MISMATCH code %d F %d A %d T %.17g block %ld sample %d: plain %d fast %d\n", c,
                                f, a, t0, b, k, plain[k], fast[k]);
            }
            if (std::memcmp(&tPlain, &tFast, sizeof tPlain) != 0) {
                if (mismatches++ < 10)
                    std::printf("MISMATCH code %d F %d A %d T %.17g: time after block %ld: plain %.17g fast %.17g\n",
                                c, f, a, t0, b, tPlain, tFast);
                tFast = tPlain;
            }
        }
    }
    const double n = static_cast<double>(stats.samples > 0 ? stats.samples : 1);
    std::printf("cases %ld, %ld blocks of %d samples each (%.1f s of sound per case)\n", options.cases, blocks, kH,
                blocks * kH / 48000.0);
    std::printf("samples compared: %" PRId64 "\n", compared);
    std::printf("mismatches: %" PRId64 "\n", mismatches);
    std::printf("fast kernel: %" PRId64 " samples; plain rule near a boundary %" PRId64 " (%.2e), settled in "
                "extended %" PRId64 " (%.2e), times fixed up %" PRId64 " (%.2e), calls left to the plain rules %" PRId64
                "\n",
                stats.samples, stats.fallbacks, stats.fallbacks / n, stats.settled, stats.settled / n,
                stats.timeFixups, stats.timeFixups / n, stats.referenceCalls);
    return mismatches == 0 ? 0 : 1;
}
