#include "synth/fast_fill_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fast_sample_times.h"
#include "fast_vectors.h"
#include "synth/reference_rules.h"
#include "synth/wave_codes.h"

// How the fast kernel's values stay identical to the plain rules
// ==============================================================
//
// The sample times t_k come from fast_sample_times.cpp, bit for bit those of
// the plain rule; what follows is about the values at those times. A is the
// amplitude in the format's units (up to its full scale FS: 32767, 8388607,
// 2147483647, or 1.0 for floating point); every bound below is absolute, in
// those units, and grows with |A|.
//
// Phase. Every rule reads the phase P = F * t_k (turns). With d_k = t_k - T and
// B = frac(F * T) formed exactly once per call (binary128), the kernel takes
// y = B + F * d_k in double and z = y - nearest(y) in [-1/2, 1/2] (exact).
// Against the true frac(P) (centred) its error is at most
//     2^-53 * (2 + 3 F dmax)      (B's rounding, d_k, F * d_k, the sum)
// where dmax bounds d_k. The plain rules' own x = double(frac(ext(P))) lies
// within 2^-64 F tmax + 2^-54 of frac(P) (tmax bounds t_k). Their sum is ex.
// The rate enters only through dmax, the table's length over the rate: below
// 0.75 s at every rate the kernel takes.
//
// Split phase. F * d_k reaches F dmax turns (some 30000 at 86 kHz), and its
// rounding then costs more than a 32-bit LSB can take. Where the band that
// leaves is wide, the product is split instead: dh = d_k on the grid 2^-33
// (exact by adding and taking away 1.5 * 2^19), dl = d_k - dh (exact, below
// 2^-34); F < 2^20 is whole, so F * dh is exact and so is its whole part's
// removal, and y = (B + frac(F dh)) + (F dl + δ d_k) errs by 2^-53 * 2.5
// (the two sums below 2, B, a few terms below 2^-67). d_k itself is exact for
// T = 0 or T >= dmax (Sterbenz); for 0 < T < dmax its rounding,
// 2^-53 F dmax, is added. Which of the two a call takes follows from its
// bounds alone, never from its values.
//
// Square, ramps, triangle. Value v(z): square sign(z)·A; rising ramp
// 2A z - A sign(z); falling ramp its negative; triangle 4A|z| - A (the same
// as the two branches of the rule at x = z or z + 1). Slopes are at most 4A, the
// double evaluation adds at most 3A 2^-53 and the rule's extended evaluation at
// most 7A 2^-64, so the value error Ev = slope * ex + 3A 2^-53 + 7A 2^-64. A
// sample is taken from the fast value only when v lies farther than 2 Ev from
// every rounding boundary (below) and, for the square and the ramps, z lies
// farther than 2 ex from 0 and (square) from +-1/2: there the rule's
// rounding, comparison or wrap cannot differ. (The square's ±A is exact
// whatever the phase: its value's band is its dither's sum alone.)
// Everything else is recomputed by the plain rule.
//
// Sine. The rule is round(A * sinl(ext(w * t_k))), w = double(2π_64 F). In
// turns w / 2π = F + δ, δ tiny, formed once per call in binary128 together with
// B' = frac((F + δ) T). The kernel's phase y = B' + double(F + δ) * d_k errs by
// at most
//     εφ = 2^-53 * (3 + 4 F dmax + |δ| tmax)   turns
// (B', the rounding of F + δ, d_k, the product, the sum, |z| - 1/4 below); the
// split phase keeps F and δ apart and errs by 2^-53 * (3 + |δ| tmax), plus
// the rounding of d_k where it is not exact.
// sin(2πz) = sign(z) cos(2πu), u = |z| - 1/4 in [-1/4, 1/4], and cos(2πu) is
// the Taylor polynomial through u^16: as the series alternates with falling
// terms for |2πu| <= π/2, the cut costs at most (π/2)^18 / 18! < 5.3e-13, its
// double evaluation less than 1e-14 (Horner: 20 roundings of terms whose sizes
// add up to 2.51). At 32 bits, where 5.3e-13 A alone would be an LSB's 1/900,
// the polynomial runs through u^20 and its cut is (π/2)^22 / 22! < 1.9e-17.
// (A shorter one would do for 16 bits' bound, but near ties such as
// A sin(π/6) with odd A would then stay inside the band for the first quarter
// hour of a run and take the slower second look.)
// Against the rule the fast value A sign(z) p(u) then differs by at most
//     E = |A| (2π εφ + 2^-64 |w| tmax + 2^-61 + P + 2^-53 + 2^-64)
// (the rule's rounding of w * t_k to 64 bits, sinl's own error taken as 8 ulps
// of 2^-64, the polynomial's P = 5.4e-13 or 1.01e-14, the two products with
// A). A sample is taken from the fast value only when it lies farther than 2E
// from every rounding boundary; the others get a second look in extended
// precision (SettleSine) and, if that cannot settle them either, the plain
// rule.
//
// Rounding boundaries. The integer formats round to the nearest integer, so
// their boundaries are the half-integers: a value farther than the band from
// the nearest one rounds, in double, to the integer the rule's extended value
// rounds to, and the saturation at the format's ends is applied to that
// integer as the rule applies it (the rounding of a value outside the range
// lands outside or on its end, and is clamped to the end either way). Below
// 2^51 the double addition of 1.5 * 2^52 rounds to the integer with ties to
// even. Floating point rounds to the nearest float, so its boundaries are
// the midpoints between floats, 2^-24 apart below 1.0 and ever closer near 0
// (with |A| >= 2^-60 nothing of the double pass comes near underflow): the
// kernel takes float(clamp(v - b)) and float(clamp(v + b)), b the band, and
// keeps the sample only when the two are the same float, bit for bit (so
// -0 and +0 differ): float after clamp is monotonic, so the rule's value,
// within b of v, rounds to that very float, once, as the rule rounds it.
// (b is twice the value's error plus 2^-50 |v|, which covers the dither's
// sum, 2^-53 |v| in double and 2^-64 |v| in extended precision, and the
// rounding of v -+ b themselves.) Near a zero
// crossing the floats lie closer than the band and the sample takes the plain
// rule, or the second look, which can settle them (below). The rule adds its
// zero dither as +0.0, which makes a -0 product +0; the double pass keeps
// its -0 only where the band straddles 0 anyway (the checked floats are
// those of v -+ b), or where it cannot arise: a square's ±A is no zero, and
// an amplitude of 0 without dither, every rule's +0, is filled as such.
//
// Real amplitude and dither. A is a double (a whole number, or a level's peak
// rounded to a double), so the kernel's A is the rule's own and the bounds
// above hold as they are. The dither d is a multiple of 2^-16 LSB below 1 LSB
// in size (an LSB is 1, or 2^-23 for floating point), exact in a double; the
// kernel adds it to its value in double, the rule in extended precision. With
// |v + d| < 2^(bits - 1) the two sums round by at most 2^(bits - 55) and
// 2^(bits - 66), so the band grows by 2^(bits - 52): 2^-36 at 16 bits, 2^-28
// at 24, 2^-20 at 32 (for floating point by the relative 2^-50 |v| above),
// 2^(bits - 63) for the second look (2^-61 for floating point, whose
// dither is below 2^-23); and with dither the square's value, no longer a whole
// number, is checked as the others are. The dither of a group is formed
// before its values, four counters hashed in a row, each giving two samples
// theirs.
//
// Over the controls' ranges (F up to 0.45 of the rate, up to days of running)
// the bands are between about 1e-8 and 1e-4 LSB wide at 16 bits: far fewer
// than one sample in 10^4 takes another path, except at exact or near ties
// (x = 0.5 of a square at time 0, A sin(π/6) with odd A, a float's exact
// zero crossing, ...), which are recomputed and stay right. At 24 bits the
// bands are 256 times as wide: some 10^-4 of the samples take another path
// in the first hour, up to a few hundredths a day into a run at the highest
// frequencies. Their widest part is the rule's own rounding of w * t_k and
// F * t_k to 64 bits (2^-64 F tmax turns), which no double arithmetic
// reproduces; at 32 bits it is an LSB's 1/400 an hour into a run at 1 kHz,
// and the share it sends to the second look or the plain rule grows with F
// and the time. A block whose band would reach a quarter of an LSB is left
// to the plain rules whole, unless it is a sine the second look (several
// times faster than the plain rule) can take.

