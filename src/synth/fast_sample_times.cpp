#include "fast_sample_times.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "synth/fast_fill_channel.h"
#include "fast_vectors.h"
#include "synth/reference_rules.h"

// How the fast kernel's sample times stay identical to the plain rule's
// =====================================================================
//
// Sample times. The plain rule is t_k = double(ext(k / rate) + T): an extended
// quotient, an extended sum, then a double. The quotients q_k are built once
// per rate, by that very division, and kept as qh_k = double(q_k) plus the
// rest ql_k = q_k - qh_k (at most 11 bits, exact in a float). Per sample the
// kernel forms s = T + qh_k in double and, by Knuth's two-sum (Dekker's
// shorter one once T >= qh_k), the exact error e of that addition:
// T + q_k = s + e + ql_k exactly.
//  - For T = 0 or 2^-27 <= T < 2^20, r = e + ql_k is exact in double: from
//    44.1 to 192 kHz the quotients are at least 1 / 192000 > 2^-18, so ql_k is
//    a multiple of 2^-81 (2^-79 up to 64 kHz), T one of 2^-79, and with
//    q_k < 1 |r| <= ulp(s) <= 2^-32: at most 50 bits. Unless s is a power of
//    two, s + r lies in s's binade, where the extended grid is ulp(s) / 2^11:
//    the extended sum is s + r', r' = r rounded to that grid (by adding and
//    taking away 1.5 * 2^41 ulp(s), which rounds to it with ties to even), and
//    one double addition s + r' makes the final rounding.
//  - Elsewhere t_k = s whenever |e + ql_k| stays below half an ulp of s by 2^-10
//    of it (the extended sum then lies within ulp(s)/2^12 of the exact one).
// Powers of two and doubtful cases take the extended sum itself. Nothing here
// depends on the rate but the quotients' smallest binade, which bounds the
// rates the kernel takes. Both channels of a buffer normally share T, so the
// last times are kept for the next call.

namespace tonolad::fast {

struct TimeTable {
    int32_t rate;
    int32_t entries;                 // TableSize(rate)
    std::unique_ptr<double[]> hi;    // qh_k; a last group may reach 7 past the end
    std::unique_ptr<float[]> lo;     // ql_k

    explicit TimeTable(int32_t r)
        : rate(r), entries(TableSize(r)), hi(new double[static_cast<size_t>(entries) + 8]),
          lo(new float[static_cast<size_t>(entries) + 8])
    {
        const long double extendedRate = r;
        for (int32_t k = 0; k < entries + 8; ++k) {
            const long double q = static_cast<long double>(k) / extendedRate;
            hi[k] = static_cast<double>(q);
            lo[k] = static_cast<float>(q - static_cast<long double>(hi[k]));
        }
    }
};

namespace {

// The rates' tables, filled in order and never emptied: a lookup reads them
// without a lock, a new rate is added under one.
constexpr int kRatesKept = 16;
std::atomic<const TimeTable*> tables[kRatesKept];
std::mutex tablesAdding;

const TimeTable* FindTable(int32_t rate)
{
    for (const auto& slot : tables) {
        const TimeTable* table = slot.load(std::memory_order_acquire);
        if (table == nullptr)
            return nullptr;
        if (table->rate == rate)
            return table;
    }
    return nullptr;
}

// t[0 .. count), rounded up to a multiple of 8, exactly as the plain rule
// forms the sample times; see the comment at the top. kResolve: the start lies
// where e + ql is exact (0 or 2^-27 <= T < 2^20) and the extended rounding is
// carried out in double; otherwise only the doubtful times take the extended sum.
template <bool kResolve, bool kStartDominates>
void FillTimes(const TimeTable& table, double start, int32_t k0, int32_t count, double* t, int64_t& fixups)
{
    const double* tableHi = table.hi.get();
    const float* tableLo = table.lo.get();
    const v2d T = Splat(start);
    const v2d halfUlp = Splat(0x1.ff8p-54); // half an ulp less 2^-10 of it, per 2^exponent
    const v2d shift64 = Splat(0x1.8p-11);   // rounds to the 64-bit grid, per 2^exponent
    for (int32_t k = 0; k < count; k += 8) {
        int unsure = 0;
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const v2d hi = Load(&tableHi[k0 + k + 2 * q]);
            v2f lof;
            std::memcpy(&lof, &tableLo[k0 + k + 2 * q], sizeof lof);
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
                        static_cast<long double>(tableHi[k0 + k + j]) + tableLo[k0 + k + j];
                    t[k + j] = static_cast<double>(q + static_cast<long double>(start));
                    if (k + j < count)
                        ++fixups;
                }
            }
        }
    }
}

} // namespace

