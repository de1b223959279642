// The fast synthesis kernel against the plain extended-precision rules: every
// sample and every time position must be identical.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "synth/fast_fill_channel.h"
#include "synth/fill_channel.h"
#include "synth/reference_rules.h"
#include "support/sanitized_build.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using testing::kSanitized;

// Normal build: 6 blocks of 16384 samples (about 2 s of sound) per case.
// Sanitizers: 2 blocks of 4096.
constexpr int32_t kN = kSanitized ? 8192 : 32768;
constexpr int kBlocks = kSanitized ? 2 : 6;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Comparison {
    int64_t samples = 0;
    int64_t mismatches = 0;
    std::string first; // description of the first difference
};

std::string Describe(int32_t code, int32_t f, int32_t a, double t0)
{
    std::ostringstream s;
    s.precision(17);
    s << "code " << code << ", F " << f << ", A " << a << ", T " << t0;
    return s.str();
}

// Runs `blocks` consecutive calls of both forms from time t0 with buffer size n
// and compares the samples and the time after every call. `fast` is the form
// under test: FastFillChannel directly (with stats) or the public FillChannel.
Comparison CompareRun(int32_t code, int32_t f, int32_t a, double t0, int32_t n, int blocks,
                      FastFillStats* stats, bool* everyCallFast = nullptr)
{
    Comparison result;
    const int32_t h = n / 2 > 0 ? n / 2 : 0;
    // Both blocks start with the same marker so untouched samples compare too.
    std::vector<int16_t> ref(static_cast<size_t>(h) + 1, int16_t{0x5a5a});
    std::vector<int16_t> fast(static_cast<size_t>(h) + 1, int16_t{0x5a5a});
    double tRef = t0;
    double tFast = t0;
    for (int b = 0; b < blocks; ++b) {
        const double blockStart = tRef;
        ReferenceFillChannel(ref.data(), code, f, a, n, tRef);
        if (stats) {
            const bool took = FastFillChannel(fast.data(), code, f, a, n, tFast, 48000, stats);
            if (!took)
                FillChannel(fast.data(), code, f, a, n, tFast);
            if (everyCallFast && !took)
                *everyCallFast = false;
        } else {
            FillChannel(fast.data(), code, f, a, n, tFast);
        }
        for (size_t k = 0; k < ref.size(); ++k) {
            ++result.samples;
            if (ref[k] != fast[k]) {
                if (result.mismatches++ == 0) {
                    std::ostringstream s;
                    s.precision(17);
                    s << Describe(code, f, a, t0) << ": block " << b << " (start " << blockStart
                      << ") sample " << k << ": plain " << ref[k] << ", fast " << fast[k];
                    result.first = s.str();
                }
            }
        }
        if (!SameBits(tRef, tFast)) {
            if (result.mismatches++ == 0) {
                std::ostringstream s;
                s.precision(17);
                s << Describe(code, f, a, t0) << ": time after block " << b << ": plain " << tRef
                  << ", fast " << tFast;
                result.first = s.str();
            }
            tFast = tRef; // keep comparing the samples from the same start
        }
    }
    return result;
}

const int32_t kFrequencies[] = {1, 2, 3, 7, 440, 1000, 4000, 12000, 22000};
const int32_t kAmplitudes[] = {0, 1, 3, 328, 16384, 32767};
const double kStarts[] = {0.0, 3600.0, 86400.0, 131000.0};

class FastKernelGrid : public ::testing::TestWithParam<int32_t> {};