namespace tonolad {
namespace {

using namespace fast;
using reference::SampleTime;

constexpr double kRound = 0x1.8p52; // (y + kRound) - kRound: nearest integer, |y| < 2^51
constexpr double kSplit = 0x1.8p19; // (d + kSplit) - kSplit: d on the grid 2^-33, 0 <= d < 2^18

template <SampleFormat F>
SampleOf<F> ReferenceSample(int32_t code, int32_t frequency, long double amplitude, double omega, double t,
                            long double d)
{
    using namespace reference;
    switch (code) {
    case WaveSine:
        return SineSample<F>(omega, amplitude, t, d);
    case WaveSquare:
        return SquareSample<F>(amplitude, PhaseFraction(frequency, t), d);
    case WaveTriangle:
        return TriangleSample<F>(amplitude, PhaseFraction(frequency, t), d);
    case WaveRisingRamp:
        return RisingRampSample<F>(amplitude, PhaseFraction(frequency, t), d);
    default:
        return FallingRampSample<F>(amplitude, PhaseFraction(frequency, t), d);
    }
}

// Everything a pass needs, fixed for one call.
struct Setup {
    int32_t frequency;
    double omega;   // the rule's w
    double start;   // T
    double freq;    // F; for the sine F + δ (δ = w / 2π - F, turns per second), rounded
    double whole;   // F itself, for the split phase
    double base;    // frac(F T); for the sine frac((F + δ) T)
    double delta;   // δ
    double amp;     // A
    double wrap;    // z closer than this to 0 (or to +-1/2 for the square): plain rule
    double edge;    // integers: value farther than this from the nearest integer: plain rule
    double band;    // floating point: half-width of the band around the value
    long double band2; // the sine's second look: half-width of its band, 0 when not used
    uint64_t key;      // the dither's key (reference::DitherKey)
    uint64_t index;    // the dither's counter of the call's first sample
};

// Centred phase fraction z = y - nearest(y) of the pair at t.
inline v2d Centred(v2d y)
{
    const v2d n = (y + Splat(kRound)) - Splat(kRound);
    return y - n;
}

// The centred phase of the pair at t: the plain product, or the split one
// (see the comment at the top).
template <int Code, bool Split>
[[gnu::always_inline]] inline v2d Phase(const Setup& c, v2d t)
{
    const v2d d = t - Splat(c.start);
    if constexpr (!Split) {
        return Centred(Splat(c.base) + Splat(c.freq) * d);
    } else {
        const v2d dh = (d + Splat(kSplit)) - Splat(kSplit);
        const v2d dl = d - dh;
        const v2d m = Splat(c.whole) * dh;
        const v2d mf = m - ((m + Splat(kRound)) - Splat(kRound));
        v2d small = Splat(c.whole) * dl;
        if constexpr (Code == WaveSine)
            small = small + Splat(c.delta) * d;
        return Centred((Splat(c.base) + mf) + small);
    }
}

// Taylor coefficients of cos(2πu), (-1)^j (2π)^(2j) / (2j)!.
constexpr double kC0 = 1.0;
constexpr double kC2 = -0x1.3bd3cc9be45dep+4;
constexpr double kC4 = 0x1.03c1f081b5ac4p+6;
constexpr double kC6 = -0x1.55d3c7e3cbffap+6;
constexpr double kC8 = 0x1.e1f506891babbp+5;
constexpr double kC10 = -0x1.a6d1f2a204a8cp+4;
constexpr double kC12 = 0x1.f9d38a3763cc3p+2;
constexpr double kC14 = -0x1.b6e24f44b128fp+0;
constexpr double kC16 = 0x1.20c62c2f2d7f5p-2;
constexpr double kC18 = -0x1.2a0c591af8314p-5;
constexpr double kC20 = 0x1.ef6e308d6d1c4p-9;

constexpr int64_t kSignBit = INT64_MIN;

// A with the sign of z (z is never -0: it comes from a difference).
inline v2d SignedAmplitude(const Setup& c, v2d z) { return (v2d)(((v2l)z & kSignBit) ^ (v2l)Splat(c.amp)); }

// A sin(2πz) = A sign(z) cos(2π(|z| - 1/4)); Wide: the polynomial through u^20.
template <bool Wide, bool Split>
[[gnu::always_inline]] inline v2d SineValue(const Setup& c, v2d t)
{
    const v2d z = Phase<WaveSine, Split>(c, t);
    const v2d u = Abs(z) - Splat(0.25);
    const v2d w = u * u;
    v2d p;
    if constexpr (Wide) {
        p = Splat(kC20);
        p = p * w + Splat(kC18);
        p = p * w + Splat(kC16);
    } else {
        p = Splat(kC16);
    }
    p = p * w + Splat(kC14);
    p = p * w + Splat(kC12);
    p = p * w + Splat(kC10);
    p = p * w + Splat(kC8);
    p = p * w + Splat(kC6);
    p = p * w + Splat(kC4);
    p = p * w + Splat(kC2);
    p = p * w + Splat(kC0);
    return SignedAmplitude(c, z) * p;
}

// Value of the pair before rounding, and the lanes that must take the plain rule
// because of the phase alone (wrap of a ramp, the square's edges).
template <SampleFormat F, int Code, bool Split>
[[gnu::always_inline]] inline v2d Value(const Setup& c, v2d t, v2l& unsure)
{
    if constexpr (Code == WaveSine) {
        unsure = v2l{0, 0};
        return SineValue<F == SampleFormat::S32, Split>(c, t);
    } else {
        const v2d z = Phase<Code, Split>(c, t);
        const v2d az = Abs(z);
        const v2d a = Splat(c.amp);
        const v2d signedA = SignedAmplitude(c, z);
        if constexpr (Code == WaveSquare) {
            unsure = (az <= Splat(c.wrap)) | (az >= Splat(0.5 - c.wrap));
            return signedA;
        } else if constexpr (Code == WaveTriangle) {
            unsure = v2l{0, 0};
            return Splat(4.0 * c.amp) * az - a;
        } else if constexpr (Code == WaveRisingRamp) { // rising: 2A x - A
            unsure = az <= Splat(c.wrap);
            return Splat(2.0 * c.amp) * z - signedA;
        } else { // falling: A - 2A x
            unsure = az <= Splat(c.wrap);
            return signedA - Splat(2.0 * c.amp) * z;
        }
    }
}

inline v2d ClampUnit(v2d v)
{
    return reinterpret_cast<v2d>(
        _mm_min_pd(_mm_max_pd(reinterpret_cast<__m128d>(v), _mm_set1_pd(-1.0)), _mm_set1_pd(1.0)));
}

inline __m128 ToFloats(v2d v)
{
    return _mm_cvtpd_ps(reinterpret_cast<__m128d>(v));
}

// The four pairs of values v rounded into dst[0..8) as format F rounds them;
// returns the lanes (bit j: sample j) whose value lay too near a rounding
// boundary to be sure of, when EdgeCheck.
template <SampleFormat F, bool EdgeCheck>
[[gnu::always_inline]] inline int Round(const Setup& c, const v2d* v, SampleOf<F>* dst)
{
    int unsure = 0;
    if constexpr (F == SampleFormat::F32) {
        __m128 f[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            if constexpr (EdgeCheck) {
                const v2d b = Splat(c.band) + Abs(v[q]) * Splat(0x1p-50);
                const __m128 lo = ToFloats(ClampUnit(v[q] - b));
                const __m128 hi = ToFloats(ClampUnit(v[q] + b));
                const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi));
                unsure |= ((~_mm_movemask_ps(_mm_castsi128_ps(same))) & 3) << (2 * q);
                f[q] = lo;
            } else {
                f[q] = ToFloats(ClampUnit(v[q]));
            }
        }
        _mm_storeu_ps(dst, _mm_movelh_ps(f[0], f[1]));
        _mm_storeu_ps(dst + 4, _mm_movelh_ps(f[2], f[3]));
    } else if constexpr (F == SampleFormat::S16) {
        // Rounded by the shift into the low bits of a double; the low 32 bits
        // of each lane are the integer, packed to 16 bits with saturation.
        __m128i bits[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const v2d shifted = v[q] + Splat(kRound);
            if constexpr (EdgeCheck)
                unsure |= Lanes(Abs(v[q] - (shifted - Splat(kRound))) >= Splat(c.edge)) << (2 * q);
            bits[q] = reinterpret_cast<__m128i>(shifted);
        }
        const __m128i low01 = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(bits[0]), _mm_castsi128_ps(bits[1]), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i low23 = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(bits[2]), _mm_castsi128_ps(bits[3]), _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(low01, low23));
    } else {
        // The nearest integer as a double, brought into the format's range
        // there (exact), then converted (exact: it is whole).
        constexpr double top = static_cast<double>(FullScale(F));
        __m128i words[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const v2d n = (v[q] + Splat(kRound)) - Splat(kRound);
            if constexpr (EdgeCheck)
                unsure |= Lanes(Abs(v[q] - n) >= Splat(c.edge)) << (2 * q);
            const __m128d clamped =
                _mm_min_pd(_mm_max_pd(reinterpret_cast<__m128d>(n), _mm_set1_pd(-top - 1.0)), _mm_set1_pd(top));
            words[q] = _mm_cvtpd_epi32(clamped);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi64(words[0], words[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_unpacklo_epi64(words[2], words[3]));
    }
    return unsure;
}

struct PassCounts {
    int64_t fixups = 0;    // sample times taken from the extended sum
    int64_t settled = 0;   // sine samples settled by the second look
    int64_t fallbacks = 0; // samples computed by the plain rule
};

template <SampleFormat F>
bool SettleSine(const Setup& c, double t, long double d, SampleOf<F>& sample);

// The samples at the times t[0..8) into dst[0..8), the dither d[0..8) added
// (Dither only); only the lanes in `wanted` need to be right.
template <SampleFormat F, int Code, bool Dither, bool EdgeCheck, bool Split>
[[gnu::always_inline]] inline void Group(const Setup& c, const double* t, const v2d* d, SampleOf<F>* dst,
                                         PassCounts& counts, int wanted = 0xff)
{
    v2d v[4];
    int unsure = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        v2l u;
        v[q] = Value<F, Code, Split>(c, Load(&t[2 * q]), u);
        if constexpr (Dither)
            v[q] = v[q] + d[q];
        unsure |= Lanes(u) << (2 * q);
    }
    unsure |= Round<F, EdgeCheck>(c, v, dst);

    unsure &= wanted;
    if (__builtin_expect(unsure != 0, 0)) {
        for (int j = 0; j < 8; ++j) {
            if (!(unsure & (1 << j)))
                continue;
            const long double dj = Dither ? d[j / 2][j % 2] : 0.0;
            if constexpr (Code == WaveSine) {
                if (c.band2 > 0.0L && SettleSine<F>(c, t[j], dj, dst[j])) {
                    ++counts.settled;
                    continue;
                }
            }
            dst[j] = ReferenceSample<F>(Code, c.frequency, c.amp, c.omega, t[j], dj);
            ++counts.fallbacks;
        }
    }
}

