// Every sample format at every rate: the plain rules' rounding in each
// format, the dither's size, and the fast kernel against the plain rules bit
// for bit (every waveform, levels and dither, near ties and long runs), with
// the cases built to fall where a kernel that rounds in double, wraps a
// saturated value or misses a tie would go wrong.
#include <gtest/gtest.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "synth/fast_fill_channel.h"
#include "synth/fill_channel.h"
#include "synth/reference_rules.h"
#include "synth/sample_format.h"
#include "support/sanitized_build.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using testing::kSanitized;

// Where the kernel is not built, the comparisons hold the plain rules to
// themselves: a thin slice shows the public entry takes them.
constexpr bool kThin = kSanitized || !TONOLAD_FAST_KERNEL;

using reference::FormatDither;
using reference::LevelPeak;
using reference::ToFormatSample;

const char* Name(SampleFormat format)
{
    switch (format) {
    case SampleFormat::S16:
        return "s16";
    case SampleFormat::S24:
        return "s24";
    case SampleFormat::S32:
        return "s32";
    default:
        return "f32";
    }
}

constexpr SampleFormat kFormats[] = {SampleFormat::S16, SampleFormat::S24, SampleFormat::S32, SampleFormat::F32};
constexpr int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// A channel block of any format, in storage of its own type, compared byte
// for byte (so a float's -0 is not its +0).
struct Samples {
    SampleFormat format;
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    std::vector<float> f32;

    Samples(SampleFormat f, int32_t frames) : format(f)
    {
        const auto n = static_cast<size_t>(frames);
        if (f == SampleFormat::S16)
            s16.assign(n, int16_t{0x5a5a});
        else if (f == SampleFormat::F32)
            f32.assign(n, -123.0f);
        else
            s32.assign(n, 0x5a5a5a5a);
    }
    void* data()
    {
        return format == SampleFormat::S16 ? static_cast<void*>(s16.data())
               : format == SampleFormat::F32 ? static_cast<void*>(f32.data())
                                             : static_cast<void*>(s32.data());
    }
    const unsigned char* Byte(size_t k) const
    {
        const void* p = format == SampleFormat::S16   ? static_cast<const void*>(&s16[k])
                        : format == SampleFormat::F32 ? static_cast<const void*>(&f32[k])
                                                      : static_cast<const void*>(&s32[k]);
        return static_cast<const unsigned char*>(p);
    }
    bool SameAt(const Samples& other, size_t k) const
    {
        return std::memcmp(Byte(k), other.Byte(k), static_cast<size_t>(ChannelSampleBytes(format))) == 0;
    }
    double At(size_t k) const
    {
        if (format == SampleFormat::S16)
            return s16[k];
        if (format == SampleFormat::F32)
            return f32[k];
        return s32[k];
    }
};

// The fast side: the kernel itself where it is built (and it must take the
// call when `mustTake`), the public entry otherwise.
void FastSide(Samples& out, int32_t code, int32_t frequency, const ChannelFinish& finish, int32_t frames,
              double& time, int32_t rate, FastFillStats& stats, bool mustTake, const std::string& what)
{
#if TONOLAD_FAST_KERNEL
    const int64_t declined = stats.referenceCalls;
    if (!FastFillFormatChannel(out.format, out.data(), code, frequency, finish, frames, time, rate, &stats)) {
        EXPECT_FALSE(mustTake) << what << ": the kernel left the call to the plain rules";
        ASSERT_EQ(stats.referenceCalls, declined + 1);
        FillFormatChannel(out.format, out.data(), code, frequency, finish, frames, time, rate);
    }
#else
    (void)stats;
    (void)mustTake;
    (void)what;
    FillFormatChannel(out.format, out.data(), code, frequency, finish, frames, time, rate);
#endif
}

struct Tally {
    int64_t samples = 0;
    int64_t mismatches = 0;
};

