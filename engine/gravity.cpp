#include "engine/gravity.h"

#include <cmath>

#include "engine/report.h"

namespace starsim {

namespace {

// The end of a turn that met no collision or escape: semi-implicit Euler,
// velocity first, then the position with the new velocity; then the plot.
void MoveAndPlotStar(int i, double sumX, double sumY, RunContext& context) {
  SimulationState& s = Sim;
  const auto si = static_cast<std::size_t>(i);
  s.StarVX[si] = s.StarVX[si] - sumX * context.dt;
  s.StarVY[si] = s.StarVY[si] - sumY * context.dt;
  s.StarX[si] = s.StarX[si] + s.StarVX[si] * context.dt;
  s.StarY[si] = s.StarY[si] + s.StarVY[si] * context.dt;
  PlotStar(i, context);
}

}  // namespace

// Star i's turn: for each partner j in increasing order,
//   - the pair is offered to the closest-approach record (strict <, so the
//     first pair at the smallest distance stays the record);
//   - j = 0 farther than 2 * OrbitRadiusMax: the star has strayed, it is put
//     on a fresh orbit and its turn ends;
//   - r2 < 4: the pair merges and the turn ends (so no pull is ever computed
//     for r2 < 4 and nothing divides by zero);
//   - otherwise the pull m_j / r2 * (dx, dy) / r is added to the sums, in
//     exactly this order of operations and in j order.
// Then the star moves and is plotted. StarCount is read afresh at every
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
        report::StarPlaced(i, report::Placement::Escape);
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

  MoveAndPlotStar(i, sumX, sumY, context);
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

thread_local constinit SweepPath g_requested = SweepPath::Auto;

SweepPath Resolve(SweepPath path) {
  if (path != SweepPath::Auto) return path;
#if defined(__x86_64__)
  if (SweepPathSupported(SweepPath::Avx512)) return SweepPath::Avx512;
  if (SweepPathSupported(SweepPath::Avx2)) return SweepPath::Avx2;
  return SweepPath::Sse2;
#elif defined(__aarch64__)
  return SweepPath::Neon;
#elif defined(__wasm_simd128__)
  return SweepPath::Wasm128;
#endif
  return SweepPath::Scalar;
}

// The one partner term that changed since a row was computed: the partner
// moved at the end of its own turn. The same operations as the reference.
void PatchStaleLane(const SimulationState& s, detail::Row& row) {
  const auto si = static_cast<std::size_t>(row.star);
  const auto sj = static_cast<std::size_t>(row.stale);
  const double dx = s.StarX[si] - s.StarX[sj];
  const double dy = s.StarY[si] - s.StarY[sj];
  const double r2 = dx * dx + dy * dy;
  const double r = std::sqrt(r2);
  const double a = s.StarMass[sj] / r2;
  row.termX[sj] = (a * dx) / r;
  row.termY[sj] = (a * dy) / r;
  if (r2 < 4.0) row.collision = true;
  if (r < row.minR) row.minR = r;
  row.stale = -1;
}

bool Escapes(const SimulationState& s, int i, double escape) {
  if (i == 0) return false;
  const auto si = static_cast<std::size_t>(i);
  const double dx = s.StarX[si] - s.StarX[0];
  const double dy = s.StarY[si] - s.StarY[0];
  return std::sqrt(dx * dx + dy * dy) > escape;
}

// The record goes to the first partner at the row's smallest distance, as
// the step-by-step turn would have found it.
void RecordClosest(const SimulationState& s, int i, int n, double minR, RunContext& context) {
  if (!(minR < context.rmin)) return;
  const auto si = static_cast<std::size_t>(i);
  for (int j = 0; j <= n; ++j) {
    if (j == i) continue;
    const auto sj = static_cast<std::size_t>(j);
    const double dx = s.StarX[si] - s.StarX[sj];
    const double dy = s.StarY[si] - s.StarY[sj];
    if (std::sqrt(dx * dx + dy * dy) == minR) {
      context.rmin = minR;
      context.imin = i;
      context.jmin = j;
      return;
    }
  }
}

}  // namespace

