#include <algorithm>
#include <cmath>

#include "engine/exact_trig.h"
#include "engine/report.h"
#include "engine/state.h"

namespace starsim {

namespace {

// Whether an attempt can land farther than 5 from star 0. Not with a radius
// scale of 5 or less (the display window's minimum size rules that out).
// Nor with star 0 so far out (a saved run's or a setup's star 0 at 1e50, or
// one that drifted there) that an offset below the radius scale is lost
// when it is added to its coordinates: the stored offset is then 0 or one
// spacing of the doubles there, whatever is drawn. Rounding is monotonic, so
// no attempt's stored offset exceeds that of the largest one in either
// direction; the largest is taken a little short of the radius scale, so
// that where an offset is possible it comes with a fair share of the draws,
// never with only a sliver of them. Every run that starts its central star
// near the display (every Simulate run) is far from either limit.
bool PlacementPossible(const SimulationState& s) {
  if (!(s.OrbitRadiusMax > 5.0f)) return false;
  const double reach = static_cast<double>(s.OrbitRadiusMax) * (63.0 / 64.0);
  const auto widest = [reach](double centre) { return std::max((centre + reach) - centre, centre - (centre - reach)); };
  const double dx = widest(s.StarX[0]);
  const double dy = widest(s.StarY[0]);
  // Written to be false for a coordinate that is not finite.
  return std::sqrt(dx * dx + dy * dy) > 5.0;
}

}  // namespace

void PlaceStar(int i) {
  SimulationState& s = Sim;
  const auto k = static_cast<std::size_t>(i);
  // A star is better left where it is than the program hung where no
  // attempt can land farther than 5 from star 0.
  if (!PlacementPossible(s)) return;

  for (;;) {
    double dx = 0;
    double dy = 0;
    double r = 0;
    // Draw radius and angle until the star lands farther than 5 from star 0.
    do {
      const float u1 = platform::UniformRandom();
      const auto r0 = static_cast<float>(static_cast<double>(u1) * static_cast<double>(s.OrbitRadiusMax));
      const float u2 = platform::UniformRandom();
      // The engine's own correctly rounded cosine and sine: the same bits
      // from every C library and processor.
      const double theta = (static_cast<double>(u2) * s.Pi) * 2.0;
      s.StarX[k] = s.StarX[0] + static_cast<double>(r0) * Cosine(theta);
      dx = s.StarX[k] - s.StarX[0];
      s.StarY[k] = s.StarY[0] + static_cast<double>(r0) * Sine(theta);
      dy = s.StarY[k] - s.StarY[0];
      r = std::sqrt(dx * dx + dy * dy);
    } while (!(r > 5.0));

    // The local eccentricity grows with the distance; the speed factor is
    // sqrt((1 - e) - t) / (1 + e), the square root over the numerator only.
    const double e = (r * s.Eccentricity) / static_cast<double>(s.OrbitRadiusMax);
    const float t = platform::UniformRandom() / 1000.0f;
    const double f = std::sqrt((1.0 - e) - static_cast<double>(t)) / (1.0 + e);
    const double v = std::sqrt(s.StarMass[0] / r) * f;
    // 1 + e of exactly 0 has no speed: draw the whole attempt again.
    if (!std::isfinite(v)) continue;

    s.StarVX[k] = (-v * dy) / r;
    s.StarVY[k] = (v * dx) / r;
    break;
  }

  if (i < ListedStars) report::TableRowShown(i, i <= s.StarCountStart);
}

}  // namespace starsim
