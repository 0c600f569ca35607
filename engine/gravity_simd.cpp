// Vector kernels of the gravity sweep, compiled for AVX2 and AVX-512 and
// picked at run time. They compute exactly what the reference turn computes:
// every operation is a separate IEEE add, multiply, divide or square root
// (no fused multiply-add: the build never contracts), evaluated in the same
// order, and the sums are added lane by lane in j order. Lanes that are not
// partners (the star itself, the tail beyond n) contribute -0.0, which leaves
// any sum unchanged, -0 and +0 included.
// GCC 12's own AVX-512 intrinsics (_mm512_undefined_pd) trip its
// maybe-uninitialized warning; the warning is about the header, not this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cmath>
#include <limits>

#include "engine/gravity.h"

namespace starsim::detail {

namespace {

// The escape test is made on the pair with the central star, the first pair
// of every turn but its own.
bool Escapes(int i, double escape) {
  if (i == 0) return false;
  const auto si = static_cast<std::size_t>(i);
  const double dx = Sim.StarX[si] - Sim.StarX[0];
  const double dy = Sim.StarY[si] - Sim.StarY[0];
  return std::sqrt(dx * dx + dy * dy) > escape;
}

}  // namespace

__attribute__((target("avx512f,avx512dq"))) bool TurnAvx512(int i, int n, double escape, TurnSums& out) {
  if (Escapes(i, escape)) return false;
  const SimulationState& s = Sim;
  const auto si = static_cast<std::size_t>(i);
  const __m512d xi = _mm512_set1_pd(s.StarX[si]);
  const __m512d yi = _mm512_set1_pd(s.StarY[si]);
  const __m512d four = _mm512_set1_pd(4.0);
  const __m512d negativeZero = _mm512_set1_pd(-0.0);
  __m512d minR = _mm512_set1_pd(std::numeric_limits<double>::infinity());
  __mmask8 collisions = 0;
  double sumX = 0;
  double sumY = 0;
  alignas(64) double tx[8];
  alignas(64) double ty[8];

  const int count = n + 1;
  for (int j0 = 0; j0 < count; j0 += 8) {
    const int lanes = count - j0 < 8 ? count - j0 : 8;
    const auto loaded = static_cast<__mmask8>((1u << lanes) - 1u);
    __mmask8 partners = loaded;
    if (i >= j0 && i < j0 + 8) partners = static_cast<__mmask8>(partners & ~(1u << (i - j0)));

    const __m512d xj = _mm512_maskz_loadu_pd(loaded, &s.StarX[static_cast<std::size_t>(j0)]);
    const __m512d yj = _mm512_maskz_loadu_pd(loaded, &s.StarY[static_cast<std::size_t>(j0)]);
    const __m512d mj = _mm512_maskz_loadu_pd(loaded, &s.StarMass[static_cast<std::size_t>(j0)]);
    const __m512d dx = _mm512_sub_pd(xi, xj);
    const __m512d dy = _mm512_sub_pd(yi, yj);
    const __m512d r2 = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
    const __m512d r = _mm512_sqrt_pd(r2);
    const __m512d a = _mm512_div_pd(mj, r2);
    const __m512d termX = _mm512_div_pd(_mm512_mul_pd(a, dx), r);
    const __m512d termY = _mm512_div_pd(_mm512_mul_pd(a, dy), r);

    collisions = static_cast<__mmask8>(collisions | _mm512_mask_cmp_pd_mask(partners, r2, four, _CMP_LT_OQ));
    minR = _mm512_mask_min_pd(minR, partners, minR, r);
    _mm512_store_pd(tx, _mm512_mask_blend_pd(partners, negativeZero, termX));
    _mm512_store_pd(ty, _mm512_mask_blend_pd(partners, negativeZero, termY));
    for (int l = 0; l < 8; ++l) {
      sumX = sumX + tx[l];
      sumY = sumY + ty[l];
    }
  }
  if (collisions != 0) return false;
  out.sumX = sumX;
  out.sumY = sumY;
  out.minR = _mm512_reduce_min_pd(minR);
  return true;
}

__attribute__((target("avx2"))) bool TurnAvx2(int i, int n, double escape, TurnSums& out) {
  if (Escapes(i, escape)) return false;
  const SimulationState& s = Sim;
  const auto si = static_cast<std::size_t>(i);
  const __m256d xi = _mm256_set1_pd(s.StarX[si]);
  const __m256d yi = _mm256_set1_pd(s.StarY[si]);
  const __m256d four = _mm256_set1_pd(4.0);
  const __m256d negativeZero = _mm256_set1_pd(-0.0);
  const __m256i laneIndex = _mm256_set_epi64x(3, 2, 1, 0);
  __m256d minR = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  int collisions = 0;
  double sumX = 0;
  double sumY = 0;
  alignas(32) double tx[4];
  alignas(32) double ty[4];

  const int count = n + 1;
  for (int j0 = 0; j0 < count; j0 += 4) {
    // Lane masks: loaded lanes lie within 0..n; partners also leave out i.
    const __m256i jv = _mm256_add_epi64(laneIndex, _mm256_set1_epi64x(j0));
    const __m256i loaded = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), jv);
    const __m256i partnersI = _mm256_andnot_si256(_mm256_cmpeq_epi64(jv, _mm256_set1_epi64x(i)), loaded);
    const __m256d partners = _mm256_castsi256_pd(partnersI);

    const __m256d xj = _mm256_maskload_pd(&s.StarX[static_cast<std::size_t>(j0)], loaded);
    const __m256d yj = _mm256_maskload_pd(&s.StarY[static_cast<std::size_t>(j0)], loaded);
    const __m256d mj = _mm256_maskload_pd(&s.StarMass[static_cast<std::size_t>(j0)], loaded);
    const __m256d dx = _mm256_sub_pd(xi, xj);
    const __m256d dy = _mm256_sub_pd(yi, yj);
    const __m256d r2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    const __m256d r = _mm256_sqrt_pd(r2);
    const __m256d a = _mm256_div_pd(mj, r2);
    const __m256d termX = _mm256_div_pd(_mm256_mul_pd(a, dx), r);
    const __m256d termY = _mm256_div_pd(_mm256_mul_pd(a, dy), r);

    collisions |= _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(r2, four, _CMP_LT_OQ), partners));
    minR = _mm256_blendv_pd(minR, _mm256_min_pd(minR, r), partners);
    _mm256_store_pd(tx, _mm256_blendv_pd(negativeZero, termX, partners));
    _mm256_store_pd(ty, _mm256_blendv_pd(negativeZero, termY, partners));
    for (int l = 0; l < 4; ++l) {
      sumX = sumX + tx[l];
      sumY = sumY + ty[l];
    }
  }
  if (collisions != 0) return false;
  alignas(32) double m[4];
  _mm256_store_pd(m, minR);
  out.sumX = sumX;
  out.sumY = sumY;
  out.minR = std::fmin(std::fmin(m[0], m[1]), std::fmin(m[2], m[3]));
  return true;
}

}  // namespace starsim::detail
