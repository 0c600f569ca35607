#include "engine/gravity.h"

#include <cmath>

namespace starsim {

// Star i's turn: for each partner j in increasing order,
//   - the pair is offered to the closest-approach record (strict <, so the
//     first pair at the smallest distance stays the record);
//   - j = 0 farther than 2 * OrbitRadiusMax: the star has strayed, it is put
//     on a fresh orbit and its turn ends;
//   - r2 < 4: the pair merges and the turn ends (so no pull is ever computed
//     for r2 < 4 and nothing divides by zero);
//   - otherwise the pull m_j / r2 * (dx, dy) / r is added to the sums, in
//     exactly this order of operations and in j order.
// Then the star moves (semi-implicit Euler: velocity first, then position
// with the new velocity) and is plotted. StarCount is read afresh at every
// loop test: a merger can lower it.
void ReferenceTurn(int i, RunContext& context) {
  SimulationState& s = Sim;
  const double escape = 2.0 * static_cast<double>(s.OrbitRadiusMax);
  const auto si = static_cast<std::size_t>(i);
  double sumX = 0;
  double sumY = 0;
  int j = 0;
  do {
    if (j != i) {
      const auto sj = static_cast<std::size_t>(j);
      const double dx = s.StarX[si] - s.StarX[sj];
      const double dy = s.StarY[si] - s.StarY[sj];
      const double r2 = dx * dx + dy * dy;
      const double r = std::sqrt(r2);
      if (r < context.rmin) {
        context.rmin = r;
        context.imin = i;
        context.jmin = j;
      }
      if (j == 0 && r > escape) {
        ++Counts.escapes;
        PlaceStar(i);
        return;
      }
      if (r2 < 4.0) {
        MergeStars(i, j, r);
        return;
      }
      const double a = s.StarMass[sj] / r2;
      sumX = sumX + (a * dx) / r;
      sumY = sumY + (a * dy) / r;
    }
    ++j;
  } while (j <= s.StarCount);

  s.StarVX[si] = s.StarVX[si] - sumX * context.dt;
  s.StarVY[si] = s.StarVY[si] - sumY * context.dt;
  s.StarX[si] = s.StarX[si] + s.StarVX[si] * context.dt;
  s.StarY[si] = s.StarY[si] + s.StarVY[si] * context.dt;
  PlotStar(i, context);
}

// Gauss-Seidel sweep: each star moves as soon as its turn ends, so star
// i + 1 already sees the new position of star i.
void AdvanceStarsReference(RunContext& context) {
  int i = 0;
  do {
    ReferenceTurn(i, context);
    ++i;
  } while (i <= Sim.StarCount);
}

namespace {

using TurnKernel = bool (*)(int, int, double, TurnSums&);

SweepPath g_requested = SweepPath::Auto;

SweepPath Resolve(SweepPath path) {
  if (path != SweepPath::Auto) return path;
  if (SweepPathSupported(SweepPath::Avx512)) return SweepPath::Avx512;
  if (SweepPathSupported(SweepPath::Avx2)) return SweepPath::Avx2;
  return SweepPath::Scalar;
}

TurnKernel Kernel(SweepPath path) {
  switch (path) {
    case SweepPath::Avx512:
      return detail::TurnAvx512;
    case SweepPath::Avx2:
      return detail::TurnAvx2;
    default:
      return nullptr;
  }
}

}  // namespace

bool SweepPathSupported(SweepPath path) {
  switch (path) {
    case SweepPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    case SweepPath::Avx2:
      return __builtin_cpu_supports("avx2");
    default:
      return true;
  }
}

void SetSweepPath(SweepPath path) { g_requested = path; }
SweepPath ActiveSweepPath() { return Resolve(g_requested); }

// The shipping sweep. The per-pair terms of a turn are element-wise, so a
// kernel computes them in vector lanes (IEEE division and square root are
// correctly rounded: the lanes give exactly the scalar bits) and adds them
// one by one in j order. A turn that meets a collision or an escape is
// handed to the reference turn, which replays it in order: mergers and
// re-placements may rewrite any slot.
void AdvanceStars(RunContext& context) {
  const TurnKernel kernel = Kernel(ActiveSweepPath());
  if (kernel == nullptr) {
    AdvanceStarsReference(context);
    return;
  }
  SimulationState& s = Sim;
  const double escape = 2.0 * static_cast<double>(s.OrbitRadiusMax);
  int i = 0;
  do {
    const int n = s.StarCount >= 0 ? static_cast<int>(s.StarCount) : 0;  // StarCount never exceeds 1000
    TurnSums t;
    if (!kernel(i, n, escape, t)) {
      ReferenceTurn(i, context);
    } else {
      const auto si = static_cast<std::size_t>(i);
      if (t.minR < context.rmin) {
        // The record goes to the first partner at that distance, as the
        // step-by-step turn would have found it.
        for (int j = 0; j <= n; ++j) {
          if (j == i) continue;
          const auto sj = static_cast<std::size_t>(j);
          const double dx = s.StarX[si] - s.StarX[sj];
          const double dy = s.StarY[si] - s.StarY[sj];
          if (std::sqrt(dx * dx + dy * dy) == t.minR) {
            context.rmin = t.minR;
            context.imin = i;
            context.jmin = j;
            break;
          }
        }
      }
      s.StarVX[si] = s.StarVX[si] - t.sumX * context.dt;
      s.StarVY[si] = s.StarVY[si] - t.sumY * context.dt;
      s.StarX[si] = s.StarX[si] + s.StarVX[si] * context.dt;
      s.StarY[si] = s.StarY[si] + s.StarVY[si] * context.dt;
      PlotStar(i, context);
    }
    ++i;
  } while (i <= s.StarCount);
}

}  // namespace starsim
