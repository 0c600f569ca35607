#include "engine/diagnostics.h"

#include <cmath>
#include <cstddef>

#include "engine/state.h"

namespace starsim {

namespace {

// The live stars, packed in slot order, for the pair sum.
struct Packed {
  alignas(64) double x[StarSlots];
  alignas(64) double y[StarSlots];
  alignas(64) double m[StarSlots];
  alignas(64) double s[StarSlots];  // s_i of the pair sum
};

// sum over i of m_i * s_i, with s_i = sum over j > i of m_j / r_ij.
//
// The loop over j is outside, the loop over i inside: every s_i still takes
// its terms in increasing j, but one j updates many independent s_i, so the
// inner loop is element-wise and the compiler runs it in vector lanes with
// no change to any sum's order (a reduction in the inner loop could only be
// vectorised by reassociating it). This file is built without errno for
// sqrt, which lets the compiler use the vector square root; the results are
// the same correctly rounded values. On x86-64 the loop is built for three
// vector widths and the widest the processor has is picked at load time:
// every lane does the same IEEE operations in the same order, so the width
// changes the speed only, never a bit of the result.
#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
double
PairSum(Packed& p, int n) {
  for (int i = 0; i < n; ++i) p.s[i] = 0.0;
  for (int j = 1; j < n; ++j) {
    const double xj = p.x[j];
    const double yj = p.y[j];
    const double mj = p.m[j];
    for (int i = 0; i < j; ++i) {
      const double dx = p.x[i] - xj;
      const double dy = p.y[i] - yj;
      p.s[i] = p.s[i] + mj / std::sqrt(dx * dx + dy * dy);
    }
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum = sum + p.m[i] * p.s[i];
  return sum;
}

}  // namespace

Diagnostics ComputeDiagnostics() {
  const SimulationState& s = Sim;
  static thread_local Packed packed;
  Diagnostics d;
  int n = 0;
  // k <= StarCount compares with the count as the sweep does: a fractional
  // count takes its integer part, a count below 0 takes no star.
  for (int k = 0; k <= MaxStars && k <= s.StarCount; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const double m = s.StarMass[sk];
    if (!(m > 0.0)) continue;
    const double x = s.StarX[sk];
    const double y = s.StarY[sk];
    const double vx = s.StarVX[sk];
    const double vy = s.StarVY[sk];
    d.mass = d.mass + m;
    d.px = d.px + m * vx;
    d.py = d.py + m * vy;
    d.Lz = d.Lz + m * (x * vy - y * vx);
    d.kinetic = d.kinetic + (0.5 * m) * (vx * vx + vy * vy);
    packed.x[n] = x;
    packed.y[n] = y;
    packed.m[n] = m;
    ++n;
  }
  d.live = n;
  // 0 - sum rather than -sum: no pair gives 0, not -0.
  d.potential = 0.0 - PairSum(packed, n);
  d.energy = d.kinetic + d.potential;
  return d;
}

}  // namespace starsim
