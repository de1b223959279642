#pragma once
// The pairs of doubles the fast kernel computes with, two samples at a time,
// shared by its sample times and its values. x86-64 only (SSE2): the build
// compiles the kernel's files only where these instructions exist.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace tonolad::fast {

using v2d = double __attribute__((vector_size(16)));
using v2l = int64_t __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));

inline constexpr int64_t kSignMask = 0x7fffffffffffffffLL;
inline constexpr int64_t kExpMask = 0x7ff0000000000000LL;

inline v2d Splat(double v) { return v2d{v, v}; }
inline v2d Abs(v2d v) { return (v2d)((v2l)v & kSignMask); }
inline v2d Load(const double* p)
{
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

// The lanes of a comparison as bits 0 and 1.
inline int Lanes(v2l m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)); }

} // namespace tonolad::fast