// The dither of the eight samples from counter `index` on, in pairs of
// lanes, in format F's units. An even index takes four hashes, a pair of
// samples each, and forms the eight values side by side (the 32-bit lanes of
// the hashes are the samples in order); an odd one (a block of odd length
// before it) the plain rule's way.
template <SampleFormat F>
[[gnu::always_inline]] inline void GroupDither(uint64_t key, uint64_t index, v2d* d)
{
    if ((index & 1) != 0) {
        for (int q = 0; q < 4; ++q)
            d[q] = v2d{reference::FormatDither(F, key, index + static_cast<uint64_t>(2 * q)),
                       reference::FormatDither(F, key, index + static_cast<uint64_t>(2 * q + 1))};
        return;
    }
    // (sum 2^-16 - 1) LSB = sum (2^-16 LSB) - LSB, exactly.
    constexpr double lsb = DitherLsb(F);
    const uint64_t pair = index >> 1;
    const __m128i low16 = _mm_set1_epi32(0xffff);
    const __m128i one = _mm_set1_epi32(1);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        // Put together in registers: a load across two fresh 64-bit stores
        // would wait for them.
        const auto first = static_cast<long long>(reference::DitherPairBits(key, pair + static_cast<uint64_t>(2 * h)));
        const auto second =
            static_cast<long long>(reference::DitherPairBits(key, pair + static_cast<uint64_t>(2 * h + 1)));
        const __m128i b = _mm_set_epi64x(second, first);
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(b, low16), _mm_srli_epi32(b, 16)), one);
        const v2d lo = reinterpret_cast<v2d>(_mm_cvtepi32_pd(sum));
        const v2d hi = reinterpret_cast<v2d>(_mm_cvtepi32_pd(_mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2))));
        d[2 * h] = lo * Splat(0x1p-16 * lsb) - Splat(lsb);
        d[2 * h + 1] = hi * Splat(0x1p-16 * lsb) - Splat(lsb);
    }
}

