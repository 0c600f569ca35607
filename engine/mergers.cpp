#include <cmath>
#include <utility>

#include "engine/report.h"
#include "engine/state.h"

namespace starsim {

namespace {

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

  report::Merger(lo, hi, r);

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
    report::StarPlaced(hi, report::Placement::Replacement);
    report::TableChanged();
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
  report::StarMovedIntoGap(n, hi);
  if (n < ListedStars) report::TableRowShown(n, false);
  s.StarCount = s.StarCount - 1;
  report::TableChanged();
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
  report::SlotsExchanged(n, k);
}

void ShowClosestApproach(RunContext& context) {
  if (context.jmin < context.imin) std::swap(context.imin, context.jmin);
  report::ClosestPair(context.imin, context.jmin, context.rmin);
}

}  // namespace starsim
