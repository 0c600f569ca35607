// The x86-64 vector kernels of the gravity sweep, compiled for AVX-512 and
// AVX2 in target regions and picked at run time, so the default build runs
// on any x86-64; below them SSE2, two lanes, which every x86-64 has. The
// headers come first, outside the regions, so that no inline function
// shared with other files is compiled for a wider instruction set than the
// processor may have. Other processors compile nothing here (AArch64:
// gravity_neon.cpp).
#include <cstddef>

#include "engine/gravity.h"

#if defined(__x86_64__)

// GCC 12's own AVX-512 intrinsics (_mm512_undefined_pd) trip its
// maybe-uninitialized warning; the warning is about the header, not this
// code. It is off from the header to the end of the AVX-512 kernels.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

// One instruction set for the functions of a region: GCC's target pragma, or
// clang's attribute region (clang does not implement the former).
#if defined(__clang__)
#define STARSIM_TARGET_BEGIN(isa) \
  _Pragma(STARSIM_STRINGIFY(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define STARSIM_TARGET_END _Pragma("clang attribute pop")
#else
#define STARSIM_TARGET_BEGIN(isa) _Pragma("GCC push_options") _Pragma(STARSIM_STRINGIFY(GCC target(isa)))
#define STARSIM_TARGET_END _Pragma("GCC pop_options")
#endif
#define STARSIM_STRINGIFY(x) #x

namespace starsim::detail {

STARSIM_TARGET_BEGIN("avx512f,avx512dq")
namespace avx512 {

struct V {
  using D = __m512d;
  static constexpr int kLanes = 8;
  static D Set1(double v) { return _mm512_set1_pd(v); }
  static D Load(const double* p, unsigned lanes) { return _mm512_maskz_loadu_pd(static_cast<__mmask8>(lanes), p); }
  static void Store(double* p, D v) { _mm512_store_pd(p, v); }
  static D Add(D a, D b) { return _mm512_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm512_div_pd(a, b); }
  static D Sqrt(D a) { return _mm512_sqrt_pd(a); }
  static unsigned LessBits(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static D MinWhere(D acc, D v, unsigned lanes) {
    // (v, acc): MINPD returns its second operand when the first is NaN, so a
    // NaN distance never lowers the minimum, as r < rmin is false for it.
    return _mm512_mask_min_pd(acc, static_cast<__mmask8>(lanes), v, acc);
  }
  static D KeepOrNegativeZero(D v, unsigned lanes) {
    return _mm512_mask_blend_pd(static_cast<__mmask8>(lanes), _mm512_set1_pd(-0.0), v);
  }
  static double ReduceMin(D v) {
    alignas(64) double m[8];
    _mm512_store_pd(m, v);
    double r = m[0];
    for (int l = 1; l < 8; ++l) r = m[l] < r ? m[l] : r;
    return r;
  }
};

#include "engine/gravity_kernel.inc"

}  // namespace avx512
STARSIM_TARGET_END
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

STARSIM_TARGET_BEGIN("avx2")
namespace avx2 {

struct V {
  using D = __m256d;
  static constexpr int kLanes = 4;
  static __m256i Mask(unsigned lanes) {
    const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(lanes)), bit);
    return _mm256_cmpeq_epi64(set, bit);
  }
  static D Set1(double v) { return _mm256_set1_pd(v); }
  static D Load(const double* p, unsigned lanes) { return _mm256_maskload_pd(p, Mask(lanes)); }
  static void Store(double* p, D v) { _mm256_store_pd(p, v); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  static unsigned LessBits(D a, D b) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ)));
  }
  static D MinWhere(D acc, D v, unsigned lanes) {
    return _mm256_blendv_pd(acc, _mm256_min_pd(v, acc), _mm256_castsi256_pd(Mask(lanes)));
  }
  static D KeepOrNegativeZero(D v, unsigned lanes) {
    return _mm256_blendv_pd(_mm256_set1_pd(-0.0), v, _mm256_castsi256_pd(Mask(lanes)));
  }
  static double ReduceMin(D v) {
    alignas(32) double m[4];
    _mm256_store_pd(m, v);
    double r = m[0];
    for (int l = 1; l < 4; ++l) r = m[l] < r ? m[l] : r;
    return r;
  }
};

#include "engine/gravity_kernel.inc"  // NOLINT(readability-duplicate-include): once per instruction set

}  // namespace avx2
STARSIM_TARGET_END

// SSE2: the baseline instruction set, no region needed. It lacks masked
// loads, blends and 64-bit compares, so lanes are chosen with bit masks.
namespace sse2 {

struct V {
  using D = __m128d;
  static constexpr int kLanes = 2;
  // All ones in each lane whose bit is set in `lanes`.
  static D Mask(unsigned lanes) {
    alignas(16) static constexpr unsigned long long kMasks[4][2] = {{0, 0}, {~0ull, 0}, {0, ~0ull}, {~0ull, ~0ull}};
    return _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(kMasks[lanes & 3u])));
  }
  static D Select(D mask, D ifSet, D ifClear) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
  }
  static D Set1(double v) { return _mm_set1_pd(v); }
  // Lanes not named are 0 and their memory is never read: the last block of
  // a full table ends one slot past the star arrays.
  static D Load(const double* p, unsigned lanes) {
    switch (lanes & 3u) {
      case 3u:
        return _mm_load_pd(p);
      case 1u:
        return _mm_load_sd(p);
      case 2u:
        return _mm_loadh_pd(_mm_setzero_pd(), p + 1);
      default:
        return _mm_setzero_pd();
    }
  }
  static void Store(double* p, D v) { _mm_store_pd(p, v); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }
  static unsigned LessBits(D a, D b) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(a, b))); }
  static D MinWhere(D acc, D v, unsigned lanes) {
    // (v, acc): MINPD returns its second operand when the first is NaN.
    return Select(Mask(lanes), _mm_min_pd(v, acc), acc);
  }
  static D KeepOrNegativeZero(D v, unsigned lanes) { return Select(Mask(lanes), v, _mm_set1_pd(-0.0)); }
  static double ReduceMin(D v) {
    const double a = _mm_cvtsd_f64(v);
    const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    return b < a ? b : a;
  }
};

#include "engine/gravity_kernel.inc"  // NOLINT(readability-duplicate-include): once per instruction set

}  // namespace sse2

const Kernels kAvx512{avx512::ComputeRow, avx512::SumAndComputeRow};
const Kernels kAvx2{avx2::ComputeRow, avx2::SumAndComputeRow};
const Kernels kSse2{sse2::ComputeRow, sse2::SumAndComputeRow};

}  // namespace starsim::detail

#endif  // __x86_64__