// block[0..count) from the times t (count <= the table's entries); k0: where
// block lies in the call, for the dither's counter. EdgeCheck: whether a
// value may lie so near a rounding boundary that its double rounds the other
// way than the rule's extended one (see SquareSumIsExact for when it cannot).
template <SampleFormat F, int Code, bool Dither, bool Split, bool EdgeCheck = Code != WaveSquare || Dither>
void Run(const Setup& c, const double* t, SampleOf<F>* block, int32_t count, int32_t k0, PassCounts& counts)
{
    v2d d[4] = {};
    const uint64_t index = c.index + static_cast<uint64_t>(k0);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if constexpr (Dither)
            GroupDither<F>(c.key, index + static_cast<uint64_t>(k), d);
        Group<F, Code, Dither, EdgeCheck, Split>(c, t + k, d, block + k, counts);
    }
    if (k < count) { // the last few: a whole group into a scratch, only the wanted part kept
        SampleOf<F> rest[8];
        if constexpr (Dither)
            GroupDither<F>(c.key, index + static_cast<uint64_t>(k), d);
        Group<F, Code, Dither, EdgeCheck, Split>(c, t + k, d, rest, counts, (1 << (count - k)) - 1);
        std::memcpy(block + k, rest, static_cast<size_t>(count - k) * sizeof(SampleOf<F>));
    }
}

