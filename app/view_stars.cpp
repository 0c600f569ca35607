/*
 * Reads the simulation's global arrays (Sim) and run records between passes to answer the
 * display's questions about stars: which lies near a click, which comes next by slot, how one is
 * described, where its box stands and what the corner notes say. Each star lookup goes through
 * RunShown, so none answers before the first run or while a run sets up, and slots are bounded by
 * LastLiveSlot. Follower stores a slot with the run number, its mass count and a count of stars
 * put back, and on each Next compares them to judge whether the slot still holds the same star.
 */
#include "app/view_stars.h"

#include <algorithm>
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
  // A negative or NaN count reads as 0 and one at or above MaxStars caps there; NextStar treats
  // the result as the last slot, scanning LastLiveSlot() + 1 slots.
  if (!(count >= 0)) return 0;
  return count >= MaxStars ? MaxStars : static_cast<int>(count);
}

platform::view::Point StarPoint(int slot, const RunContext& run) {
  const auto index = static_cast<std::size_t>(slot);
  // Plotted relative to star 0's current position, at the run's display size.
  return platform::view::StarInPicture(Sim.StarX[index], Sim.StarY[index], Sim.StarX[0], Sim.StarY[0], run.dispW,
                                       run.dispH);
}

double Speed(int slot) {
  const auto index = static_cast<std::size_t>(slot);
  return std::sqrt(Sim.StarVX[index] * Sim.StarVX[index] + Sim.StarVY[index] * Sim.StarVY[index]);
}

// The sum of every kind of event counted here that gives a slot a new star; Follower compares it
// between looks.
long long StarsPutBack() { return Counts.merges + Counts.replacements + Counts.removals + Counts.escapes; }

std::string Fixed(double value, int decimals) {
  char text[64];
  // Example: Fixed(412.34, 1) gives "412.3".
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

std::optional<int> NextStar(int from, int step) {
  const RunContext* run = RunShown();
  if (run == nullptr || (step != 1 && step != -1)) return std::nullopt;
  const int count = LastLiveSlot() + 1;
  // From none: as from the central star, which so comes last.
  const int start = from >= 0 && from < count ? from : 0;
  for (int n = 1; n <= count; ++n) {
    // The second modulo keeps the slot non-negative when stepping back. Example: count 5, start 0,
    // step -1: n = 1 gives (-1 % 5 + 5) % 5 = 4.
    const int slot = ((start + step * n) % count + count) % count;
    // Slots whose mass is not positive, NaN included, hold no star.
    if (!(Sim.StarMass[static_cast<std::size_t>(slot)] > 0.0)) continue;
    const platform::view::Point at = StarPoint(slot, *run);
    // Only stars plotted inside the run's display area are offered.
    if (at.x >= 0.0 && at.x < run->dispW && at.y >= 0.0 && at.y < run->dispH) return slot;
  }
  // Every slot, start itself last at n = count, has been tried.
  return std::nullopt;
}

std::string Describe(int slot) {
  const auto index = static_cast<std::size_t>(slot);
  return (slot == 0 ? std::string("Star 0 (central)") : "Star " + std::to_string(slot)) + " \u00b7 mass " +
         std::to_string(MassCount(slot)) + " \u00b7 at (" + Fixed(Sim.StarX[index], 1) + ", " +
         Fixed(Sim.StarY[index], 1) + ") \u00b7 speed " + Fixed(Speed(slot), 2);
}

namespace {

// One axis of the box: after the star, else before it, else as far in as
// the window allows.
double BoxSide(double star, double size, double room) {
  // Example: star at 100, size 50, room 120: after gives 108, whose end 158 overflows; before
  // gives 42, which fits, so 42.
  double at = star + kBoxGap;
  if (at + size > room && star - kBoxGap - size >= 0.0) at = star - kBoxGap - size;
  // Where size exceeds room, room - size is negative and the max puts the box at 0.
  return std::max(0.0, std::min(at, room - size));
}

}  // namespace

platform::view::Point BoxPlace(platform::view::Point star, double width, double height, double windowWidth,
                               double windowHeight) {
  return {BoxSide(star.x, width, windowWidth), BoxSide(star.y, height, windowHeight)};
}

std::optional<platform::view::Point> ShownAt(const platform::view::View& view, platform::view::Point picture) {
  const platform::view::Point at = view.ToWindow(picture);
  // Written negated so a NaN coordinate is also refused.
  if (!(at.x >= 0.0 && at.x < view.WindowWidth() && at.y >= 0.0 && at.y < view.WindowHeight())) return std::nullopt;
  return at;
}

FollowCommand FollowCommandFor(int chosen, int following) {
  // A chosen star other than the one followed takes precedence over offering Stop following.
  if (chosen >= 0 && chosen != following) return {"Follow star " + std::to_string(chosen), true, false};
  if (following >= 0) return {"Stop following", true, true};
  return {"Follow star", false, false};
}

std::string EndedNote() {
  if (RunInProgress() || RunNumber() == 0) return {};
  return "run ended at pass " + platform::GroupedCount(LastRun.passCount);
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
  // Refuses slots outside the live range or without a positive mass, NaN included.
  if (run == nullptr || slot < 0 || slot > LastLiveSlot() || !(Sim.StarMass[static_cast<std::size_t>(slot)] > 0.0)) {
    return false;
  }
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
  // A new run, a slot beyond the live ones or a changed mass count means the star is gone.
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
    // Updated only once the jump is accepted, so a rejected look stops following instead.
    putBack_ = StarsPutBack();
  }
  at_ = at;
  pass_ = run->passCount;
  return at;
}

}  // namespace starsim::view_stars
