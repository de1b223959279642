#pragma once
// The fast kernel's sample times: t_k = double(k / rate + T), formed mostly
// without extended arithmetic and identical to the plain rule's (see
// fast_sample_times.cpp). Used by the kernel's values, FastFillChannel.
#include <cstdint>

namespace tonolad::fast {

inline constexpr int32_t kMinRate = 44100;         // the rates the kernel takes (its argument holds for them)
inline constexpr int32_t kMaxRate = 192000;
inline constexpr int32_t kMaxTableSize = 65536;    // the longest table, above 96 kHz
inline constexpr int32_t kPiece = 512;             // samples per piece when the kept times are taken

// The sample indices the fast path covers in one call at a rate: at least a
// buffer of 341.33 ms at every rate (0.68 s at 48 kHz).
constexpr int32_t TableSize(int32_t rate)
{
    return rate > 96000 ? kMaxTableSize : kMaxTableSize / 2;
}

// One rate's extended quotients k / rate, split into a double and its exact rest.
struct TimeTable;

// The table of a rate from kMinRate to kMaxRate, built on its first use and
// kept for the program's life; nullptr for other rates, or when more rates
// than the program keeps were asked for (the caller then takes the plain rules).
const TimeTable* TableFor(int32_t rate);

// The table's rate and size.
int32_t TableRate(const TimeTable& table);
int32_t TableEntries(const TimeTable& table);

// t[0 .. count) = t_(k0 + i) for the block start T = start, rounded up to a
// multiple of 8 entries (t holds them; k0 + count <= TableEntries).
// fixups counts the times taken from the extended sum.
void SampleTimes(const TimeTable& table, double start, int32_t k0, int32_t count, double* t, int64_t& fixups);

// The sample times of the last call, kept for the next: the worker's two
// channels normally share their time position, and the second call reuses
// them. One thread at a time holds them: TakeKeptTimes returns the times
// t[0 .. count) for start (formed now unless kept already), or nullptr while
// another thread holds them; a holder gives them back with ReturnKeptTimes.
const double* TakeKeptTimes(const TimeTable& table, double start, int32_t count, int64_t& fixups);
void ReturnKeptTimes();

// Calls use(t, k0, m) over [0, count) with the times of those samples: the
// kept times in one piece, or, while another thread holds them, times formed
// in pieces on the stack.
template <typename Use>
void WithSampleTimes(const TimeTable& table, double start, int32_t count, int64_t& fixups, Use use)
{
    if (const double* kept = TakeKeptTimes(table, start, count, fixups)) {
        use(kept, int32_t{0}, count);
        ReturnKeptTimes();
        return;
    }
    double t[kPiece + 8];
    for (int32_t k0 = 0; k0 < count; k0 += kPiece) {
        const int32_t m = count - k0 < kPiece ? count - k0 : kPiece;
        SampleTimes(table, start, k0, m, t, fixups);
        use(static_cast<const double*>(t), k0, m);
    }
}

} // namespace tonolad::fast