template <SampleFormat F>
using RunFn = void (*)(const Setup&, const double*, SampleOf<F>*, int32_t, int32_t, PassCounts&);

// Second look at a sine sample the double pass could not settle (mostly near
// ties such as A sin(π/6) with odd A): the rule's own argument w * t_k in
// extended precision, reduced by π in three parts (Cody and Waite; P1 and P2
// carry 27 and 30 bits, so n * P1 and n * P2 are exact for n < 2^34) to r in
// [-π/2, π/2], sin(w t_k) = (-1)^n sin(r), and sin(r) the Taylor polynomial
// through r^23. Error against the rule's value, in units of A: sinl 2^-61,
// the reduction's roundings 2^-62, cut (π/2)^25/25! < 2^-67, evaluation
// 2^-60, both products with A 2^-63: below 2^-58.5, taken as 2^-56. All of
// that but a sliver is relative to the value: each subtraction of the
// reduction rounds what is left, which is r itself to within n * 2^-58, and
// only the rounding of n * P3 and the cut of π (2^-125.8) leave an absolute
// 2^-89 at most (a reduction by 2π would fold r near ±π onto ±0 after
// rounding it at π's scale). The integers take the bound as it is; floating
// point, whose floats lie ever closer near a zero crossing, takes
// 2^-56 |v| + 2^-86 A and settles such values too. The value is settled as
// the first pass settles its own, against the format's boundaries (for
// floating point the two floats of v -+ band2 in extended precision, whose
// roundings the margin over twice the error covers), and saturated as the
// rule saturates it. Returns false when even that cannot settle it.
constexpr long double kReduce1 = 0xc90fdaa000000000p-62L;
constexpr long double kReduce2 = 0x885a308c00000000p-92L;
constexpr long double kReduce3 = 0x9898cc51701b839ap-123L;
constexpr long double kInvPi = 0xa2f9836e4e44152ap-65L;
constexpr long double kRoundL = 0x1.8p63L;
constexpr long double kSinL[] = {
    -0xaaaaaaaaaaaaaaabp-66L, 0x8888888888888889p-70L,  -0xd00d00d00d00d00dp-76L,
    0xb8ef1d2ab6399c7dp-82L,  -0xd7322b3faa271c7fp-89L, 0xb092309d43684be5p-96L,
    -0xd73f9f399dc0f88fp-104L, 0xca963b81856a5359p-112L, -0x97a4da340a0ab926p-120L,
    0xb8dc77b6e7ab8c5fp-129L, -0xbb0da098b1c0ceccp-138L,
};