bool SweepPathSupported(SweepPath path) {
  switch (path) {
    case SweepPath::Auto:
    case SweepPath::Scalar:
      return true;
#if defined(__x86_64__)
    case SweepPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    case SweepPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case SweepPath::Sse2:
      // The baseline of every x86-64 processor.
      return true;
#elif defined(__aarch64__)
    case SweepPath::Neon:
      // Advanced SIMD is part of every AArch64 processor that Linux runs on.
      return true;
#elif defined(__wasm_simd128__)
    case SweepPath::Wasm128:
      // Built in: a browser without 128-bit SIMD does not load the program.
      return true;
#endif
    default:
      return false;
  }
}

void SetSweepPath(SweepPath path) { g_requested = path; }
SweepPath ActiveSweepPath() { return Resolve(g_requested); }

const char* SweepPathName(SweepPath path) {
  switch (path) {
    case SweepPath::Auto:
      return "auto";
    case SweepPath::Scalar:
      return "scalar";
    case SweepPath::Sse2:
      return "SSE2";
    case SweepPath::Avx2:
      return "AVX2";
    case SweepPath::Avx512:
      return "AVX-512";
    case SweepPath::Neon:
      return "NEON";
    case SweepPath::Wasm128:
      return "WebAssembly SIMD128";
  }
  return "?";
}

const detail::Kernels* detail::KernelsFor(SweepPath path) {
  switch (Resolve(path)) {
#if defined(__x86_64__)
    case SweepPath::Avx512:
      return &kAvx512;
    case SweepPath::Avx2:
      return &kAvx2;
    case SweepPath::Sse2:
      return &kSse2;
#elif defined(__aarch64__)
    case SweepPath::Neon:
      return &kNeon;
#elif defined(__wasm_simd128__)
    case SweepPath::Wasm128:
      return &kWasm128;
#endif
    default:
      return nullptr;
  }
}

// The shipping sweep. The per-pair terms are element-wise, so the kernels
// compute a whole row of them in vector lanes; IEEE division and square root
// are correctly rounded, so the lanes give exactly the scalar bits. Only the
// sums must be added one by one in partner order, and that chain runs in the
// same loop as the next star's row, computed ahead. Of that row only the term
// of the star that moves in between goes stale, and it is recomputed before
// use. A turn that meets a collision or an escape is replayed by the
// reference turn; since mergers and re-placements may rewrite any slot, the
// row computed ahead is then dropped.
void AdvanceStars(RunContext& context) {
  const detail::Kernels* kernels = detail::KernelsFor(g_requested);
  if (kernels == nullptr) {
    AdvanceStarsReference(context);
    return;
  }
  static thread_local constinit detail::Row rowsOfThisThread[2];
  // The state and the rows are this thread's: reached here and handed down
  // rather than reached again in every helper, since in a shared object a
  // reach of a thread-local variable may cost a call.
  detail::Row* const rows = rowsOfThisThread;
  SimulationState& s = Sim;
  const double escape = 2.0 * static_cast<double>(s.OrbitRadiusMax);
  int current = 0;
  bool ahead = false;  // rows[current] was computed ahead for this turn's star
  int i = 0;
  do {
    const int n = s.StarCount >= 0 ? static_cast<int>(s.StarCount) : 0;  // never above 1000
    detail::Row& row = rows[current];
    if (!ahead) kernels->computeRow(i, n, -1, row);
    if (row.stale >= 0) PatchStaleLane(s, row);
    ahead = false;

    if (row.collision || Escapes(s, i, escape)) {
      ReferenceTurn(i, context);
    } else {
      double sumX = 0;
      double sumY = 0;
      detail::Row& next = rows[1 - current];
      // The last star has no next star: -1 computes no row.
      kernels->sumAndComputeRow(row, sumX, sumY, i + 1 <= n ? i + 1 : -1, i, next);
      RecordClosest(s, i, n, row.minR, context);
      MoveAndPlotStar(i, sumX, sumY, context);
      ahead = i + 1 <= n;
      current = 1 - current;
    }
    ++i;
  } while (i <= s.StarCount);
}

}  // namespace starsim
