#include "app/view_stars.h"

#include <cmath>
#include <cstdio>

#include "engine/state.h"
#include "platform/pace.h"
#include "platform/runtime.h"
#include "windows/control_window.h"

namespace starsim::view_stars {

namespace {

// The run whose stars a click names: the one going on (between two of its
// passes), else the last one; none before the first run or while a run sets
// up (its state is half old, half new then).
const RunContext* RunShown() {
  if (const RunContext* run = ActiveRun()) return run;
  if (RunInProgress() || RunNumber() == 0) return nullptr;
  return &LastRun;
}

int LastLiveSlot() {
  const double count = Sim.StarCount;
  if (!(count >= 0)) return 0;
  return count >= MaxStars ? MaxStars : static_cast<int>(count);
}

platform::view::Point StarPoint(int slot, const RunContext& run) {
  const auto index = static_cast<std::size_t>(slot);
  return platform::view::StarInPicture(Sim.StarX[index], Sim.StarY[index], Sim.StarX[0], Sim.StarY[0], run.dispW,
                                       run.dispH);
}

double Speed(int slot) {
  const auto index = static_cast<std::size_t>(slot);
  return std::sqrt(Sim.StarVX[index] * Sim.StarVX[index] + Sim.StarVY[index] * Sim.StarVY[index]);
}

long long StarsPutBack() { return Counts.merges + Counts.replacements + Counts.removals + Counts.escapes; }

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::optional<int> StarNear(platform::view::Point picture, double radius) {
  const RunContext* run = RunShown();
  if (run == nullptr) return std::nullopt;
  return platform::view::NearestStar(Sim.StarX.data(), Sim.StarY.data(), Sim.StarMass.data(), LastLiveSlot(), picture,
                                     radius, run->dispW, run->dispH);
}

std::string Describe(int slot) {
  const auto index = static_cast<std::size_t>(slot);
  return (slot == 0 ? std::string("Star 0 (central)") : "Star " + std::to_string(slot)) + " \u00b7 mass " +
         std::to_string(MassCount(slot)) + " \u00b7 at (" + Fixed(Sim.StarX[index], 1) + ", " +
         Fixed(Sim.StarY[index], 1) + ") \u00b7 speed " + Fixed(Speed(slot), 2);
}

std::string Note(const platform::view::View& view, long long trailsFrom, int following) {
  std::string text;
  if (!view.AtPicture()) {
    // Two decimals at most: 1.41×, 2×, 45.25×.
    text = platform::NumberToText(std::round(view.Scale() * 100.0) / 100.0) + "\u00d7 \u00b7 trails from pass " +
           platform::GroupedCount(trailsFrom);
  }
  if (following >= 0) {
    if (!text.empty()) text += " \u00b7 ";
    text += "following star " + std::to_string(following);
  }
  return text;
}

bool Follower::Start(int slot) {
  const RunContext* run = RunShown();
  if (run == nullptr || slot < 0 || slot > LastLiveSlot()) return false;
  slot_ = slot;
  run_ = RunNumber();
  mass_ = MassCount(slot);
  putBack_ = StarsPutBack();
  at_ = StarPoint(slot, *run);
  pass_ = run->passCount;
  return true;
}

std::optional<platform::view::Point> Follower::Next() {
  const RunContext* run = RunShown();
  if (slot_ < 0 || run == nullptr || RunNumber() != run_ || slot_ > LastLiveSlot() || MassCount(slot_) != mass_) {
    Stop();
    return std::nullopt;
  }
  const platform::view::Point at = StarPoint(slot_, *run);
  if (StarsPutBack() != putBack_) {
    // Something was put back since the last look: a jump further than the
    // star could have moved means another star took the slot.
    const double passes = static_cast<double>(run->passCount) - pass_ + 1.0;
    const double reach = 2.0 * (Speed(slot_) + 1.0) * run->dt * passes + 8.0;
    if (!(std::hypot(at.x - at_.x, at.y - at_.y) <= reach)) {
      Stop();
      return std::nullopt;
    }
    putBack_ = StarsPutBack();
  }
  at_ = at;
  pass_ = run->passCount;
  return at;
}

}  // namespace starsim::view_stars