template <SampleFormat F>
bool SettleSine(const Setup& c, double t, long double d, SampleOf<F>& sample)
{
    const long double arg = static_cast<long double>(c.omega) * static_cast<long double>(t);
    const long double n = (arg * kInvPi + kRoundL) - kRoundL;
    const long double r = ((arg - n * kReduce1) - n * kReduce2) - n * kReduce3;
    const long double w = r * r;
    long double p = kSinL[10];
    for (int j = 9; j >= 0; --j)
        p = p * w + kSinL[j];
    long double s = r + (r * w) * p;
    if ((static_cast<int64_t>(n) & 1) != 0)
        s = -s;
    const long double v = static_cast<long double>(c.amp) * s + d;
    if constexpr (F == SampleFormat::F32) {
        const long double b = fabsl(v) * 0x1p-56L + c.band2;
        const float lo = reference::ToFormatSample<F>(v - b);
        const float hi = reference::ToFormatSample<F>(v + b);
        if (std::memcmp(&lo, &hi, sizeof lo) != 0)
            return false;
        sample = lo;
    } else {
        const long double nearest = (v + kRoundL) - kRoundL;
        const long double off = v - nearest;
        if (!(off < 0.5L - c.band2 && off > -0.5L + c.band2))
            return false;
        sample = reference::ToFormatSample<F>(nearest);
    }
    return true;
}

// The square's dithered value is ±A + d, d a multiple of 2^-16 in (-1, 1).
// Its double v lies within 2^(bits - 55) of the exact sum S (|S| < 2^(bits -
// 1)), and S lies at least dist(A, 2^-16 Z) from any half-integer (h - d is on
// that grid). So when that distance exceeds 2^(bits - 55) (2^(bits - 54)
// kept as a margin) no half-integer can lie between S and v; when it is 0, S
// itself is on the grid and v = S exactly. Either way v rounds as the rule
// rounds S and the check can go: whole amplitudes (the % field) and all but
// about one level in 2^(54 - bits). Floating point keeps its check.
template <SampleFormat F>
bool SquareSumIsExact(double amplitude)
{
    if constexpr (F == SampleFormat::F32) {
        return false;
    } else {
        const double scaled = amplitude * 0x1p16; // exact: a power of two
        const double off = std::fabs(scaled - std::nearbyint(scaled));
        return off == 0.0 || off > std::ldexp(1.0, FormatBits(F) - 38);
    }
}

template <SampleFormat F, bool Dither, bool Split>
RunFn<F> RunFor(int32_t code, double amplitude)
{
    switch (code) {
    case WaveSine:
        return &Run<F, WaveSine, Dither, Split>;
    case WaveSquare:
        if (Dither && SquareSumIsExact<F>(amplitude))
            return &Run<F, WaveSquare, Dither, Split, false>;
        return &Run<F, WaveSquare, Dither, Split>;
    case WaveTriangle:
        return &Run<F, WaveTriangle, Dither, Split>;
    case WaveRisingRamp:
        return &Run<F, WaveRisingRamp, Dither, Split>;
    default:
        return &Run<F, WaveFallingRamp, Dither, Split>;
    }
}

template <SampleFormat F>
RunFn<F> RunFor(int32_t code, double amplitude, bool dither, bool split)
{
    if (dither)
        return split ? RunFor<F, true, true>(code, amplitude) : RunFor<F, true, false>(code, amplitude);
    return split ? RunFor<F, false, true>(code, amplitude) : RunFor<F, false, false>(code, amplitude);
}

// 2π as the sum of three doubles (to about 2^-160).
const __float128 kTwoPiQ = static_cast<__float128>(0x1.921fb54442d18p+2) +
                           static_cast<__float128>(0x1.1a62633145c07p-52) +
                           static_cast<__float128>(-0x1.f1976b7ed8fbcp-108);

