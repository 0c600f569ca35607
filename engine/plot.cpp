#include <cmath>

#include "engine/report.h"
#include "engine/state.h"

namespace starsim {

void PlotStar(int i, RunContext& context) {
  const SimulationState& s = Sim;
  if (MassCount(i) < s.Limit) return;

  // Colour number: star 0 black; stars above 16 take the colour of their
  // group of fifteen during the passes with phase 401 to 500, so their trails
  // carry stretches of the group colour; otherwise index mod 15.
  int n = 0;
  if (i == 0) {
    n = 0;
  } else if (i > 16 && context.phase > 400) {
    n = 15 - ((i / 15) % 15);
  } else {
    n = i % 15;
  }

  // Centred on star 0, y turned over so that larger StarY is drawn higher.
  const auto si = static_cast<std::size_t>(i);
  const double x = (s.StarX[si] - s.StarX[0]) + static_cast<double>(context.dispW) / 2.0;
  const double y = (static_cast<double>(context.dispH) / 2.0 - s.StarY[si]) + s.StarY[0];
  // A point far outside the display (or not finite) is dropped here, before
  // the conversion to float could overflow.
  constexpr double kFarOutside = 1.0e7;
  if (!(std::fabs(x) < kFarOutside && std::fabs(y) < kFarOutside)) return;
  report::PointPlotted(n, static_cast<float>(x), static_cast<float>(y));
}

}  // namespace starsim
