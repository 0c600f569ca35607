#include <cmath>
#include <utility>

#include "engine/state.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim {

namespace {

// Paints a result field for star k: back colour from BodyColor, then the
// text colour that BodyColor left in ContrastColor, then the index.
void PaintStarField(platform::Field field, int k) {
  platform::SetFieldBackColor(field, BodyColor(platform::Remainder(k, 15)));
  platform::SetFieldTextColor(field, Sim.ContrastColor);
  platform::SetFieldText(field, platform::NumberToSignedText(k));
}

// A distance cut (never rounded up) to three decimals.
std::string DistanceText(double d) { return platform::NumberToSignedText(platform::Floor(d * 1000.0) / 1000.0); }

void SwapSlots(std::size_t a, std::size_t b) {
  SimulationState& s = Sim;
  std::swap(s.StarMass[a], s.StarMass[b]);
  std::swap(s.StarX[a], s.StarX[b]);
  std::swap(s.StarY[a], s.StarY[b]);
  std::swap(s.StarVX[a], s.StarVX[b]);
  std::swap(s.StarVY[a], s.StarVY[b]);
}

}  // namespace

void MergeStars(int i, int j, double r) {
  SimulationState& s = Sim;
  const auto si = static_cast<std::size_t>(i);
  const auto sj = static_cast<std::size_t>(j);
  ++Counts.merges;

  const double px = s.StarMass[si] * s.StarVX[si] + s.StarMass[sj] * s.StarVX[sj];
  const double py = s.StarMass[si] * s.StarVY[si] + s.StarMass[sj] * s.StarVY[sj];
  const double msum = s.StarMass[si] + s.StarMass[sj];
  const int lo = std::min(i, j);
  const int hi = std::max(i, j);
  const auto slo = static_cast<std::size_t>(lo);
  const auto shi = static_cast<std::size_t>(hi);

  // Row 1 shows the smaller index under "i" (Tjprint(1)) and the larger under "j".
  PaintStarField(Form1.Tiprint[1], hi);
  PaintStarField(Form1.Tjprint[1], lo);
  platform::SetFieldText(Form1.Trmin[1], DistanceText(r));

  // The survivor keeps its position; mass and momentum are conserved.
  s.StarMass[slo] = msum;
  s.StarVX[slo] = px / s.StarMass[slo];
  s.StarVY[slo] = py / s.StarMass[slo];

  PromoteMergedStar(lo);

  if (s.StarCountStart < s.StarCountEnd) {
    // Still stars to start: a new one takes the absorbed star's slot.
    ++Counts.replacements;
    s.StarCountStart = s.StarCountStart + 1;
    s.StarMass[shi] = 1.0 / s.MassCorrection;
    PlaceStar(hi);
    UpdateTable();
    return;
  }

  // The highest live star fills the gap. With a fractional StarCount that is
  // its integer part (rounding could pick an emptied slot and bring a zero
  // mass back to life).
  ++Counts.removals;
  const int n = static_cast<int>(std::floor(s.StarCount));
  const auto sn = static_cast<std::size_t>(n);
  s.StarMass[shi] = s.StarMass[sn];
  s.StarVX[shi] = s.StarVX[sn];
  s.StarVY[shi] = s.StarVY[sn];
  s.StarX[shi] = s.StarX[sn];
  s.StarY[shi] = s.StarY[sn];
  s.StarMass[sn] = 0;
  if (n < TableRows) ShowTableRow(n, false);
  s.StarCount = s.StarCount - 1;
  UpdateTable();
}

void PromoteMergedStar(int k) {
  SimulationState& s = Sim;
  if (MassCount(k) != 2) return;
  // The first single star; a fresh double star moves down into its slot so
  // that merged stars gather in the low slots the table lists.
  int n = 1;
  while (n <= s.StarCount && MassCount(n) != 1) ++n;
  if (!(n <= s.StarCount) || n > k) return;
  SwapSlots(static_cast<std::size_t>(n), static_cast<std::size_t>(k));
}

void ShowClosestApproach(RunContext& context) {
  if (context.jmin < context.imin) std::swap(context.imin, context.jmin);
  PaintStarField(Form1.Tiprint[0], context.imin);
  PaintStarField(Form1.Tjprint[0], context.jmin);
  platform::SetFieldText(Form1.Trmin[0], DistanceText(context.rmin));
}

}  // namespace starsim