// w / 2π - F in turns per second: w and 2π F agree in their leading 53 bits, so
// the difference is formed in binary128 and stays accurate to far below 2^-53.
__float128 TurnsExcess(int32_t frequency, double omega)
{
    const __float128 f = static_cast<__float128>(frequency);
    return (static_cast<__float128>(omega) - f * kTwoPiQ) / kTwoPiQ;
}

// frac((F + δ) T) for F >= 1, 0 <= T < 2^32: F T has at most 84 bits, exact in
// binary128, and δ T is tiny beside it.
double BasePhase(int32_t frequency, __float128 delta, double start)
{
    const __float128 t = static_cast<__float128>(start);
    const __float128 p = static_cast<__float128>(frequency) * t + delta * t; // below 2^53
    auto whole = static_cast<long long>(p);
    if (static_cast<__float128>(whole) > p)
        --whole;
    return static_cast<double>(p - static_cast<__float128>(whole));
}

// The double pass rounds as IEEE rounds, to nearest with ties to even, and
// keeps values below the normal range: the SSE control word as every thread
// starts with it. Anything else set there (a library that flushes denormals
// to zero, say) leaves the call to the plain rules, whose x87 arithmetic it
// does not touch.
bool SseRoundsToNearest()
{
    constexpr unsigned kRoundingAndFlushes = 0x6000u | 0x8000u | 0x0040u; // RC, FTZ, DAZ
    return (_mm_getcsr() & kRoundingAndFlushes) == 0;
}

// The width the band must reach before the split phase is worth its cost:
// below it the few samples in doubt cost less than the split on every sample.
constexpr double kSplitFrom = 0x1p-10;

template <SampleFormat F>
bool FastFill(SampleOf<F>* block, int32_t code, int32_t frequency, const ChannelFinish& finish, int32_t frames,
              double& time, int32_t sampleRate, FastFillStats* stats)
{
    const int32_t h = frames;
    const double start = time;
    const double amplitude = finish.amplitude;
    constexpr double fullScale = static_cast<double>(FullScale(F));
    // Floating point's amplitude is 0 or at least 2^-60, where no product of
    // the double pass comes near the doubles' underflow: an absolute band
    // cannot vouch for a float rounded from a value that lost its low bits.
    constexpr double smallest = F == SampleFormat::F32 ? 0x1p-60 : 0.0;
    const TimeTable* table = nullptr;
    if (code >= WaveSine && code <= WaveFallingRamp && h >= 1 && frequency >= 1 && frequency <= (1 << 20) &&
        amplitude >= -fullScale && amplitude <= fullScale && (amplitude == 0.0 || std::fabs(amplitude) >= smallest) &&
        start >= 0.0 && start < 4294967296.0 && SseRoundsToNearest())
        table = TableFor(sampleRate);
    if (table == nullptr) {
        if (stats)
            ++stats->referenceCalls;
        return false;
    }
    const double rate = sampleRate;

    // No amplitude and no dither: every rule gives 0 (A * s + 0 is +0).
    if (amplitude == 0.0 && !finish.dither) {
        std::fill(block, block + h, SampleOf<F>{0});
        time = SampleTime(h, rate, start);
        if (stats)
            stats->samples += h;
        return true;
    }

    const int32_t fastCount = std::min(h, TableEntries(*table));
    Setup c{};
    c.frequency = frequency;
    c.key = reference::DitherKey(finish.seed, finish.channel);
    c.index = finish.index;
    c.omega = code == WaveSine ? reference::SineOmega(frequency) : 0.0;
    c.start = start;
    const __float128 delta = code == WaveSine ? TurnsExcess(frequency, c.omega) : 0;
    c.delta = static_cast<double>(delta);
    c.freq = static_cast<double>(static_cast<__float128>(frequency) + delta);
    c.whole = frequency;
    c.base = BasePhase(frequency, delta, start);
    c.amp = amplitude;

    // Bounds of this call (see the comment at the top).
    constexpr bool floating = F == SampleFormat::F32;
    constexpr double unit = floating ? 0x1p-24 : 1.0; // the spacing of the format's values just below full scale
    const double a = std::fabs(c.amp);
    const double dmax = fastCount / rate + 0x1p-19; // t_k - T
    const double tmax = start + dmax;
    const double fd = c.freq * dmax;
    const bool exactD = start == 0.0 || start >= dmax; // t_k - T is exact
    const double u53 = 0x1p-53;
    const double u64 = 0x1p-64;
    // What the dither's sum adds at the integers' boundaries (floating point
    // takes it relative to each value, with the margin of v -+ b).
    const double extra = finish.dither && !floating ? std::ldexp(1.0, FormatBits(F) - 52) : 0.0;
    double band; // half-width of the value band around the rounding boundaries
    bool split = false;
    if (code == WaveSine) {
        const double polynomial = F == SampleFormat::S32 ? 1.01e-14 : 5.4e-13;
        const double rest = u64 * std::fabs(c.omega) * tmax + 0x1p-61 + polynomial + u53 + u64;
        const double slack = std::fabs(c.delta) * tmax;
        const double plain = 2.0 * a * (6.2831853071795865 * u53 * (3.0 + 4.0 * fd + slack) + rest);
        const double splitBand =
            2.0 * a * (6.2831853071795865 * u53 * (3.0 + (exactD ? 0.0 : 2.0 * fd) + slack) + rest);
        split = plain > kSplitFrom * unit && splitBand < 0.5 * plain;
        band = split ? splitBand : plain;
        // The second look reduces w * t_k with n < 2^34 only. Floating point
        // takes its band relative to the value (see SettleSine), beside the
        // reduction's absolute 2^-89.
        if (std::fabs(c.omega) * tmax < 0x1p35) {
            c.band2 = static_cast<long double>(a) * (floating ? 0x1p-86L : 0x1p-56L);
            if (finish.dither)
                c.band2 += floating ? 0x1p-61L : ldexpl(1.0L, FormatBits(F) - 63);
        }
    } else {
        const double own = u64 * c.freq * tmax + 0x1p-54; // the rule's own x
        const double plainEx = u53 * (2.0 + 3.0 * fd) + own;
        const double splitEx = u53 * (2.5 + (exactD ? 0.0 : fd)) + own;
        const double slope = code == WaveTriangle ? 4.0 * a : 2.0 * a;
        const auto bandOf = [&](double ex) { return 2.0 * (slope * ex + 3.0 * a * u53 + 7.0 * a * u64); };
        split = bandOf(plainEx) > kSplitFrom * unit && bandOf(splitEx) < 0.5 * bandOf(plainEx);
        const double ex = split ? splitEx : plainEx;
        c.wrap = 2.0 * ex;
        band = code == WaveSquare ? 0.0 : bandOf(ex); // ±A is exact: only its dither's sum is in doubt
        if (c.wrap >= 0.125) {
            if (stats)
                ++stats->referenceCalls;
            return false;
        }
    }
    band += extra;
    // The fast values could settle hardly anything: the plain rules, unless
    // the second look (several times faster than the plain sine) is there.
    if (band >= 0.25 * unit && c.band2 == 0.0L) {
        if (stats)
            ++stats->referenceCalls;
        return false;
    }
    c.edge = 0.5 - band;
    c.band = band;

    PassCounts counts;
    const RunFn<F> run = RunFor<F>(code, c.amp, finish.dither, split);
    WithSampleTimes(*table, start, fastCount, counts.fixups, [&](const double* t, int32_t k0, int32_t m) {
        run(c, t, block + k0, m, k0, counts);
    });
    // Blocks longer than the table: the rest by the plain rule.
    for (int32_t k = fastCount; k < h; ++k) {
        const long double d =
            finish.dither ? reference::FormatDither(F, c.key, c.index + static_cast<uint64_t>(k)) : 0.0;
        block[k] = ReferenceSample<F>(code, frequency, amplitude, c.omega, SampleTime(k, rate, start), d);
    }
    time = SampleTime(h, rate, start);

    if (stats) {
        stats->samples += h;
        stats->settled += counts.settled;
        stats->fallbacks += counts.fallbacks + (h - fastCount);
        stats->timeFixups += counts.fixups;
        stats->splitCalls += split;
    }
    return true;
}

} // namespace

