// 24-bit sound as a distortion analyser reads it. Twenty-four bits are worth
// having only with a floor far below any converter's: a sine's own error must
// stay near its rounding's, some 140 dB down, and the dither must add noise,
// never harmonics. The sound is made buffer by buffer as the worker makes it
// (341.33 ms each, the time and the dither's counter carried across), so a
// fault at the joins shows as spurs. With dither the noise is the rounding's
// 1/12 LSB^2 and the triangular dither's 1/6, a quarter LSB^2 in all: half an
// LSB RMS, -141.5 dBFS against the full-scale sine. A tweeter's 30 kHz at
// 96 kHz must be the plain rules' samples, and as clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/harmonic_analysis.h"
#include "synth/fill_channel.h"
#include "synth/reference_rules.h"
#include "synth/sample_format.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using testing::AmplitudeSpectrum;
using testing::Dbfs;

constexpr double kSeconds = 10.0;
constexpr double kFullScale = 8388607.0;

// kSeconds of one channel of 24-bit sound, buffer by buffer.
std::vector<int32_t> Synthesise(bool plain, int32_t rate, int32_t frequency, double decibels, bool dither)
{
    const auto frames = static_cast<int32_t>(std::lround(16384.0 * rate / 48000.0));
    const auto total = static_cast<size_t>(kSeconds * rate);
    std::vector<int32_t> samples(total + static_cast<size_t>(frames));
    double time = 0.0;
    uint64_t index = 0;
    const double peak = reference::LevelPeak(SampleFormat::S24, decibels);
    for (size_t at = 0; at < total; at += static_cast<size_t>(frames)) {
        const ChannelFinish finish{.amplitude = peak, .dither = dither, .seed = 20240917, .channel = 0, .index = index};
        (plain ? &ReferenceFillFormatChannel : &FillFormatChannel)(SampleFormat::S24, samples.data() + at, WaveSine,
                                                                   frequency, finish, frames, time, rate);
        index += static_cast<uint64_t>(frames);
    }
    samples.resize(total);
    return samples;
}

struct Figures {
    double fundamental = 0.0; // dBFS
    double worstSpur = -400.0; // dBFS: the largest bin but the fundamental's
    double worstHarmonic = -400.0; // dBFS: H2 to H10, those below half the rate
    double noise = 0.0;        // dBFS: all but the fundamental, as RMS against the full-scale sine's
};

Figures Read(const std::vector<int32_t>& samples, int32_t rate, int32_t frequency)
{
    const std::vector<double> x(samples.begin(), samples.end());
    const std::vector<double> spectrum = AmplitudeSpectrum(x);
    const auto binsPerHz = static_cast<size_t>(kSeconds);
    const size_t fundamental = static_cast<size_t>(frequency) * binsPerHz;
    Figures f;
    f.fundamental = Dbfs(spectrum[fundamental], kFullScale);
    double power = 0.0;
    for (size_t k = 0; k < spectrum.size(); ++k) {
        if (k == fundamental)
            continue;
        f.worstSpur = std::max(f.worstSpur, Dbfs(spectrum[k], kFullScale));
        const bool edge = k == 0 || k == spectrum.size() - 1;
        power += spectrum[k] * spectrum[k] * (edge ? 1.0 : 0.5);
    }
    for (size_t h = 2; h <= 10; ++h)
        if (h * fundamental < spectrum.size())
            f.worstHarmonic = std::max(f.worstHarmonic, Dbfs(spectrum[h * fundamental], kFullScale));
    f.noise = 10.0 * std::log10(power / (kFullScale * kFullScale / 2.0));
    std::printf("%d Hz at %d Hz: fundamental %.4f dBFS, worst spur %.1f dBFS, worst of H2..H10 %.1f dBFS, noise "
                "%.2f dBFS\n",
                frequency, rate, f.fundamental, f.worstSpur, f.worstHarmonic, f.noise);
    return f;
}

TEST(Spectrum24Bit, UnditheredSineHasNoSpurAboveMinus140)
{
    const Figures f = Read(Synthesise(false, 48000, 997, -1.0, false), 48000, 997);
    EXPECT_NEAR(f.fundamental, -1.0, 1e-6);
    EXPECT_LE(f.worstSpur, -140.0);
    ::testing::Test::RecordProperty("worst_spur_dbfs", std::to_string(f.worstSpur));
}

TEST(Spectrum24Bit, DitheredSineHasHarmonicsBelowMinus150AndHalfAnLsbOfNoise)
{
    const Figures f = Read(Synthesise(false, 48000, 997, -1.0, true), 48000, 997);
    EXPECT_NEAR(f.fundamental, -1.0, 1e-4);
    EXPECT_LE(f.worstHarmonic, -150.0);
    EXPECT_NEAR(f.noise, -141.5, 0.5);
    ::testing::Test::RecordProperty("worst_harmonic_dbfs", std::to_string(f.worstHarmonic));
    ::testing::Test::RecordProperty("noise_dbfs", std::to_string(f.noise));
}

TEST(Spectrum24Bit, ThirtyKilohertzAtNinetySixIsTheRulesSineAndAsClean)
{
    const std::vector<int32_t> fast = Synthesise(false, 96000, 30000, -1.0, false);
    const std::vector<int32_t> plain = Synthesise(true, 96000, 30000, -1.0, false);
    size_t differing = 0;
    for (size_t k = 0; k < fast.size(); ++k)
        if (fast[k] != plain[k] && differing++ < 5)
            ADD_FAILURE() << "sample " << k << ": " << fast[k] << " where the rule gives " << plain[k];
    EXPECT_EQ(differing, 0u);
    const Figures f = Read(fast, 96000, 30000);
    EXPECT_NEAR(f.fundamental, -1.0, 1e-6);
    EXPECT_LE(f.worstSpur, -140.0);
}

} // namespace
} // namespace tonolad
