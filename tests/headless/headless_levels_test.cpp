// Levels and dither measured on exports, as a level meter and a distortion
// analyser read them: the fundamental's RMS over whole periods (997 Hz for
// 10 s is 9970 of them at 48 kHz), the harmonics and the noise floor per bin,
// the noise left when the fundamental is taken out. First the analysis
// itself on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "support/headless_export.h"
#include "support/harmonic_analysis.h"
#include "support/test_files.h"

namespace tonolad::headless::testing {
namespace {

using namespace tonolad::testing;

constexpr int64_t kRate = 48000;
constexpr int64_t kHz = 997;
constexpr int64_t kFrames = 10 * kRate;

// ---- the analysis on known signals ---------------------------------------------

TEST(Analysis, ReadsAKnownSineItsHarmonicAndItsNoise)
{
    // 1000 * cos(wn + 0.3) + 0.01 * cos(3wn) + a known noise: uniform on
    // +-0.5 from a fixed LCG (variance 1/12).
    std::vector<double> x(static_cast<size_t>(kFrames));
    uint64_t state = 12345;
    double noisePower = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>((static_cast<int64_t>(n) * kHz) % kRate) / kRate;
        const double a3 = 2.0 * std::numbers::pi * static_cast<double>((static_cast<int64_t>(n) * 3 * kHz) % kRate) / kRate;
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
        noisePower += u * u;
        x[n] = 1000.0 * std::cos(a + 0.3) + 0.01 * std::cos(a3) + u;
    }
    noisePower /= static_cast<double>(x.size());
    const Component c = ComponentAt(x, kHz, kRate);
    EXPECT_NEAR(c.amplitude, 1000.0, 0.01);
    EXPECT_NEAR(c.phase, 0.3, 1e-5);
    EXPECT_NEAR(Dbfs(c.amplitude), 20.0 * std::log10(1000.0 / 32767.0), 1e-4);
    // The harmonic stands 20 dB above this noise's floor per bin and reads
    // within a fraction of a dB.
    EXPECT_NEAR(Dbfs(ComponentAt(x, 3 * kHz, kRate).amplitude), Dbfs(0.01), 0.3);
    // White noise of power P spreads over N / 2 bins: a bin reads 4 P / N.
    const double perBin = Dbfs(std::sqrt(4.0 * noisePower / static_cast<double>(x.size())));
    EXPECT_NEAR(NoiseFloorPerBinDbfs(x, 5.0 * kHz, kRate), perBin, 0.5);
    // What remains without the fundamental: the noise and the small harmonic.
    const double rest = std::sqrt(noisePower + 0.01 * 0.01 / 2.0);
    EXPECT_NEAR(NoiseDbfs(x, kHz, kRate), Dbfs(rest * std::numbers::sqrt2), 0.01);
}

// ---- exports -------------------------------------------------------------------

// Channel 1 of a 10 s export of a 997 Hz sine at `dbfs`, channel 2 off.
std::vector<double> ExportedSine(double dbfs, std::optional<uint64_t> ditherSeed)
{
    TempDir dir;
    WriteSettings(dir.File("tonolad.dat"), ExampleLines());
    StartRequest request;
    request.settingsPath = dir.File("tonolad.dat");
    request.channel1.wave = 1;
    request.channel1.frequency = static_cast<int32_t>(kHz);
    request.channel1.levelDbfs = dbfs;
    request.channel2.off = true;
    request.ditherSeed = ditherSeed;
    const std::string wav = dir.File("sine.wav");
    EXPECT_EQ(Export(request, wav, kFrames), "");
    const std::string bytes = ReadBytes(wav);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return ChannelOf(samples, 0);
}

struct LevelCase {
    double dbfs;
    bool dither;
    double tolerance; // dB
};

class LevelAccuracy : public ::testing::TestWithParam<LevelCase> {};

// Without dither the quantiser's own error is correlated with the sine and
// biases its fundamental once the peak is a few LSB: measured, that stays
// within 0.01 dB down to -60 dBFS (-0.008 dB) and no further (-70 dBFS
// reads 0.05 dB low, -80 dBFS 0.17 dB). Below, the dither makes the
// rounding error noise, and the level holds to -80 dBFS within 0.01 dB and at
// -100 dBFS within 0.05 dB.
TEST_P(LevelAccuracy, FundamentalReadsTheSetLevel)
{
    const LevelCase c = GetParam();
    const std::vector<double> x = ExportedSine(c.dbfs, c.dither ? std::optional<uint64_t>(1) : std::nullopt);
    const double measured = Dbfs(ComponentAt(x, kHz, kRate).amplitude);
    std::printf("level %8.2f dBFS%s: reads %+.4f dB off\n", c.dbfs, c.dither ? " dithered" : "          ",
                measured - c.dbfs);
    EXPECT_NEAR(measured, c.dbfs, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelAccuracy,
    ::testing::Values(LevelCase{0.0, false, 0.01}, LevelCase{-0.01, false, 0.01}, LevelCase{-6.02, false, 0.01},
                      LevelCase{-20.0, false, 0.01}, LevelCase{-40.0, false, 0.01}, LevelCase{-50.0, false, 0.01},
                      LevelCase{-60.0, false, 0.01},
                      LevelCase{-60.0, true, 0.01}, LevelCase{-70.0, true, 0.01}, LevelCase{-80.0, true, 0.01},
                      LevelCase{-90.0, true, 0.02}, LevelCase{-100.0, true, 0.05}),
    [](const ::testing::TestParamInfo<LevelCase>& info) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%03d_%02d", info.param.dither ? "Dithered" : "Plain",
                      static_cast<int>(-info.param.dbfs), static_cast<int>(std::lround(-info.param.dbfs * 100)) % 100);
        return std::string(name);
    });

