/*
 * Turns samples into levels along two paths: direct sums at chosen frequencies, and an FFT of the
 * whole signal. Both scale the transform by 2 / N, so that a sine over whole periods reads as its
 * peak, which is what Dbfs takes. The noise measurements build on the single-frequency ones: one
 * averages the power at neighbouring frequencies, the other subtracts the fitted cosine and takes
 * the RMS of the rest. Apart from the lock around FFTW's planner, the calls share no state.
 */
#include "support/harmonic_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace tonolad::testing {
namespace {

// Power |X|^2 scaled as an amplitude squared, (2 / N)^2 |X|^2, of the DFT of
// x at `cycles` periods over the whole of x (Goertzel, in long double).
double BinPower(const std::vector<double>& x, double cycles)
{
    const long double n = static_cast<long double>(x.size());
    const long double w = 2.0L * std::numbers::pi_v<long double> * cycles / n;
    const long double c = 2.0L * std::cos(w);
    long double s1 = 0.0L;
    long double s2 = 0.0L;
    for (double v : x) {
        const long double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Squared magnitude straight from the last two states, without forming the phase; it holds for
    // fractional `cycles` too.
    const long double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return static_cast<double>(4.0L * power / (n * n));
}

} // namespace

std::vector<double> ChannelOf(const std::vector<int16_t>& interleaved, int channel)
{
    std::vector<double> x;
    x.reserve(interleaved.size() / 2);
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += 2)
        x.push_back(interleaved[i]);
    return x;
}

Component ComponentAt(const std::vector<double>& x, int64_t hz, int64_t rate)
{
    long double re = 0.0L;
    long double im = 0.0L;
    int64_t turn = 0; // (n * hz) mod rate
    const long double step = 2.0L * std::numbers::pi_v<long double> / static_cast<long double>(rate);
    for (double v : x) {
        const long double a = step * static_cast<long double>(turn);
        re += v * std::cos(a);
        // The minus sign makes atan2(im, re) the phase of a cosine: A cos(a + p) sums to re = A
        // N/2 cos p and im = A N/2 sin p.
        im -= v * std::sin(a);
        turn = (turn + hz) % rate;
    }
    const long double n = static_cast<long double>(x.size());
    return {static_cast<double>(2.0L * std::hypot(re, im) / n), static_cast<double>(std::atan2(im, re))};
}

double Dbfs(double amplitude)
{
    return Dbfs(amplitude, 32767.0);
}

double Dbfs(double amplitude, double fullScale)
{
    return 20.0 * std::log10(amplitude / fullScale);
}

std::vector<double> AmplitudeSpectrum(const std::vector<double>& x)
{
    const size_t n = x.size();
    if (n == 0)
        return {};
    // A real signal's upper bins mirror the lower ones, so N = 8 needs just 5.
    const size_t bins = n / 2 + 1;
    const auto free = [](void* p) { fftw_free(p); };
    const std::unique_ptr<double, decltype(free)> in(fftw_alloc_real(n), free);
    const std::unique_ptr<fftw_complex, decltype(free)> out(fftw_alloc_complex(bins), free);
    if (!in || !out)
        throw std::runtime_error("FFTW could not allocate the spectrum's buffers");
    // FFTW_ESTIMATE leaves the input alone while planning; the plan is made
    // under a lock, as FFTW's planner is not thread-safe.
    static std::mutex planning;
    fftw_plan plan = nullptr;
    {
        const std::lock_guard<std::mutex> lock(planning);
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
    }
    if (plan == nullptr)
        throw std::runtime_error("FFTW could not plan the spectrum");
    std::copy(x.begin(), x.end(), in.get());
    fftw_execute(plan);
    std::vector<double> amplitudes(bins);
    for (size_t k = 0; k < bins; ++k) {
        const double magnitude = std::hypot(out.get()[k][0], out.get()[k][1]);
        // These bins have no mirror image holding half their amplitude, so they are not doubled:
        // for N = 8 bins 0 and 4, for N = 7 only bin 0.
        const bool edge = k == 0 || (n % 2 == 0 && k == n / 2);
        amplitudes[k] = (edge ? 1.0 : 2.0) * magnitude / static_cast<double>(n);
    }
    {
        // Destroying a plan touches the planner's shared state too; only fftw_execute may run
        // outside the lock.
        const std::lock_guard<std::mutex> lock(planning);
        fftw_destroy_plan(plan);
    }
    return amplitudes;
}

double NoiseFloorPerBinDbfs(const std::vector<double>& x, double hz, int64_t rate, double span, double gap)
{
    const double binHz = static_cast<double>(rate) / static_cast<double>(x.size());
    const double centre = hz / binHz;
    // Truncated to whole bins: at 48000 Hz with N = 48000 the defaults give reach 20 and skip 2,
    // so 36 bins are averaged. `span` must reach at least one bin past `gap`, or the mean divides
    // by zero.
    const auto reach = static_cast<int64_t>(span / binHz);
    const auto skip = static_cast<int64_t>(gap / binHz);
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t k = -reach; k <= reach; ++k) {
        if (k >= -skip && k <= skip)
            continue;
        sum += BinPower(x, centre + static_cast<double>(k));
        ++count;
    }
    return Dbfs(std::sqrt(sum / static_cast<double>(count)));
}

double NoiseDbfs(const std::vector<double>& x, int64_t hz, int64_t rate)
{
    const Component c = ComponentAt(x, hz, rate);
    const long double step = 2.0L * std::numbers::pi_v<long double> / static_cast<long double>(rate);
    long double sum = 0.0L;
    int64_t turn = 0;
    for (double v : x) {
        const long double fit = c.amplitude * std::cos(step * static_cast<long double>(turn) + c.phase);
        const long double r = v - fit;
        sum += r * r;
        turn = (turn + hz) % rate;
    }
    const double rms = static_cast<double>(std::sqrt(sum / static_cast<long double>(x.size())));
    // Dbfs expects a peak, and a sine's peak is sqrt(2) times its RMS.
    return Dbfs(rms * std::numbers::sqrt2);
}

} // namespace tonolad::testing