// `blocks` consecutive blocks both ways from time t0, the dither's counter
// running on; every sample and every time compared.
void CompareRun(SampleFormat format, int32_t rate, int32_t code, int32_t frequency, double amplitude, bool dither,
                double t0, uint64_t index, int32_t frames, int blocks, FastFillStats& stats, Tally& tally,
                bool mustTake)
{
    std::ostringstream what;
    what.precision(17);
    what << Name(format) << " " << rate << " Hz, code " << code << ", " << frequency << " Hz, A " << amplitude
         << (dither ? " dithered" : "") << ", T " << t0;
    Samples plain(format, frames + 1);
    Samples fast(format, frames + 1);
    double tPlain = t0;
    double tFast = t0;
    for (int b = 0; b < blocks; ++b) {
        const ChannelFinish finish{.amplitude = amplitude, .dither = dither, .seed = 41, .channel = 1, .index = index};
        ReferenceFillFormatChannel(format, plain.data(), code, frequency, finish, frames, tPlain, rate);
        FastSide(fast, code, frequency, finish, frames, tFast, rate, stats, mustTake, what.str());
        for (size_t k = 0; k < static_cast<size_t>(frames) + 1; ++k) { // the one past the end: untouched
            ++tally.samples;
            if (!plain.SameAt(fast, k) && tally.mismatches++ < 5)
                ADD_FAILURE() << what.str() << ", block " << b << ", sample " << k << ": plain " << plain.At(k)
                              << ", fast " << fast.At(k);
        }
        if (std::memcmp(&tPlain, &tFast, sizeof tPlain) != 0) {
            ADD_FAILURE() << what.str() << ": time after block " << b << ": plain " << tPlain << ", fast " << tFast;
            tFast = tPlain;
        }
        index += static_cast<uint64_t>(frames);
    }
}

// A buffer of 341.33 ms at the rate, as the worker plays it.
int32_t BufferFrames(int32_t rate)
{
    return static_cast<int32_t>(std::lround(16384.0 * rate / 48000.0));
}

struct FormatRate {
    SampleFormat format;
    int32_t rate;
};

std::vector<FormatRate> EveryFormatAndRate()
{
    std::vector<FormatRate> all;
    for (SampleFormat f : kFormats)
        for (int32_t r : kRates)
            all.push_back({f, r});
    return all;
}

class FormatKernel : public ::testing::TestWithParam<FormatRate> {};

// Every waveform over a table of frequencies (1 Hz; 997 Hz; rate / 12, where
// sin(π/6) with an odd amplitude is a tie of the rounding; rate / 4, where
// every sample falls on a quarter period; 0.45 of the rate, the highest the
// program plays; three more drawn from a fixed seed), amplitudes (full scale,
// a level's real peak at -1 dBFS, -60 dBFS, an odd whole amplitude or, for
// floating point, one whose half lies on a midpoint between floats), with
// and without dither, from the start of a run, an hour in and eleven days
// in: the fast kernel gives the plain rules' every sample, byte for byte,
// and the time after each block; it takes every call of the first hour
// itself (later the rule's own rounding of F t to 64 bits may leave too wide
// a band at the highest frequencies, days into a run or, at 32 bits, an hour
// into it, and the call goes to the plain rules).
TEST_P(FormatKernel, AgreesWithThePlainRulesSampleForSample)
{
    const auto [format, rate] = GetParam();
    const double fullScale = static_cast<double>(FullScale(format));
    const bool floating = format == SampleFormat::F32;
    std::vector<int32_t> frequencies = {1, 997, rate / 12, rate / 4, static_cast<int32_t>(0.45 * rate)};
    std::mt19937_64 random(static_cast<uint64_t>(rate) * 4 + static_cast<uint64_t>(format));
    std::uniform_int_distribution<int32_t> anyFrequency(1, static_cast<int32_t>(0.45 * rate));
    for (int i = 0; i < 3; ++i)
        frequencies.push_back(anyFrequency(random));
    const double amplitudes[] = {fullScale, LevelPeak(format, -1.0), LevelPeak(format, -60.0),
                                 floating ? 0.75 + 0x1p-25 : 2.0 * std::floor(fullScale * 0.15) + 1.0};
    const double starts[] = {0.0, 3600.0000208333333, 1.0e6 + 0.3};
    const int32_t frames = kThin ? BufferFrames(rate) / 16 : BufferFrames(rate);
    FastFillStats stats;
    Tally tally;
    int cases = 0;
    for (int32_t code = WaveSine; code <= WaveFallingRamp; ++code)
        for (int32_t f : frequencies)
            for (double a : amplitudes)
                for (bool dither : {false, true})
                    for (double t0 : starts) {
                        if (kThin && (cases++ % 7) != 0)
                            continue;
                        const bool mustTake = t0 == 0.0 || (format != SampleFormat::S32 && t0 < 4000.0);
                        CompareRun(format, rate, code, f, a, dither, t0, t0 == 0.0 ? 0 : 172800017, frames, 1,
                                   stats, tally, mustTake);
                    }
    EXPECT_EQ(tally.mismatches, 0);
#if TONOLAD_FAST_KERNEL
    // The kernel does the work: the samples it settles only in extended
    // precision or leaves to the plain rule stay a small share (ties at
    // time 0, zero crossings in floating point, 32-bit runs past an hour).
    const double inDoubt = static_cast<double>(stats.settled + stats.fallbacks) / static_cast<double>(stats.samples);
    EXPECT_LT(inDoubt, 0.15);
    std::printf("%s %d Hz: %lld samples compared, %lld mismatches; of the kernel's %lld, settled in extended "
                "%.2e, plain rule %.2e; %lld calls left to the plain rules, %lld took the split phase\n",
                Name(format), rate, static_cast<long long>(tally.samples), static_cast<long long>(tally.mismatches),
                static_cast<long long>(stats.samples), static_cast<double>(stats.settled) / stats.samples,
                static_cast<double>(stats.fallbacks) / stats.samples, static_cast<long long>(stats.referenceCalls),
                static_cast<long long>(stats.splitCalls));
#endif
}

