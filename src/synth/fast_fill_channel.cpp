#include "synth/fast_fill_channel.h"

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
// the plain rule; what follows is about the values at those times.
//
// Phase. Every rule reads the phase P = F * t_k (turns). With d_k = t_k - T and
// B = frac(F * T) formed exactly once per call (binary128), the kernel takes
// y = B + F * d_k in double and z = y - nearest(y) in [-1/2, 1/2] (exact).
// Against the true frac(P) (centred) its error is at most
//     2^-53 * (2 + 3 F dmax)      (B's rounding, d_k, F * d_k, the sum)
// where dmax bounds d_k. The plain rules' own x = double(frac(ext(P))) lies
// within 2^-64 F tmax + 2^-54 of frac(P) (tmax bounds t_k). Their sum is ex.
//
// Square, ramps, triangle. Value v(z): square sign(z)·A; rising ramp
// 2A z - A sign(z); falling ramp its negative; triangle 4A|z| - A (the same
// as the two branches of the rule at x = z or z + 1). Slopes are at most 4A, the
// double evaluation adds at most 3A 2^-53 and the rule's extended evaluation at
// most 7A 2^-64, so the value error Ev = slope * ex + 3A 2^-53 + 7A 2^-64. A
// sample is taken from the fast value only when v lies farther than 2 Ev from
// every half-integer and, for the square and the ramps, z lies farther than
// 2 ex from 0 and (square) from +-1/2: there the rule's rounding, comparison or
// wrap cannot differ. Everything else is recomputed by the plain rule.
//
// Sine. The rule is round(A * sinl(ext(w * t_k))), w = double(2π_64 F). In
// turns w / 2π = F + δ, δ tiny, formed once per call in binary128 together with
// B' = frac((F + δ) T). The kernel's phase y = B' + double(F + δ) * d_k errs by
// at most
//     εφ = 2^-53 * (3 + 4 F dmax + |δ| tmax)   turns
// (B', the rounding of F + δ, d_k, the product, the sum, |z| - 1/4 below).
// sin(2πz) = sign(z) cos(2πu), u = |z| - 1/4 in [-1/4, 1/4], and cos(2πu) is
// the Taylor polynomial through u^16: as the series alternates with falling
// terms for |2πu| <= π/2, the cut costs at most (π/2)^18 / 18! < 5.3e-13, its
// double evaluation less than 1e-14. (A shorter one would do for the bound,
// but near ties such as A sin(π/6) with odd A would then stay inside the band
// for the first quarter hour of a run and take the slower second look.)
// Against the rule the fast value A sign(z) p(u) then differs by at most
//     E = |A| (2π εφ + 2^-64 |w| tmax + 2^-61 + 5.4e-13 + 2^-53 + 2^-64)
// (the rule's rounding of w * t_k to 64 bits, sinl's own error taken as 8 ulps
// of 2^-64, the polynomial, the two products with A). A sample is taken from
// the fast value only when it lies farther than 2E from every half-integer;
// the others get a second look in extended precision (SettleSine) and, if that
// cannot settle them either, the plain rule.
//
// Real amplitude and dither. A is a double (a whole number, or a level's peak
// rounded to a double), so the kernel's A is the rule's own and the bounds
// above hold as they are. The dither d is a multiple of 2^-16 below 1 in size,
// exact in a double; the kernel adds it to its value in double, the rule in
// extended precision. For |v + d| < 2^16 the two sums round by at most 2^-38
// and 2^-49, so the band grows by 2^-36 (2^-47 for the second look), and with
// dither the square's value, no longer a whole number, is checked as the
// others are. The dither of a group is formed before its values, four
// counters hashed in a row, each giving two samples theirs.
//
// Over the controls' ranges (F <= 22000, |A| <= 32767, up to days of running)
// the bands are between about 1e-8 and 1e-4 wide: far fewer than one sample in
// 10^4 takes another path, except at exact or near ties (x = 0.5 of a square at
// time 0, A sin(π/6) with odd A, ...), which are recomputed and stay right.