// A -90 dBFS sine: without dither its harmonics stand out of the noise (what
// a distortion measurement would take for the device's own); with it, H2 to
// H10 are at most -130 dBFS and, taken together, at the noise floor per bin,
// and the noise is that of the rounding and the dither, 1/12 + 1/6 LSB^2:
// 20 lg(0.5 sqrt 2 / 32767) = -93.3 dBFS.
TEST(Dither, TakesAQuietSinesHarmonicsDownToTheNoiseFloor)
{
    const std::vector<double> plain = ExportedSine(-90.0, std::nullopt);
    double worstPlain = -300.0;
    for (int64_t h = 2; h <= 10; ++h)
        worstPlain = std::max(worstPlain, Dbfs(ComponentAt(plain, h * kHz, kRate).amplitude));
    std::printf("undithered: highest of H2..H10 %.1f dBFS\n", worstPlain);
    EXPECT_GT(worstPlain, -120.0) << "the undithered sine was expected to show its quantisation harmonics";

    const std::vector<double> x = ExportedSine(-90.0, 1);
    double harmonicPower = 0.0;
    double floorPower = 0.0;
    for (int64_t h = 2; h <= 10; ++h) {
        const double level = Dbfs(ComponentAt(x, h * kHz, kRate).amplitude);
        const double floor = NoiseFloorPerBinDbfs(x, static_cast<double>(h * kHz), kRate, 10.0);
        std::printf("H%-2lld %.1f dBFS, floor per bin %.1f dBFS\n", static_cast<long long>(h), level, floor);
        EXPECT_LE(level, -130.0) << "H" << h;
        harmonicPower += std::pow(10.0, level / 10.0);
        floorPower += std::pow(10.0, floor / 10.0);
    }
    const double harmonicsAgainstFloor = 10.0 * std::log10(harmonicPower / floorPower);
    const double noise = NoiseDbfs(x, kHz, kRate);
    std::printf("H2..H10 against the floor %+.2f dB; noise %.2f dBFS\n", harmonicsAgainstFloor, noise);
    EXPECT_NEAR(harmonicsAgainstFloor, 0.0, 3.0);
    EXPECT_NEAR(noise, -93.3, 0.3);
}

TEST(Dither, OneSeedGivesOneFileAnotherAnother)
{
    TempDir dir;
    WriteSettings(dir.File("tonolad.dat"), ExampleLines());
    const auto exported = [&](uint64_t seed, const std::string& name) {
        StartRequest request;
        request.settingsPath = dir.File("tonolad.dat");
        request.ditherSeed = seed;
        EXPECT_EQ(Export(request, dir.File(name), 3 * kRate), "");
        return ReadBytes(dir.File(name));
    };
    const std::string first = exported(42, "a.wav");
    EXPECT_EQ(exported(42, "b.wav"), first);
    EXPECT_NE(exported(43, "c.wav"), first);
}

} // namespace
} // namespace tonolad::headless::testing