// Consecutive blocks of odd lengths (the groups of eight cut short, the
// dither's counter odd), one longer than the kernel's table and one single
// sample, with random frequencies, amplitudes and start times (fixed seed).
TEST_P(FormatKernel, AgreesOverBlocksOfAnyLength)
{
    const auto [format, rate] = GetParam();
    const double fullScale = static_cast<double>(FullScale(format));
    std::mt19937_64 random(977 + static_cast<uint64_t>(rate) + static_cast<uint64_t>(format));
    std::uniform_int_distribution<int32_t> code(WaveSine, WaveFallingRamp);
    std::uniform_int_distribution<int32_t> frequency(1, static_cast<int32_t>(0.45 * rate));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int32_t lengths[] = {1, 7, 9, 1001, 4 * rate / 3};
    FastFillStats stats;
    Tally tally;
    for (int32_t frames : lengths) {
        if (kThin && frames > 5000)
            continue;
        for (int i = 0; i < (kThin ? 2 : 6); ++i) {
            const double amplitude = (unit(random) * 2.0 - 1.0) * fullScale;
            const double t0 = i % 2 == 0 ? unit(random) * 1000.0 : std::floor(unit(random) * 100000.0);
            CompareRun(format, rate, code(random), frequency(random), amplitude, i % 3 != 0, t0, 2 * i + 1, frames,
                       2, stats, tally, format != SampleFormat::S32);
        }
    }
    EXPECT_EQ(tally.mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndRate, FormatKernel, ::testing::ValuesIn(EveryFormatAndRate()),
                         [](const ::testing::TestParamInfo<FormatRate>& info) {
                             return std::string(Name(info.param.format)) + "_" + std::to_string(info.param.rate);
                         });

// Threads that start at every rate at once, two of them on the same one,
// each in its own format: the rates' tables are made while others look them
// up and the kept sample times change hands; every thread's blocks still
// equal the plain rules.
TEST(FormatKernel, ThreadsAtEveryRateAtOnceStayExact)
{
    struct Job {
        SampleFormat format;
        int32_t rate;
        int32_t code;
        double t0;
        std::vector<Samples> blocks;
        std::vector<double> times;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < std::size(kRates) + 2; ++i)
        jobs.push_back({kFormats[i % 4], kRates[i % std::size(kRates)], WaveSine + static_cast<int32_t>(i % 5),
                        i < 4 ? 0.0 : 3600.25, {}, {}});
    const int blocks = kThin ? 3 : 12;
    const int32_t frames = 4096;
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        threads.emplace_back([&job, blocks, frames] {
            double t = job.t0;
            const ChannelFinish finish{.amplitude = LevelPeak(job.format, -2.0), .dither = true, .seed = 9};
            for (int b = 0; b < blocks; ++b) {
                job.blocks.emplace_back(job.format, frames);
                FillFormatChannel(job.format, job.blocks.back().data(), job.code, 997, finish, frames, t, job.rate);
                job.times.push_back(t);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Job& job : jobs) {
        double t = job.t0;
        const ChannelFinish finish{.amplitude = LevelPeak(job.format, -2.0), .dither = true, .seed = 9};
        int64_t wrong = 0;
        for (int b = 0; b < blocks; ++b) {
            Samples plain(job.format, frames);
            ReferenceFillFormatChannel(job.format, plain.data(), job.code, 997, finish, frames, t, job.rate);
            for (size_t k = 0; k < static_cast<size_t>(frames); ++k)
                wrong += !plain.SameAt(job.blocks[static_cast<size_t>(b)], k);
            wrong += std::memcmp(&t, &job.times[static_cast<size_t>(b)], sizeof t) != 0;
        }
        EXPECT_EQ(wrong, 0) << Name(job.format) << " at " << job.rate << " Hz, code " << job.code;
    }
}

// Parameters outside what the kernel takes, in every format: FillFormatChannel
// may leave them to the plain rules, but it gives exactly what they give
// (codes that write nothing, or zeros, included).
TEST(FormatKernel, UnusualParametersAgreeWithThePlainRules)
{
    struct Case {
        int32_t code, frequency;
        double amplitude; // in units of the format's full scale
        int32_t frames;
        double t0;
        int32_t rate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {WaveSine, 1000, 1.5, 4096, 0.0, 48000},           {WaveSquare, 440, -1.5, 4096, 1.0, 96000},
        {WaveTriangle, 440, 3.0, 4096, 2.0, 48000},        {WaveSine, 1000, -1.0, 4096, 7.0, 192000},
        {WaveFallingRamp, 997, nan, 512, 0.0, 48000},      {WaveSine, 997, inf, 512, 0.0, 48000},
        {WaveSine, 997, 5e-324, 4096, 3.0, 48000},         {WaveRisingRamp, 997, -1e-310, 4096, 3.0, 48000},
        {WaveSine, 997, 0x1p-70, 4096, 3.0, 96000},        {WaveTriangle, 997, 0x1p-60, 4096, 3.0, 96000},
        {WaveSine, 0, 0.5, 4096, 3.0, 48000},              {WaveSquare, -440, 0.5, 4096, 10.0, 48000},
        {WaveSine, (1 << 20) + 1, 0.5, 4096, 1.0, 192000}, {WaveRisingRamp, 2147483647, 0.5, 4096, 1.0, 48000},
        {WaveSine, 440, 0.5, 4096, -1.5, 48000},           {WaveSquare, 440, 0.5, 4096, nan, 48000},
        {WaveSine, 440, 0.5, 4096, 4294967296.0, 96000},   {WaveFallingRamp, 440, 0.5, 4096, 1e12, 48000},
        {WaveSine, 440, 0.5, 0, 5.0, 48000},               {WaveSine, 440, 0.5, -8, 5.0, 48000},
        {WaveSine, 440, 0.5, 4096, 5.0, 44099},            {WaveSquare, 440, 0.5, 4096, 5.0, 8000},
        {WaveSine, 440, 0.5, 4096, 5.0, 1},                {WaveOff, 440, 0.5, 4096, 12.5, 48000},
        {6, 440, 0.5, 4096, 12.5, 48000},                  {-1, 440, 0.5, 4096, 12.5, 96000},
    };
    for (SampleFormat format : kFormats) {
        const double fullScale = static_cast<double>(FullScale(format));
        for (const Case& c : cases) {
            const int32_t room = c.frames > 0 ? c.frames + 1 : 1;
            Samples plain(format, room);
            Samples fast(format, room);
            double tPlain = c.t0;
            double tFast = c.t0;
            // The dither on every other case: with it a float's -0 cannot occur, without it it may.
            const ChannelFinish finish{.amplitude = c.amplitude * fullScale, .dither = (&c - cases) % 2 == 1};
            ReferenceFillFormatChannel(format, plain.data(), c.code, c.frequency, finish, c.frames, tPlain, c.rate);
            FillFormatChannel(format, fast.data(), c.code, c.frequency, finish, c.frames, tFast, c.rate);
            for (size_t k = 0; k < static_cast<size_t>(room); ++k)
                ASSERT_TRUE(plain.SameAt(fast, k)) << Name(format) << ", code " << c.code << ", " << c.frequency
                                                   << " Hz, A " << c.amplitude << " FS, T " << c.t0 << ", "
                                                   << c.rate << " Hz, sample " << k << ": plain " << plain.At(k)
                                                   << ", fast " << fast.At(k);
            EXPECT_EQ(std::memcmp(&tPlain, &tFast, sizeof tPlain), 0) << Name(format) << ", code " << c.code;
        }
    }
}

#if defined(__SSE2__)
// A thread whose SSE rounding is not to nearest (some library's doing) must
// not have the double pass round its way: the call goes to the plain rules,
// which it does not touch, and the samples stay the rules'.
TEST(FormatKernel, ASseControlWordOfAnotherRoundingLeavesItToThePlainRules)
{
    const unsigned saved = _mm_getcsr();
    for (SampleFormat format : kFormats) {
        const double peak = LevelPeak(format, -3.0);
        const ChannelFinish finish{.amplitude = peak, .dither = true, .seed = 2};
        Samples plain(format, 2048);
        Samples fast(format, 2048);
        double tPlain = 1.25;
        double tFast = 1.25;
        ReferenceFillFormatChannel(format, plain.data(), WaveRisingRamp, 997, finish, 2048, tPlain, 48000);
        _mm_setcsr((saved & ~0x6000u) | 0x6000u); // toward zero
#if TONOLAD_FAST_KERNEL
        double tTried = 1.25;
        const bool took = FastFillFormatChannel(format, fast.data(), WaveRisingRamp, 997, finish, 2048, tTried, 48000);
#else
        const bool took = false;
#endif
        FillFormatChannel(format, fast.data(), WaveRisingRamp, 997, finish, 2048, tFast, 48000);
        _mm_setcsr(saved);
        EXPECT_FALSE(took) << Name(format);
        for (size_t k = 0; k < 2048; ++k)
            ASSERT_TRUE(plain.SameAt(fast, k)) << Name(format) << " sample " << k;
    }
}
#endif

// The rounding of each format at its ties, its ends and beyond them. The
// floating-point row 0.5 + 2^-25 + 2^-60 lies just above the midpoint of
// 0.5 and its next float: rounded once it goes up; through a double (which
// drops the 2^-60) it would land on the tie and go to the even 0.5.
TEST(FormatRounding, TiesEndsAndBeyond)
{
    struct Case {
        SampleFormat format;
        long double v;
        double expected;
    };
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const Case cases[] = {
        {SampleFormat::S16, 2.5L, 2},
        {SampleFormat::S16, -0.5L, 0},
        {SampleFormat::S16, 32767.5L, 32767},
        {SampleFormat::S16, -32768.5L, -32768},
        {SampleFormat::S24, 3.5L, 4},
        {SampleFormat::S24, -2.5L, -2},
        {SampleFormat::S24, 8388606.5L, 8388606},
        {SampleFormat::S24, 8388607.49L, 8388607},
        {SampleFormat::S24, 8388607.5L, 8388607},
        {SampleFormat::S24, 9e6L, 8388607},
        {SampleFormat::S24, -8388608.5L, -8388608},
        {SampleFormat::S24, -1e9L, -8388608},
        {SampleFormat::S24, nan, -8388608},
        {SampleFormat::S32, 1073741824.5L, 1073741824},
        {SampleFormat::S32, 2147483646.5L, 2147483646},
        {SampleFormat::S32, 2147483647.5L, 2147483647},
        {SampleFormat::S32, 3e9L, 2147483647},
        {SampleFormat::S32, -2147483648.5L, -2147483648.0},
        {SampleFormat::S32, -3e9L, -2147483648.0},
        {SampleFormat::F32, 0.5L + 0x1p-25L + 0x1p-60L, 0.5 + 0x1p-24},
        {SampleFormat::F32, 0.5L + 0x1p-25L, 0.5},
        {SampleFormat::F32, 0.5L + 0x1p-24L + 0x1p-25L, 0.5 + 0x1p-23},
        {SampleFormat::F32, 1.0L, 1.0},
        {SampleFormat::F32, 1.0L + 0x1p-40L, 1.0},
        {SampleFormat::F32, -1.5L, -1.0},
        {SampleFormat::F32, 0x1p-140L, 0x1p-140},
        {SampleFormat::F32, nan, -1.0},
    };
    for (const Case& c : cases) {
        double got = 0.0;
        switch (c.format) {
        case SampleFormat::S16:
            got = ToFormatSample<SampleFormat::S16>(c.v);
            break;
        case SampleFormat::S24:
            got = ToFormatSample<SampleFormat::S24>(c.v);
            break;
        case SampleFormat::S32:
            got = ToFormatSample<SampleFormat::S32>(c.v);
            break;
        case SampleFormat::F32:
            got = ToFormatSample<SampleFormat::F32>(c.v);
            break;
        }
        EXPECT_EQ(got, c.expected) << Name(c.format) << " " << std::hexfloat << static_cast<double>(c.v);
    }
    // The 16-bit rule is the program's own.
    for (long double v : {-40000.0L, -32768.5L, -1.5L, 0.5L, 1.5L, 16383.5L, 32767.49L, 1e9L})
        EXPECT_EQ(ToFormatSample<SampleFormat::S16>(v), reference::ToSample(v));
}

// A percent and a level in each format: p * FS / 100 to the nearest whole
// number with ties to even (50 % of an odd full scale is a tie), or the
// real value for floating point; FS * 10^(L / 20) rounded to a double.
TEST(FormatPeaks, PercentAndLevelInEachFormat)
{
    struct Case {
        SampleFormat format;
        long double percent;
        double peak;
    };
    const Case percents[] = {
        {SampleFormat::S16, 100.0L, 32767.0},     {SampleFormat::S16, 50.0L, 16384.0},
        {SampleFormat::S16, 1.0L, 328.0},         {SampleFormat::S24, 100.0L, 8388607.0},
        {SampleFormat::S24, 50.0L, 4194304.0},    {SampleFormat::S24, 0.01L, 839.0},
        {SampleFormat::S32, 100.0L, 2147483647.0}, {SampleFormat::S32, 50.0L, 1073741824.0},
        {SampleFormat::S32, 1000.0L, 2147483647.0}, {SampleFormat::S32, -1000.0L, -2147483648.0},
        {SampleFormat::F32, 100.0L, 1.0},         {SampleFormat::F32, 50.0L, 0.5},
        {SampleFormat::F32, 33.3L, static_cast<double>(33.3L / 100.0L)},
        {SampleFormat::F32, std::numeric_limits<long double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : percents)
        EXPECT_EQ(reference::PercentPeak(c.format, c.percent), c.peak)
            << Name(c.format) << " " << static_cast<double>(c.percent) << " %";
    for (double db : {0.0, -1.0, -6.0205999132796239, -20.0, -120.0}) {
        EXPECT_EQ(LevelPeak(SampleFormat::S16, db), LevelPeak(db)) << db << " dB";
        EXPECT_NEAR(LevelPeak(SampleFormat::S24, db), 8388607.0 * std::pow(10.0, db / 20.0), 1e-8) << db;
        EXPECT_NEAR(LevelPeak(SampleFormat::F32, db), std::pow(10.0, db / 20.0), 1e-15) << db;
    }
    EXPECT_EQ(LevelPeak(SampleFormat::S32, 0.0), 2147483647.0);
    EXPECT_EQ(LevelPeak(SampleFormat::F32, 0.0), 1.0);
}

// The dither alone (amplitude 0) in each format: the integers round it to
// -1, 0 or +1, a quarter of the samples nonzero; floating point keeps it
// exactly, 2 LSB of 24 bits peak to peak, within ±2^-23, and not rounded
// away. The same counter bits, scaled: sample k's is FormatDither(k).
TEST(FormatDither, TwoLsbOfTheFormat)
{
    constexpr int32_t kFrames = 40000;
    const uint64_t key = reference::DitherKey(7, 0);
    for (SampleFormat format : kFormats) {
        Samples block(format, kFrames);
        double time = 0.0;
        const ChannelFinish finish{.amplitude = 0.0, .dither = true, .seed = 7, .channel = 0, .index = 100};
        FillFormatChannel(format, block.data(), WaveSine, 997, finish, kFrames, time, 48000);
        int nonzero = 0;
        double largest = 0.0;
        for (size_t k = 0; k < kFrames; ++k) {
            const double s = block.At(k);
            const double d = FormatDither(format, key, 100 + k);
            if (format == SampleFormat::F32) {
                ASSERT_EQ(s, d) << "sample " << k;
            } else {
                ASSERT_EQ(s, std::nearbyint(d)) << Name(format) << " sample " << k;
                ASSERT_LE(std::fabs(s), 1.0);
            }
            nonzero += s != 0.0;
            largest = std::max(largest, std::fabs(s));
        }
        if (format == SampleFormat::F32) {
            EXPECT_LT(largest, 0x1p-23);
            EXPECT_GT(largest, 0.99 * 0x1p-23);
        } else {
            EXPECT_NEAR(nonzero / static_cast<double>(kFrames), 0.25, 0.01) << Name(format);
        }
    }
}

// Sums the double pass would round onto a tie where the rule's extended sum
// lies just past it: a square's ±A plus its dither. 24 bits: A = 4194303.75 +
// 2^-31 and d = 0.75 make 4194304.5 + 2^-31, which a double (spacing 2^-30
// there) rounds onto the tie and then to the even 4194304, the rule to
// 4194305; 32 bits the same with 2^30 + 0.5 + 2^-23; floating point A =
// 0.5 - 2^-25 + 2^-54 and d = 2^-24 (half an LSB of 24 bits) make 0.5 + 2^-25
// + 2^-54, whose double is the midpoint 0.5 + 2^-25 between two floats (to
// the even 0.5), while rounded once it is 0.5 + 2^-24.
TEST(FormatKernelTies, DitheredSumsRoundAsTheRuleRoundsThem)
{
    struct Case {
        SampleFormat format;
        double amplitude;
        double ditherLsb; // the dither value that makes the tie, in LSB
        double expected;  // the rule's sample
    };
    const Case cases[] = {
        {SampleFormat::S16, 16383.75 + 0x1p-39, 0.75, 16385.0},
        {SampleFormat::S24, 4194303.75 + 0x1p-31, 0.75, 4194305.0},
        {SampleFormat::S32, 1073741823.75 + 0x1p-23, 0.75, 1073741825.0},
        {SampleFormat::F32, 0.5 - 0x1p-25 + 0x1p-54, 0.5, 0.5 + 0x1p-24},
    };
    for (const Case& c : cases) {
        const uint64_t key = reference::DitherKey(3, 0);
        uint64_t hit = 5;
        while (reference::Dither(key, hit) != c.ditherLsb)
            ASSERT_LT(++hit, uint64_t{1} << 26) << "no sample of seed 3 has the dither " << c.ditherLsb;
        // Sample 5 of a 1 Hz square from the start: well inside its upper half (+A).
        const ChannelFinish finish{.amplitude = c.amplitude, .dither = true, .seed = 3, .channel = 0,
                                   .index = hit - 5};
        Samples plain(c.format, 64);
        Samples fast(c.format, 64);
        double tPlain = 0.0;
        double tFast = 0.0;
        FastFillStats stats;
        ReferenceFillFormatChannel(c.format, plain.data(), WaveSquare, 1, finish, 64, tPlain, 48000);
        ASSERT_EQ(plain.At(5), c.expected) << Name(c.format);
        FastSide(fast, WaveSquare, 1, finish, 64, tFast, 48000, stats, true, Name(c.format));
        for (size_t k = 0; k < 64; ++k)
            EXPECT_TRUE(plain.SameAt(fast, k))
                << Name(c.format) << " sample " << k << ": plain " << plain.At(k) << ", fast " << fast.At(k);
    }
}

// A full-scale peak with its dither just past FS + 1/2 (sample 1 of a
// rate / 4 sine, a hair off the quarter period, dither 0.5 + 2^-16 LSB):
// the rule saturates to full scale. The double pass cannot tell it from the
// tie and hands it on; the second look then finds the integer FS + 1, which
// must be brought back to FS, never wrapped to the other end. The phase
// offsets sweep the peak's value across that band.
TEST(FormatKernelTies, AFullScalePeakWithItsDitherSaturates)
{
    for (SampleFormat format : kFormats) {
        const double fullScale = static_cast<double>(FullScale(format));
        const double lsb = DitherLsb(format);
        const uint64_t key = reference::DitherKey(11, 0);
        uint64_t hit = 1;
        while (reference::Dither(key, hit) != 0.5 + 0x1p-16)
            ASSERT_LT(++hit, uint64_t{1} << 26);
        const int32_t frequency = 12000;
        // 1 - cos(x) from 0 to about 2^-16 LSB / FS over the sweep.
        const double reach = std::sqrt(2.0 * 0x1p-16 * lsb / fullScale);
        int64_t settled = 0;
        int mismatches = 0;
        for (int i = 0; i < 4000; ++i) {
            const double start = reach * (i / 4000.0) / (2.0 * std::numbers::pi * frequency);
            const ChannelFinish finish{.amplitude = fullScale, .dither = true, .seed = 11, .channel = 0,
                                       .index = hit - 1};
            Samples plain(format, 8);
            Samples fast(format, 8);
            double tPlain = start;
            double tFast = start;
            FastFillStats stats;
            ReferenceFillFormatChannel(format, plain.data(), WaveSine, frequency, finish, 8, tPlain, 48000);
            FastSide(fast, WaveSine, frequency, finish, 8, tFast, 48000, stats, true, Name(format));
            ASSERT_EQ(plain.At(1), fullScale) << Name(format) << " at " << start;
            if (!plain.SameAt(fast, 1) && mismatches++ < 3)
                ADD_FAILURE() << Name(format) << " start " << start << ": plain " << plain.At(1) << ", fast "
                              << fast.At(1);
            settled += stats.settled;
        }
#if TONOLAD_FAST_KERNEL
        if (format != SampleFormat::F32) { // floating point clamps before it rounds: no integer to wrap
            EXPECT_GT(settled, 0) << Name(format) << ": no peak reached the second look";
        }
#endif
        EXPECT_EQ(mismatches, 0) << Name(format);
    }
}

// Floating point: every sample is the nearest float to the rule's extended
// value, ties to even, found here from the value and the floats on either
// side of the sample rather than by a rounding of its own: a sine at -1 dBFS
// and a dithered one, several seconds each (at 48 and 192 kHz).
TEST(FormatRounding, FloatingPointSamplesAreTheExtendedValueRoundedOnce)
{
    struct Case {
        int32_t rate;
        int32_t frequency;
        bool dither;
        double start;
    };
    const Case cases[] = {{48000, 997, false, 0.0}, {48000, 997, true, 7200.5}, {192000, 86400, true, 3.25}};
    const int32_t blocks = kThin ? 1 : 12;
    for (const Case& c : cases) {
        const int32_t frames = BufferFrames(c.rate);
        const double amplitude = LevelPeak(SampleFormat::F32, -1.0);
        const double omega = reference::SineOmega(c.frequency);
        const uint64_t key = reference::DitherKey(5, 1);
        std::vector<float> block(static_cast<size_t>(frames));
        double time = c.start;
        int64_t wrong = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            const double blockStart = time;
            const uint64_t index = static_cast<uint64_t>(b) * static_cast<uint64_t>(frames);
            const ChannelFinish finish{.amplitude = amplitude, .dither = c.dither, .seed = 5, .channel = 1,
                                       .index = index};
            FillFormatChannel(SampleFormat::F32, block.data(), WaveSine, c.frequency, finish, frames, time, c.rate);
            for (int32_t k = 0; k < frames; ++k) {
                const double t = reference::SampleTime(k, c.rate, blockStart);
                const long double d = c.dither ? FormatDither(SampleFormat::F32, key, index + k) : 0.0;
                const long double v = amplitude * sinl(static_cast<long double>(omega) * t) + d;
                const float s = block[static_cast<size_t>(k)];
                const long double here = fabsl(v - s);
                const long double below = fabsl(v - std::nextafterf(s, -2.0f));
                const long double above = fabsl(v - std::nextafterf(s, 2.0f));
                uint32_t bits;
                std::memcpy(&bits, &s, sizeof bits);
                const bool nearest = here < below && here < above;
                const bool evenTie = (here == below || here == above) && (bits & 1u) == 0;
                if (!(nearest || evenTie) && wrong++ < 5)
                    ADD_FAILURE() << c.rate << " Hz, sample " << k << " of block " << b << ": " << s
                                  << " for the value " << static_cast<double>(v);
            }
        }
        EXPECT_EQ(wrong, 0) << c.rate << " Hz";
    }
}

} // namespace
} // namespace tonolad
