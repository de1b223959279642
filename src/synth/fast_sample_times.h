#pragma once
// The fast kernel's sample times: t_k = double(k / 48000 + T), formed mostly
// without extended arithmetic and identical to the plain rule's (see
// fast_sample_times.cpp). Used by the kernel's values, FastFillChannel.
#include <cstdint>

namespace tonolad::fast {

inline constexpr int32_t kRate = 48000;
inline constexpr int32_t kTableSize = 32768; // sample indices the fast path covers in one call
inline constexpr int32_t kPiece = 512;       // samples per piece when the kept times are taken

// t[0 .. count) = t_(k0 + i) for the block start T = start, rounded up to a
// multiple of 8 entries (t holds them; k0 + count + 8 <= kTableSize + 8).
// fixups counts the times taken from the extended sum.
void SampleTimes(double start, int32_t k0, int32_t count, double* t, int64_t& fixups);

// The sample times of the last call, kept for the next: the worker's two
// channels normally share their time position, and the second call reuses
// them. One thread at a time holds them: TakeKeptTimes returns the times
// t[0 .. count) for start (formed now unless kept already), or nullptr while
// another thread holds them; a holder gives them back with ReturnKeptTimes.
const double* TakeKeptTimes(double start, int32_t count, int64_t& fixups);
void ReturnKeptTimes();

// Calls use(t, k0, m) over [0, count) with the times of those samples: the
// kept times in one piece, or, while another thread holds them, times formed
// in pieces on the stack.
template <typename Use>
void WithSampleTimes(double start, int32_t count, int64_t& fixups, Use use)
{
    if (const double* kept = TakeKeptTimes(start, count, fixups)) {
        use(kept, int32_t{0}, count);
        ReturnKeptTimes();
        return;
    }
    double t[kPiece + 8];
    for (int32_t k0 = 0; k0 < count; k0 += kPiece) {
        const int32_t m = count - k0 < kPiece ? count - k0 : kPiece;
        SampleTimes(start, k0, m, t, fixups);
        use(static_cast<const double*>(t), k0, m);
    }
}

} // namespace tonolad::fast
