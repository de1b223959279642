#include "fast_sample_times.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "synth/fast_fill_channel.h"
#include "fast_vectors.h"
#include "synth/reference_rules.h"

// How the fast kernel's sample times stay identical to the plain rule's
// =====================================================================
//
// Sample times. The plain rule is t_k = double(ext(k / 48000) + T): an extended
// quotient, an extended sum, then a double. The quotients q_k are built once, by
// that very division, and kept as qh_k = double(q_k) plus the rest ql_k =
// q_k - qh_k (at most 11 bits, exact in a float). Per sample the kernel forms
// s = T + qh_k in double and, by Knuth's two-sum (Dekker's shorter one once
// T >= qh_k), the exact error e of that addition: T + q_k = s + e + ql_k exactly.
//  - For T = 0 or 2^-27 <= T < 2^20, r = e + ql_k is exact in double (r is a
//    multiple of 2^-79 and |r| <= ulp(s) <= 2^-31). Unless s is a power of two,
//    s + r lies in s's binade, where the extended grid is ulp(s) / 2^11: the
//    extended sum is s + r', r' = r rounded to that grid (by adding and taking
//    away 1.5 * 2^41 ulp(s), which rounds to it with ties to even), and one
//    double addition s + r' makes the final rounding.
//  - Elsewhere t_k = s whenever |e + ql_k| stays below half an ulp of s by 2^-10
//    of it (the extended sum then lies within ulp(s)/2^12 of the exact one).
// Powers of two and doubtful cases take the extended sum itself. Both channels
// of a buffer normally share T, so the last times are kept for the next call.

namespace tonolad::fast {
namespace {

// The extended quotients k / 48000 split into a double and its exact rest.
struct TimeTable {
    double hi[kTableSize + 8]; // a last group may reach 7 past the end
    float lo[kTableSize + 8];

    TimeTable()
    {
        const long double rate = kRate;
        for (int32_t k = 0; k < kTableSize + 8; ++k) {
            const long double q = static_cast<long double>(k) / rate;
            hi[k] = static_cast<double>(q);
            lo[k] = static_cast<float>(q - static_cast<long double>(hi[k]));
        }
    }
};

const TimeTable& Table()
{
    static const TimeTable table;
    return table;
}

// t[0 .. count), rounded up to a multiple of 8, exactly as the plain rule
// forms the sample times; see the comment at the top. kResolve: the start lies
// where e + ql is exact (0 or 2^-27 <= T < 2^20) and the extended rounding is
// carried out in double; otherwise only the doubtful times take the extended sum.
template <bool kResolve, bool kStartDominates>
void FillTimes(double start, int32_t k0, int32_t count, double* t, int64_t& fixups)
{
    const TimeTable& table = Table();
    const v2d T = Splat(start);
    const v2d halfUlp = Splat(0x1.ff8p-54); // half an ulp less 2^-10 of it, per 2^exponent
    const v2d shift64 = Splat(0x1.8p-11);   // rounds to the 64-bit grid, per 2^exponent
    for (int32_t k = 0; k < count; k += 8) {
        int unsure = 0;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const v2d hi = Load(&table.hi[k0 + k + 2 * q]);
            v2f lof;
            std::memcpy(&lof, &table.lo[k0 + k + 2 * q], sizeof lof);
            const v2d lo = __builtin_convertvector(lof, v2d);
            const v2d s = T + hi;
            v2d e;
            if constexpr (kStartDominates) { // T >= qh: Dekker's fast two-sum
                e = hi - (s - T);
            } else {
                const v2d bb = s - T;
                e = (T - (s - bb)) + (hi - bb);
            }
            const v2d scale = (v2d)((v2l)s & kExpMask); // 2^exponent of s
            if constexpr (kResolve) {
                // T + q = s + r exactly; the extended sum is s + r rounded to
                // the 64-bit grid of s's binade (2^-11 ulp), then to a double.
                const v2d r = e + lo;
                const v2d c = scale * shift64;
                Store(&t[k + 2 * q], s + ((r + c) - c));
                unsure |= Lanes(s == scale) << (2 * q); // a power of two: the grid below is finer
            } else {
                unsure |= Lanes((Abs(e + lo) >= scale * halfUlp) | (s == scale)) << (2 * q);
                Store(&t[k + 2 * q], s);
            }
        }
        if (__builtin_expect(unsure != 0, 0)) {
            for (int j = 0; j < 8; ++j) {
                if (unsure & (1 << j)) {
                    // qh + ql is the extended quotient itself, exactly.
                    const long double q =
                        static_cast<long double>(table.hi[k0 + k + j]) + table.lo[k0 + k + j];
                    t[k + j] = static_cast<double>(q + static_cast<long double>(start));
                    if (k + j < count)
                        ++fixups;
                }
            }
        }
    }
}

} // namespace

void SampleTimes(double start, int32_t k0, int32_t count, double* t, int64_t& fixups)
{
    const bool resolve = start == 0.0 || (start >= 0x1p-27 && start < 0x1p20);
    const bool startDominates = start >= Table().hi[k0 + ((count + 7) & ~7)];
    if (resolve && startDominates)
        FillTimes<true, true>(start, k0, count, t, fixups);
    else if (resolve)
        FillTimes<true, false>(start, k0, count, t, fixups);
    else if (startDominates)
        FillTimes<false, true>(start, k0, count, t, fixups);
    else
        FillTimes<false, false>(start, k0, count, t, fixups);
}

namespace {

// The kept times (see TakeKeptTimes). Not thread_local: a quarter megabyte of
// static TLS would be carved from the stack of every thread in the program.
struct TimeStore {
    double start;
    int32_t count; // 0: empty
    double t[kTableSize + 8];
};
TimeStore timeStore;
std::atomic<bool> timeStoreTaken{false};

} // namespace

const double* TakeKeptTimes(double start, int32_t count, int64_t& fixups)
{
    if (timeStoreTaken.exchange(true, std::memory_order_acquire))
        return nullptr;
    TimeStore& store = timeStore;
    if (store.count < count || std::memcmp(&store.start, &start, sizeof start) != 0) {
        store.count = 0;
        SampleTimes(start, 0, count, store.t, fixups);
        store.start = start;
        store.count = count;
    }
    return store.t;
}

void ReturnKeptTimes()
{
    timeStoreTaken.store(false, std::memory_order_release);
}

} // namespace tonolad::fast

namespace tonolad {

int32_t FastSampleTimes(double start, int32_t count, double* t)
{
    using fast::kRate;
    using fast::kTableSize;
    if (count > kTableSize)
        count = kTableSize;
    if (count <= 0)
        return 0;
    if (!(start >= 0.0 && start < 4294967296.0)) {
        for (int32_t k = 0; k < count; ++k)
            t[k] = reference::SampleTime(k, kRate, start);
        return count;
    }
    int64_t fixups = 0;
    fast::WithSampleTimes(start, count, fixups, [t](const double* times, int32_t k0, int32_t m) {
        std::memcpy(t + k0, times, static_cast<size_t>(m) * sizeof(double));
    });
    return count;
}

} // namespace tonolad