const TimeTable* TableFor(int32_t rate)
{
    if (rate < kMinRate || rate > kMaxRate)
        return nullptr;
    if (const TimeTable* table = FindTable(rate))
        return table;
    const std::lock_guard<std::mutex> adding(tablesAdding);
    for (auto& slot : tables) {
        const TimeTable* table = slot.load(std::memory_order_relaxed);
        if (table == nullptr) {
            table = new TimeTable(rate); // kept for the program's life
            slot.store(table, std::memory_order_release);
            return table;
        }
        if (table->rate == rate)
            return table;
    }
    return nullptr;
}

int32_t TableRate(const TimeTable& table)
{
    return table.rate;
}

int32_t TableEntries(const TimeTable& table)
{
    return table.entries;
}

void SampleTimes(const TimeTable& table, double start, int32_t k0, int32_t count, double* t, int64_t& fixups)
{
    const bool resolve = start == 0.0 || (start >= 0x1p-27 && start < 0x1p20);
    const bool startDominates = start >= table.hi[k0 + ((count + 7) & ~7)];
    if (resolve && startDominates)
        FillTimes<true, true>(table, start, k0, count, t, fixups);
    else if (resolve)
        FillTimes<true, false>(table, start, k0, count, t, fixups);
    else if (startDominates)
        FillTimes<false, true>(table, start, k0, count, t, fixups);
    else
        FillTimes<false, false>(table, start, k0, count, t, fixups);
}

namespace {

// The kept times (see TakeKeptTimes). Not thread_local: half a megabyte of
// static TLS would be carved from the stack of every thread in the program.
struct TimeStore {
    const TimeTable* table;
    double start;
    int32_t count; // 0: empty
    double t[kMaxTableSize + 8];
};
TimeStore timeStore;
std::atomic<bool> timeStoreTaken{false};

} // namespace

const double* TakeKeptTimes(const TimeTable& table, double start, int32_t count, int64_t& fixups)
{
    if (timeStoreTaken.exchange(true, std::memory_order_acquire))
        return nullptr;
    TimeStore& store = timeStore;
    if (store.table != &table || store.count < count || std::memcmp(&store.start, &start, sizeof start) != 0) {
        store.count = 0;
        SampleTimes(table, start, 0, count, store.t, fixups);
        store.table = &table;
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

int32_t FastSampleTimes(double start, int32_t count, double* t, int32_t sampleRate)
{
    const fast::TimeTable* table = fast::TableFor(sampleRate);
    if (table == nullptr)
        return 0;
    const int32_t entries = fast::TableEntries(*table);
    if (count > entries)
        count = entries;
    if (count <= 0)
        return 0;
    if (!(start >= 0.0 && start < 4294967296.0)) {
        for (int32_t k = 0; k < count; ++k)
            t[k] = reference::SampleTime(k, sampleRate, start);
        return count;
    }
    int64_t fixups = 0;
    fast::WithSampleTimes(*table, start, count, fixups, [t](const double* times, int32_t k0, int32_t m) {
        std::memcpy(t + k0, times, static_cast<size_t>(m) * sizeof(double));
    });
    return count;
}

} // namespace tonolad