bool FastFillFormatChannel(SampleFormat format, void* block, int32_t code, int32_t frequency,
                           const ChannelFinish& finish, int32_t frames, double& time, int32_t sampleRate,
                           FastFillStats* stats)
{
    switch (format) {
    case SampleFormat::S16:
        return FastFill<SampleFormat::S16>(static_cast<int16_t*>(block), code, frequency, finish, frames, time,
                                           sampleRate, stats);
    case SampleFormat::S24:
        return FastFill<SampleFormat::S24>(static_cast<int32_t*>(block), code, frequency, finish, frames, time,
                                           sampleRate, stats);
    case SampleFormat::S32:
        return FastFill<SampleFormat::S32>(static_cast<int32_t*>(block), code, frequency, finish, frames, time,
                                           sampleRate, stats);
    case SampleFormat::F32:
        return FastFill<SampleFormat::F32>(static_cast<float*>(block), code, frequency, finish, frames, time,
                                           sampleRate, stats);
    }
    if (stats)
        ++stats->referenceCalls;
    return false;
}

bool FastFillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                     double& time, int32_t sampleRate, FastFillStats* stats)
{
    return FastFillFinishedChannel(block, code, frequency, ChannelFinish{.amplitude = static_cast<double>(amplitude)}, n, time,
                                   sampleRate, stats);
}

bool FastFillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                             int32_t n, double& time, int32_t sampleRate, FastFillStats* stats)
{
    return FastFill<SampleFormat::S16>(block, code, frequency, finish, n / 2, time, sampleRate, stats);
}

void PrepareFastKernel(int32_t sampleRate)
{
    TableFor(sampleRate);
}

} // namespace tonolad