// Every code, frequency, amplitude and start time of the table, over about two
// seconds of consecutive blocks: identical samples and times, and the fast
// kernel takes every call itself.
TEST_P(FastKernelGrid, MatchesPlainRulesSampleForSample)
{
    const int32_t code = GetParam();
    FastFillStats stats;
    int64_t samples = 0;
    int64_t mismatches = 0;
    for (const int32_t f : kFrequencies) {
        for (const int32_t a : kAmplitudes) {
            for (const double t0 : kStarts) {
                bool everyCallFast = true;
                const Comparison c = CompareRun(code, f, a, t0, kN, kBlocks, &stats, &everyCallFast);
                samples += c.samples;
                mismatches += c.mismatches;
                EXPECT_EQ(c.mismatches, 0) << c.first;
                EXPECT_TRUE(everyCallFast) << Describe(code, f, a, t0) << " was left to the plain rules";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(stats.referenceCalls, 0);
    // Exact ties at time 0 (x = 0.5 of a 12 kHz square, sin(π/6) with odd A, ...)
    // fall back by design; over the whole table they stay a small share.
    EXPECT_LT(stats.fallbacks, samples / 20);
    RecordProperty("samples", std::to_string(samples));
    RecordProperty("fallbacks", std::to_string(stats.fallbacks));
    std::printf("code %d: %lld samples compared, %lld mismatches; %lld by the plain rule, %lld settled "
                "in extended precision, %lld sample times fixed up\n",
                code, static_cast<long long>(samples), static_cast<long long>(mismatches),
                static_cast<long long>(stats.fallbacks), static_cast<long long>(stats.settled),
                static_cast<long long>(stats.timeFixups));
}

INSTANTIATE_TEST_SUITE_P(Codes, FastKernelGrid,
                         ::testing::Values(WaveSine, WaveSquare, WaveTriangle, WaveRisingRamp, WaveFallingRamp),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Code" + std::to_string(info.param);
                         });

// Start times where the sample times cross a power of two inside the block, or
// lie on one: the double sum of the time and the quotient must fall back to the
// extended sum exactly where it could round differently.
TEST(FastKernel, BinadeCrossingsOfTheSampleTime)
{
    const double starts[] = {0.5 - 1e-6, 0.25, 1.0, 1.0 - 0x1p-40, 2047.9, 65535.8, 131072.0,
                             std::nextafter(4096.0, 0.0)};
    for (const double t0 : starts) {
        for (const int32_t code : {WaveSine, WaveSquare, WaveFallingRamp}) {
            FastFillStats stats;
            const Comparison c = CompareRun(code, 1000, 32767, t0, kN, 2, &stats);
            EXPECT_EQ(c.mismatches, 0) << c.first;
        }
    }
}

// The sample times are where exactness starts: a time one ulp off rarely shows
// in a sample, so they are checked directly against the extended sum, at
// every rate the program offers and two of no name (the kernel's argument
// holds for any rate from 44.1 to 192 kHz), over start times of every
// magnitude the kernel takes, the edges of its ranges and starts next to
// powers of two. Each rate's table covers at least a buffer of 341.33 ms.
class SampleTimes : public ::testing::TestWithParam<int32_t> {};

TEST_P(SampleTimes, AreTheExtendedSums)
{
    const int32_t rate = GetParam();
    const int32_t buffer = static_cast<int32_t>(std::lround(16384.0 * rate / 48000.0));
    std::vector<double> starts = {0.0, 0x1p-27, std::nextafter(0x1p-27, 0.0), 1e-9, 0x1p20,
                                  std::nextafter(0x1p20, 0.0), 0.5, 1.0, 3600.0, 86400.0, 131000.0,
                                  0x1p32 - 1.0, 1e-300, 5e-324};
    std::mt19937_64 random(7 + static_cast<uint64_t>(rate));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int randomStarts = kSanitized ? 20 : 400;
    for (int i = 0; i < randomStarts; ++i) {
        const double magnitude = std::ldexp(1.0, static_cast<int>(unit(random) * 70.0) - 38); // 2^-38 .. 2^31
        double t0 = magnitude * (1.0 + unit(random));
        if (i % 5 == 0) // just below a power of two: the block's times cross it
            t0 = std::nextafter(magnitude, 0.0) - unit(random) * 0.3;
        if (i % 7 == 0) // sums of the buffer's period: ties of the double sum are common
            t0 = std::floor(unit(random) * 1e6) * buffer / static_cast<double>(rate);
        starts.push_back(t0 > 0.0 ? t0 : 0.0);
    }
    const int32_t wanted = kSanitized ? 2048 : 65536;
    std::vector<double> t(static_cast<size_t>(wanted));
    const int32_t count = FastSampleTimes(0.0, wanted, t.data(), rate);
    ASSERT_GE(count, kSanitized ? wanted : buffer) << "the kernel's table at " << rate << " Hz";
    int64_t wrong = 0;
    for (const double t0 : starts) {
        ASSERT_EQ(FastSampleTimes(t0, count, t.data(), rate), count);
        for (int32_t k = 0; k < count; ++k) {
            const double expected = reference::SampleTime(k, static_cast<long double>(rate), t0);
            if (!SameBits(t[static_cast<size_t>(k)], expected) && wrong++ < 5)
                ADD_FAILURE() << rate << " Hz, start " << t0 << " (" << std::hexfloat << t0 << std::defaultfloat
                              << ") k " << k << ": " << std::hexfloat << t[static_cast<size_t>(k)]
                              << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleTimes,
                         ::testing::Values(44100, 48000, 50021, 88200, 96000, 96001, 176400, 192000),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param);
                         });

// Random frequencies, amplitudes and start times (fixed seed), one block each.
TEST(FastKernel, RandomParameters)
{
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<int32_t> code(WaveSine, WaveFallingRamp);
    std::uniform_int_distribution<int32_t> frequency(1, 22000);
    std::uniform_int_distribution<int32_t> amplitude(0, 32767);
    std::uniform_real_distribution<double> start(0.0, 200000.0);
    const int cases = kSanitized ? 40 : 400;
    for (int i = 0; i < cases; ++i) {
        const int32_t cd = code(random);
        const int32_t f = frequency(random);
        const int32_t a = amplitude(random);
        // Whole seconds, fractions and tiny starts alike.
        double t0 = start(random);
        if (i % 3 == 1)
            t0 = std::floor(t0);
        else if (i % 3 == 2)
            t0 *= 1e-6;
        FastFillStats stats;
        const Comparison c = CompareRun(cd, f, a, t0, 8192, 1, &stats);
        EXPECT_EQ(c.mismatches, 0) << c.first;
    }
}

// Parameters outside the controls' ranges: FillChannel may leave them to the
// plain rules, but it must give exactly what they give.
TEST(FastKernel, UnusualParametersAgreeWithThePlainRules)
{
    struct Case {
        int32_t code, f, a, n;
        double t0;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {WaveSine, -440, 16384, 4096, 0.0},     {WaveSquare, -440, 16384, 4096, 10.0},
        {WaveTriangle, -7, 1000, 4096, 3600.0}, {WaveRisingRamp, -1000, 1000, 4096, 0.0},
        {WaveFallingRamp, -22000, 32767, 4096, 5.0}, {WaveSine, 440, 16384, 4096, -1.5},
        {WaveSquare, 440, 16384, 4096, -3600.0}, {WaveRisingRamp, 1000, 1000, 4096, -0.001},
        {WaveFallingRamp, 3, 328, 4096, -86400.0},   {WaveTriangle, 440, 20000, 4096, -2.0},
        {WaveSine, 1000, 32768, 4096, 0.0},     {WaveSquare, 440, 40000, 4096, 1.0},
        {WaveTriangle, 440, 65535, 4096, 2.0},  {WaveRisingRamp, 440, 2147483647, 4096, 0.0},
        {WaveFallingRamp, 12000, 100000, 4096, 0.0}, {WaveSine, 1000, -1, 4096, 0.0},
        {WaveSine, 1000, -32767, 4096, 3600.0}, {WaveSquare, 440, -32768, 4096, 0.0},
        {WaveFallingRamp, 440, -16384, 4096, 7.0},   {WaveTriangle, 1000, -32767, 4096, 0.0},
        {WaveSine, 0, 16384, 4096, 3.0},        {WaveSquare, 0, 16384, 4096, 0.0},
        {WaveSine, 2000000, 16384, 4096, 1.0},  {WaveRisingRamp, 2147483647, 1000, 4096, 1.0},
        {WaveSine, 440, 16384, 4096, 4294967296.0}, {WaveSquare, 440, 16384, 4096, 1e12},
        {WaveSine, 22000, 32767, 4096, 3e9},    {WaveFallingRamp, 440, 16384, 4096, 1e300},
        {WaveSine, 440, 16384, 4096, nan},      {WaveSquare, 440, 16384, 4096, inf},
        {WaveSine, 440, 16384, 1, 0.0},         {WaveSquare, 440, 16384, 3, 0.0},
        {WaveFallingRamp, 440, 16384, 17, 5.0},      {WaveSine, 440, 16384, 0, 5.0},
        {WaveSine, 440, 16384, -8, 5.0},        {WaveSine, 440, 16384, 2 * 40000, 100.0},
        {WaveRisingRamp, 1000, 1000, 2 * 32777, 0.0},
        {WaveOff, 440, 16384, 4096, 12.5},      {6, 440, 16384, 4096, 12.5},
        {-1, 440, 16384, 4096, 12.5},
    };
    for (const Case& c : cases) {
        const Comparison r = CompareRun(c.code, c.f, c.a, c.t0, c.n, 2, nullptr);
        EXPECT_EQ(r.mismatches, 0) << r.first << " (n " << c.n << ")";
    }
}

// The kernel takes 44.1 to 192 kHz; other rates stay with the plain rules
// and still come out identical through FillChannel.
TEST(FastKernel, RatesOutsideItsRangeTakeThePlainRules)
{
    struct Case {
        int32_t rate;
        bool fast;
    };
    const Case cases[] = {{1, false},      {8000, false},    {44099, false}, {44100, true},
                          {96000, true},   {192000, true},   {192001, false}, {384000, false}};
    for (const Case& c : cases) {
        std::vector<int16_t> ref(2048), fast(2048);
        double tRef = 12.25, tFast = 12.25;
        FastFillStats stats;
        EXPECT_EQ(FastFillChannel(fast.data(), WaveSine, 440, 16384, 4096, tFast, c.rate, &stats), c.fast)
            << "rate " << c.rate;
        EXPECT_EQ(stats.referenceCalls, c.fast ? 0 : 1) << "rate " << c.rate;
        tFast = 12.25;
        ReferenceFillChannel(ref.data(), WaveSine, 440, 16384, 4096, tRef, c.rate);
        FillChannel(fast.data(), WaveSine, 440, 16384, 4096, tFast, c.rate);
        EXPECT_EQ(ref, fast) << "rate " << c.rate;
        EXPECT_TRUE(SameBits(tRef, tFast)) << "rate " << c.rate;
    }
}

// Threads synthesising at the same time (the kept sample times are one store
// for the whole program, and a call that finds it taken forms its own): every
// thread's blocks still equal the plain rules.
TEST(FastKernel, ConcurrentCallsStayExact)
{
    struct Job {
        int32_t code, f, a;
        double t0;
        std::vector<int16_t> samples;
        std::vector<double> times;
    };
    std::vector<Job> jobs = {{WaveSine, 1000, 32767, 0.0, {}, {}},
                             {WaveSquare, 440, 16384, 0.0, {}, {}},
                             {WaveSine, 440, 16384, 3600.0, {}, {}},
                             {WaveFallingRamp, 22000, 328, 86400.5, {}, {}}};
    const int blocks = kSanitized ? 4 : 24;
    const int32_t n = 4096;
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        threads.emplace_back([&job, blocks, n] {
            std::vector<int16_t> block(n / 2);
            double t = job.t0;
            for (int b = 0; b < blocks; ++b) {
                FillChannel(block.data(), job.code, job.f, job.a, n, t);
                job.samples.insert(job.samples.end(), block.begin(), block.end());
                job.times.push_back(t);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Job& job : jobs) {
        std::vector<int16_t> block(n / 2);
        double t = job.t0;
        int64_t wrong = 0;
        for (int b = 0; b < blocks; ++b) {
            ReferenceFillChannel(block.data(), job.code, job.f, job.a, n, t);
            for (int32_t k = 0; k < n / 2; ++k)
                wrong += block[static_cast<size_t>(k)] != job.samples[static_cast<size_t>(b * (n / 2) + k)];
            wrong += !SameBits(t, job.times[static_cast<size_t>(b)]);
        }
        EXPECT_EQ(wrong, 0) << Describe(job.code, job.f, job.a, job.t0);
    }
}

// The kernel must do the work itself on ordinary parameters: nearly every
// sample from the double values, the times from the double sums.
TEST(FastKernel, OrdinaryParametersRarelyFallBack)
{
    struct Case {
        int32_t code, f, a;
        double t0;
    };
    const Case cases[] = {
        {WaveSine, 440, 16384, 3600.0}, {WaveSine, 1000, 32767, 86400.0},
        {WaveSquare, 440, 32767, 3600.0}, {WaveTriangle, 4000, 16384, 131000.0},
        {WaveRisingRamp, 1000, 328, 3600.0}, {WaveFallingRamp, 22000, 32767, 86400.0},
    };
    for (const Case& c : cases) {
        FastFillStats stats;
        bool everyCallFast = true;
        const Comparison r = CompareRun(c.code, c.f, c.a, c.t0, kN, kBlocks, &stats, &everyCallFast);
        EXPECT_EQ(r.mismatches, 0) << r.first;
        EXPECT_TRUE(everyCallFast) << Describe(c.code, c.f, c.a, c.t0);
        EXPECT_EQ(stats.samples, int64_t{kN / 2} * kBlocks);
        // Near ties (A sin(π/6) with odd A) take the second, extended look at
        // about one sample in 500; the plain rule is rarer still.
        EXPECT_LT(stats.fallbacks, stats.samples / 1000 + 1) << Describe(c.code, c.f, c.a, c.t0);
        EXPECT_LT(stats.fallbacks + stats.settled, stats.samples / 100 + 1)
            << Describe(c.code, c.f, c.a, c.t0);
        EXPECT_LT(stats.timeFixups, stats.samples / 100 + 1) << Describe(c.code, c.f, c.a, c.t0);
    }
}

// The cases the plain rules are known for keep their values through the fast
// path (code 4 rises, code 5 falls, the square's x = 0.5 is +A).
TEST(FastKernel, KnownSamples)
{
    std::vector<int16_t> block(16384);
    double t = 0.0;
    ASSERT_TRUE(FastFillChannel(block.data(), WaveSquare, 1000, 1000, 32768, t, 48000));
    EXPECT_EQ(block[0], 1000);
    EXPECT_EQ(block[24], 1000);
    EXPECT_EQ(block[25], -1000);
    EXPECT_EQ(block[47], -1000);
    EXPECT_EQ(block[48], 1000);
    EXPECT_EQ(t, 16384.0 / 48000.0);

    t = 0.0;
    ASSERT_TRUE(FastFillChannel(block.data(), WaveRisingRamp, 1000, 1000, 32768, t, 48000));
    EXPECT_EQ(block[0], -1000);
    EXPECT_EQ(block[24], 0);
    EXPECT_EQ(block[47], 958);
    t = 0.0;
    ASSERT_TRUE(FastFillChannel(block.data(), WaveFallingRamp, 1000, 1000, 32768, t, 48000));
    EXPECT_EQ(block[0], 1000);
    EXPECT_EQ(block[12], 500);
    EXPECT_EQ(block[47], -958);

    t = 0.0;
    ASSERT_TRUE(FastFillChannel(block.data(), WaveSine, 12000, 32767, 32768, t, 48000));
    for (int k = 0; k < 16; k += 4) {
        EXPECT_EQ(block[k], 0);
        EXPECT_EQ(block[k + 1], 32767);
        EXPECT_EQ(block[k + 2], 0);
        EXPECT_EQ(block[k + 3], -32767);
    }
}

} // namespace
} // namespace tonolad
