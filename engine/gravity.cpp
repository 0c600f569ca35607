#include <cmath>

#include "engine/state.h"

namespace starsim {

// One pass: every live star, in index order, looks at every other live star,
// then is moved at once (Gauss-Seidel: star i + 1 already sees the new
// position of star i). In its turn, for each partner j in increasing order:
//   - the pair is offered to the closest-approach record (strict <, so the
//     first pair at the smallest distance stays the record);
//   - j = 0 farther than 2 * OrbitRadiusMax: the star has strayed, it is put
//     on a fresh orbit and its turn ends;
//   - r2 < 4: the pair merges and the turn ends (so no pull is ever computed
//     for r2 < 4 and nothing divides by zero);
//   - otherwise the pull m_j / r2 * (dx, dy) / r is added to the sums, in
//     exactly this order of operations and in j order.
// StarCount is read afresh at every loop test: a merger can lower it.
void AdvanceStarsReference(RunContext& context) {
  SimulationState& s = Sim;
  const double escape = 2.0 * static_cast<double>(s.OrbitRadiusMax);
  int i = 0;
  do {
    const auto si = static_cast<std::size_t>(i);
    double sumX = 0;
    double sumY = 0;
    bool turnEnded = false;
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
          turnEnded = true;
          break;
        }
        if (r2 < 4.0) {
          MergeStars(i, j, r);
          turnEnded = true;
          break;
        }
        const double a = s.StarMass[sj] / r2;
        sumX = sumX + (a * dx) / r;
        sumY = sumY + (a * dy) / r;
      }
      ++j;
    } while (j <= s.StarCount);

    if (!turnEnded) {
      // Semi-implicit Euler: velocity first, then the position with the new velocity.
      s.StarVX[si] = s.StarVX[si] - sumX * context.dt;
      s.StarVY[si] = s.StarVY[si] - sumY * context.dt;
      s.StarX[si] = s.StarX[si] + s.StarVX[si] * context.dt;
      s.StarY[si] = s.StarY[si] + s.StarVY[si] * context.dt;
      PlotStar(i, context);
    }
    ++i;
  } while (i <= s.StarCount);
}

void AdvanceStars(RunContext& context) { AdvanceStarsReference(context); }

}  // namespace starsim
