#include <cmath>

#include "engine/exact_trig.h"
#include "engine/report.h"
#include "engine/state.h"

namespace starsim {

void PlaceStar(int i) {
  SimulationState& s = Sim;
  const auto k = static_cast<std::size_t>(i);
  // With a radius scale of 5 or less no distance above 5 can be drawn; the
  // display window's minimum size rules this out, and a star is better left
  // where it is than the program hung.
  if (!(s.OrbitRadiusMax > 5.0f)) return;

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