namespace tonolad {
namespace {

using namespace fast;
using reference::SampleTime;

constexpr double kRound = 0x1.8p52; // (y + kRound) - kRound: nearest integer, |y| < 2^51

int16_t ReferenceSample(int32_t code, int32_t frequency, long double amplitude, double omega, double t,
                        long double d)
{
    using namespace reference;
    switch (code) {
    case WaveSine:
        return SineSample(omega, amplitude, t, d);
    case WaveSquare:
        return SquareSample(amplitude, PhaseFraction(frequency, t), d);
    case WaveTriangle:
        return TriangleSample(amplitude, PhaseFraction(frequency, t), d);
    case WaveRisingRamp:
        return RisingRampSample(amplitude, PhaseFraction(frequency, t), d);
    default:
        return FallingRampSample(amplitude, PhaseFraction(frequency, t), d);
    }
}

// Everything a pass needs, fixed for one call.
struct Setup {
    int32_t frequency;
    double omega;   // the rule's w
    double start;   // T
    double freq;    // F; for the sine F + δ (δ = w / 2π - F, turns per second), rounded
    double base;    // frac(F T); for the sine frac((F + δ) T)
    double delta;   // δ
    double amp;     // A
    double wrap;    // z closer than this to 0 (or to +-1/2 for the square): plain rule
    double edge;    // value farther than this from the nearest integer: plain rule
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

constexpr int64_t kSignBit = INT64_MIN;

// A with the sign of z (z is never -0: it comes from a difference).
inline v2d SignedAmplitude(const Setup& c, v2d z) { return (v2d)(((v2l)z & kSignBit) ^ (v2l)Splat(c.amp)); }

// A sin(2πz) = A sign(z) cos(2π(|z| - 1/4)).
[[gnu::always_inline]] inline v2d SineValue(const Setup& c, v2d t)
{
    const v2d z = Centred(Splat(c.base) + Splat(c.freq) * (t - Splat(c.start)));
    const v2d u = Abs(z) - Splat(0.25);
    const v2d w = u * u;
    v2d p = Splat(kC16);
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
template <int Code>
[[gnu::always_inline]] inline v2d Value(const Setup& c, v2d t, v2l& unsure)
{
    if constexpr (Code == WaveSine) {
        unsure = v2l{0, 0};
        return SineValue(c, t);
    } else {
        const v2d z = Centred(Splat(c.base) + Splat(c.freq) * (t - Splat(c.start)));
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

struct PassCounts {
    int64_t fixups = 0;    // sample times taken from the extended sum
    int64_t settled = 0;   // sine samples settled by the second look
    int64_t fallbacks = 0; // samples computed by the plain rule
};

bool SettleSine(const Setup& c, double t, long double d, int16_t& sample);

// The samples at the times t[0..8) into dst[0..8), the dither d[0..8) added
// (Dither only); only the lanes in `wanted` need to be right.
template <int Code, bool Dither, bool EdgeCheck>
[[gnu::always_inline]] inline void Group(const Setup& c, const double* t, const v2d* d, int16_t* dst,
                                         PassCounts& counts, int wanted = 0xff)
{
    // Values, rounded by the shift into the low bits of a double.
    __m128i bits[4];
    int unsure = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        v2l u;
        v2d v = Value<Code>(c, Load(&t[2 * q]), u);
        if constexpr (Dither)
            v = v + d[q];
        const v2d shifted = v + Splat(kRound);
        if constexpr (EdgeCheck)
            u |= Abs(v - (shifted - Splat(kRound))) >= Splat(c.edge);
        bits[q] = reinterpret_cast<__m128i>(shifted);
        unsure |= Lanes(u) << (2 * q);
    }
    // The low 32 bits of each lane are the integer; pack them to 16 bits.
    const __m128i low01 = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(bits[0]), _mm_castsi128_ps(bits[1]), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i low23 = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(bits[2]), _mm_castsi128_ps(bits[3]), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(low01, low23));

    unsure &= wanted;
    if (__builtin_expect(unsure != 0, 0)) {
        for (int j = 0; j < 8; ++j) {
            if (!(unsure & (1 << j)))
                continue;
            const long double dj = Dither ? d[j / 2][j % 2] : 0.0;
            if constexpr (Code == WaveSine) {
                if (c.band2 > 0.0L && SettleSine(c, t[j], dj, dst[j])) {
                    ++counts.settled;
                    continue;
                }
            }
            dst[j] = ReferenceSample(Code, c.frequency, c.amp, c.omega, t[j], dj);
            ++counts.fallbacks;
        }
    }
}

// The dither of the eight samples from counter `index` on, in pairs of
// lanes. An even index takes four hashes, a pair of samples each, and forms
// the eight values side by side (the 32-bit lanes of the hashes are the
// samples in order); an odd one (a block of odd length before it) the plain
// rule's way.
[[gnu::always_inline]] inline void GroupDither(uint64_t key, uint64_t index, v2d* d)
{
    if ((index & 1) != 0) {
        for (int q = 0; q < 4; ++q)
            d[q] = v2d{reference::Dither(key, index + static_cast<uint64_t>(2 * q)),
                       reference::Dither(key, index + static_cast<uint64_t>(2 * q + 1))};
        return;
    }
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
        d[2 * h] = lo * Splat(0x1p-16) - Splat(1.0);
        d[2 * h + 1] = hi * Splat(0x1p-16) - Splat(1.0);
    }
}

// block[0..count) from the times t (count <= kTableSize); k0: where block
// lies in the call, for the dither's counter. EdgeCheck: whether a value may
// lie so near a half-integer that its double rounds the other way than the
// rule's extended one (see SquareSumIsExact for when it cannot).
template <int Code, bool Dither, bool EdgeCheck = Code != WaveSquare || Dither>
void Run(const Setup& c, const double* t, int16_t* block, int32_t count, int32_t k0, PassCounts& counts)
{
    v2d d[4] = {};
    const uint64_t index = c.index + static_cast<uint64_t>(k0);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if constexpr (Dither)
            GroupDither(c.key, index + static_cast<uint64_t>(k), d);
        Group<Code, Dither, EdgeCheck>(c, t + k, d, block + k, counts);
    }
    if (k < count) { // the last few: a whole group into a scratch, only the wanted part kept
        int16_t rest[8];
        if constexpr (Dither)
            GroupDither(c.key, index + static_cast<uint64_t>(k), d);
        Group<Code, Dither, EdgeCheck>(c, t + k, d, rest, counts, (1 << (count - k)) - 1);
        std::memcpy(block + k, rest, static_cast<size_t>(count - k) * sizeof(int16_t));
    }
}

using RunFn = void (*)(const Setup&, const double*, int16_t*, int32_t, int32_t, PassCounts&);

// Second look at a sine sample the double pass could not settle (mostly near
// ties such as A sin(π/6) with odd A): the rule's own argument w * t_k in
// extended precision, reduced by 2π in three parts (Cody and Waite; C1 and C2
// carry 30 bits, so n * C1 and n * C2 are exact for n < 2^34) and fed to the
// Taylor polynomial of sin through r^23 on |r| <= π/2. Error against the rule's
// value, in units of A: sinl 2^-61, reduction 2^-61, fold 2^-63, cut
// (π/2)^25/25! < 2^-67, evaluation 2^-60, both products with A 2^-63: below
// 2^-58.5, taken as 2^-56. Returns false when even that cannot settle it.
constexpr long double kReduce1 = 0xc90fdaa000000000p-61L;
constexpr long double kReduce2 = 0x885a308c00000000p-91L;
constexpr long double kReduce3 = 0x9898cc51701b839ap-122L;
constexpr long double kInvTwoPi = 0xa2f9836e4e44152ap-66L;
constexpr long double kPiHi = 0xc90fdaa22168c235p-62L;
constexpr long double kPiLo = -0xece675d1fc8f8cbbp-128L;
constexpr long double kHalfPi = 0xc90fdaa22168c235p-63L;
constexpr long double kRoundL = 0x1.8p63L;
constexpr long double kSinL[] = {
    -0xaaaaaaaaaaaaaaabp-66L, 0x8888888888888889p-70L,  -0xd00d00d00d00d00dp-76L,
    0xb8ef1d2ab6399c7dp-82L,  -0xd7322b3faa271c7fp-89L, 0xb092309d43684be5p-96L,
    -0xd73f9f399dc0f88fp-104L, 0xca963b81856a5359p-112L, -0x97a4da340a0ab926p-120L,
    0xb8dc77b6e7ab8c5fp-129L, -0xbb0da098b1c0ceccp-138L,
};

bool SettleSine(const Setup& c, double t, long double d, int16_t& sample)
{
    const long double arg = static_cast<long double>(c.omega) * static_cast<long double>(t);
    const long double n = (arg * kInvTwoPi + kRoundL) - kRoundL;
    long double r = ((arg - n * kReduce1) - n * kReduce2) - n * kReduce3;
    if (r > kHalfPi)
        r = (kPiHi - r) + kPiLo;
    else if (r < -kHalfPi)
        r = (-kPiHi - r) - kPiLo;
    const long double w = r * r;
    long double p = kSinL[10];
    for (int j = 9; j >= 0; --j)
        p = p * w + kSinL[j];
    const long double v = static_cast<long double>(c.amp) * (r + (r * w) * p) + d;
    const long double nearest = (v + kRoundL) - kRoundL;
    const long double off = v - nearest;
    if (!(off < 0.5L - c.band2 && off > -0.5L + c.band2))
        return false;
    sample = static_cast<int16_t>(static_cast<long long>(nearest));
    return true;
}

// The square's dithered value is ±A + d, d a multiple of 2^-16 in [-1, 1].
// Its double v lies within 2^-39 of the exact sum S (|S| <= 2^15), and S lies
// at least dist(A, 2^-16 Z) from any half-integer (h - d is on that grid). So
// when that distance exceeds 2^-39 (2^-38 kept as a margin) no half-integer
// can lie between S and v;
// when it is 0, S itself is on the grid and v = S exactly. Either way v
// rounds as the rule rounds S and the check can go: whole amplitudes (the %
// field) and all but about one level in 2^18.
bool SquareSumIsExact(double amplitude)
{
    const double scaled = amplitude * 0x1p16; // exact: a power of two
    const double off = std::fabs(scaled - std::nearbyint(scaled));
    return off == 0.0 || off > 0x1p-22;
}

template <bool Dither>
RunFn RunFor(int32_t code, double amplitude)
{
    switch (code) {
    case WaveSine:
        return &Run<WaveSine, Dither>;
    case WaveSquare:
        if (Dither && SquareSumIsExact(amplitude))
            return &Run<WaveSquare, Dither, false>;
        return &Run<WaveSquare, Dither>;
    case WaveTriangle:
        return &Run<WaveTriangle, Dither>;
    case WaveRisingRamp:
        return &Run<WaveRisingRamp, Dither>;
    default:
        return &Run<WaveFallingRamp, Dither>;
    }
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

} // namespace

bool FastFillChannel(int16_t* block, int32_t code, int32_t frequency, int32_t amplitude, int32_t n,
                     double& time, int32_t sampleRate, FastFillStats* stats)
{
    return FastFillFinishedChannel(block, code, frequency, ChannelFinish{.amplitude = static_cast<double>(amplitude)}, n, time,
                                   sampleRate, stats);
}

bool FastFillFinishedChannel(int16_t* block, int32_t code, int32_t frequency, const ChannelFinish& finish,
                             int32_t n, double& time, int32_t sampleRate, FastFillStats* stats)
{
    const int32_t h = n / 2;
    const double start = time;
    const double amplitude = finish.amplitude;
    if (code < WaveSine || code > WaveFallingRamp || sampleRate != kRate || h < 1 || frequency < 1 ||
        frequency > (1 << 20) || !(amplitude >= -32767.0) || !(amplitude <= 32767.0) || !(start >= 0.0) ||
        !(start < 4294967296.0)) {
        if (stats)
            ++stats->referenceCalls;
        return false;
    }

    const int32_t fastCount = h < kTableSize ? h : kTableSize;
    Setup c{};
    c.frequency = frequency;
    c.key = reference::DitherKey(finish.seed, finish.channel);
    c.index = finish.index;
    c.omega = code == WaveSine ? reference::SineOmega(frequency) : 0.0;
    c.start = start;
    const __float128 delta = code == WaveSine ? TurnsExcess(frequency, c.omega) : 0;
    c.delta = static_cast<double>(delta);
    c.freq = static_cast<double>(static_cast<__float128>(frequency) + delta);
    c.base = BasePhase(frequency, delta, start);
    c.amp = amplitude;

    // Bounds of this call (see the comment at the top).
    const double a = std::fabs(c.amp);
    const double dmax = fastCount / static_cast<double>(kRate) + 0x1p-19; // t_k - T
    const double tmax = start + dmax;
    const double fd = c.freq * dmax;
    const double u53 = 0x1p-53;
    const double u64 = 0x1p-64;
    double band; // half-width of the value band around half-integers
    if (code == WaveSine) {
        const double ephi = u53 * (3.0 + 4.0 * fd + std::fabs(c.delta) * tmax);
        band = 2.0 * a *
               (6.2831853071795865 * ephi + u64 * std::fabs(c.omega) * tmax + 0x1p-61 + 5.4e-13 + u53 + u64);
        // The second look reduces w * t_k with n < 2^34 only.
        if (std::fabs(c.omega) * tmax < 0x1p36)
            c.band2 = static_cast<long double>(a) * 0x1p-56L + (finish.dither ? 0x1p-47L : 0.0L);
    } else {
        const double ex = u53 * (2.0 + 3.0 * fd) + u64 * c.freq * tmax + 0x1p-54;
        c.wrap = 2.0 * ex;
        const double slope = code == WaveTriangle ? 4.0 * a : 2.0 * a;
        band = 2.0 * (slope * ex + 3.0 * a * u53 + 7.0 * a * u64);
        if (c.wrap >= 0.125) {
            if (stats)
                ++stats->referenceCalls;
            return false;
        }
    }
    if (finish.dither)
        band += 0x1p-36;
    if (band >= 0.25) { // the fast values could settle hardly anything
        if (stats)
            ++stats->referenceCalls;
        return false;
    }
    c.edge = 0.5 - band;

    PassCounts counts;
    const RunFn run = finish.dither ? RunFor<true>(code, c.amp) : RunFor<false>(code, c.amp);
    WithSampleTimes(start, fastCount, counts.fixups, [&](const double* t, int32_t k0, int32_t m) {
        run(c, t, block + k0, m, k0, counts);
    });
    // Blocks longer than the table: the rest by the plain rule.
    for (int32_t k = fastCount; k < h; ++k) {
        const long double d =
            finish.dither ? reference::Dither(c.key, c.index + static_cast<uint64_t>(k)) : 0.0;
        block[k] = ReferenceSample(code, frequency, amplitude, c.omega, SampleTime(k, kRate, start), d);
    }
    time = SampleTime(h, kRate, start);

    if (stats) {
        stats->samples += h;
        stats->settled += counts.settled;
        stats->fallbacks += counts.fallbacks + (h - fastCount);
        stats->timeFixups += counts.fixups;
    }
    return true;
}

} // namespace tonolad
