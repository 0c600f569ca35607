/*
 * Keeps a setup's star rows and edits them in place, converting between table coordinates and
 * picture pixels around an anchor fixed when the editor is built. HitTest decides what a press
 * lands on, and Press, Drag and Release make up one gesture: Press records the hit and selection,
 * Drag moves the star or its tip while pressing_ holds, and Release finishes a drag or, for an
 * undragged press on nothing, adds a star. Values set by the pointer go through Plain; MoveBy and
 * SetMass keep exact values but refuse ones beyond the setup's range.
 */
#include "app/setup_editor.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/state.h"

namespace starsim::setup_editor {

namespace {

// Hundredths: what a pointer can mean, and a plain number in the file.
double Plain(double value) { return std::round(value * 100.0) / 100.0; }

// Squared, so HitTest can compare against reach squared without a square root.
double SquaredDistance(Point a, Point b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

std::size_t Index(int slot) { return static_cast<std::size_t>(slot); }

}  // namespace

Editor::Editor(formats::Setup setup) : setup_(std::move(setup)) {
  // Slot 0 always exists after this, so the anchor below and StarAt(0) have a star, and Remove
  // never takes it away.
  if (setup_.stars.empty()) setup_.stars.push_back({0, 0, 0, 0, 1000});
  // The anchor is star 0's position at construction only; later moves of star 0 leave it, and so
  // the picture frame, where it was.
  anchorX_ = setup_.stars[0].x;
  anchorY_ = setup_.stars[0].y;
}

void Editor::Select(int slot) { selected_ = Valid(slot) ? slot : -1; }

Point Editor::StarAt(int slot) const {
  const StarRow& star = setup_.stars[Index(slot)];
  return platform::view::StarInPicture(star.x, star.y, anchorX_, anchorY_, setup_.width, setup_.height);
}

// Example: a star at picture (100, 100) with vx 3, vy 2 has its tip at (106, 96), since
// kArrowScale is 2.
Point Editor::TipAt(int slot) const {
  const StarRow& star = setup_.stars[Index(slot)];
  const Point at = StarAt(slot);
  // y up in the table, down in the picture.
  return {at.x + star.vx * kArrowScale, at.y - star.vy * kArrowScale};
}

// The picture centre maps to the anchor, and picture y is flipped. Example: width 800, height 600,
// anchor (0, 0): picture (500, 200) gives table (100, 100).
Point Editor::TableAt(Point picture) const {
  return {picture.x - setup_.width / 2.0 + anchorX_, anchorY_ + (setup_.height / 2.0 - picture.y)};
}

Hit Editor::HitTest(Point picture, double reach) const {
  // best starts at reach squared, so only points within reach qualify; with <=, a tie goes to the
  // later slot.
  const double most = reach * reach;
  Hit hit;
  double best = most;
  // Tips first: a tip drawn over another star is still its arrow's.
  for (int k = 0; k < Count(); ++k) {
    const StarRow& star = setup_.stars[Index(k)];
    // A star at rest has its tip on itself, so only the second loop can find it, as a star.
    if (star.vx == 0 && star.vy == 0) continue;
    const double d = SquaredDistance(TipAt(k), picture);
    if (d <= best) {
      best = d;
      hit = {Part::kTip, k};
    }
  }
  // Any tip within reach beats every star; the star loop runs only when no tip was found, best
  // still being reach squared.
  if (hit.part == Part::kTip) return hit;
  for (int k = 0; k < Count(); ++k) {
    const double d = SquaredDistance(StarAt(k), picture);
    if (d <= best) {
      best = d;
      hit = {Part::kStar, k};
    }
  }
  return hit;
}

double Editor::OrdinaryMass() const {
  // Example: mcor 0.5 gives 2; mcor 0 gives infinity, which the check turns into 1, as it does a
  // negative, NaN or over-range result.
  const double mass = 1.0 / setup_.mcor;
  return std::isfinite(mass) && mass > 0 && mass <= formats::kSetupValueMost ? mass : 1.0;
}

bool Editor::Add(Point picture) {
  if (Count() >= StarSlots) return false;
  const Point at = TableAt(picture);
  // The new star is the last slot, which is why the selection becomes Count() - 1.
  setup_.stars.push_back({Plain(at.x), Plain(at.y), 0, 0, OrdinaryMass()});
  selected_ = Count() - 1;
  return true;
}

void Editor::MoveTo(int slot, Point picture) {
  if (!Valid(slot)) return;
  const Point at = TableAt(picture);
  StarRow& star = setup_.stars[Index(slot)];
  star.x = Plain(at.x);
  star.y = Plain(at.y);
}

void Editor::MoveBy(int slot, double dx, double dy) {
  if (!Valid(slot)) return;
  StarRow& star = setup_.stars[Index(slot)];
  const double x = star.x + dx;
  // dy is subtracted because picture y grows down and table y up; the whole move is dropped when
  // either coordinate would leave the setup's range.
  const double y = star.y - dy;
  if (std::abs(x) <= formats::kSetupValueMost && std::abs(y) <= formats::kSetupValueMost) {
    star.x = x;
    star.y = y;
  }
}

void Editor::SetTip(int slot, Point picture) {
  if (!Valid(slot)) return;
  const Point at = StarAt(slot);
  StarRow& star = setup_.stars[Index(slot)];
  // The inverse of TipAt. Example: star at picture (100, 100), pointer at (110, 90) gives vx 5, vy
  // 5.
  star.vx = Plain((picture.x - at.x) / kArrowScale);
  star.vy = Plain((at.y - picture.y) / kArrowScale);
}

bool Editor::SetMass(int slot, double mass) {
  // The negated form also refuses NaN, which fails every comparison.
  if (!Valid(slot) || !(mass > 0 && mass <= formats::kSetupValueMost)) return false;
  setup_.stars[Index(slot)].mass = mass;
  return true;
}

bool Editor::ScaleMass(int slot, double factor) {
  if (!Valid(slot)) return false;
  const double mass = setup_.stars[Index(slot)].mass;
  const double scaled = mass * factor;
  // Refuses only a step further past an end. Example: a typed mass of 3e12 halved gives 1.5e12,
  // which the clamp brings down to 1e12.
  if ((factor < 1 && mass <= kLeastMass) || (factor > 1 && mass >= kMostMass)) return false;
  // A mass beyond the keys' range (typed in a box) comes back into it.
  return SetMass(slot, scaled < kLeastMass ? kLeastMass : scaled > kMostMass ? kMostMass : scaled);
}

bool Editor::Remove(int slot) {
  // Slot 0 is refused before the range check.
  if (slot <= 0 || !Valid(slot)) return false;
  setup_.stars.erase(setup_.stars.begin() + slot);
  // Keeps the selection on the same star: a selected star above the removed one moves down a slot
  // with it.
  if (selected_ == slot) {
    selected_ = -1;
  } else if (selected_ > slot) {
    --selected_;
  }
  return true;
}

void Editor::Press(Point picture, double reach, bool velocity) {
  pressed_ = HitTest(picture, reach);
  // A star hit becomes a tip drag, so SetTip measures the velocity from the star's own position.
  if (velocity && pressed_.part == Part::kStar) pressed_.part = Part::kTip;
  pressing_ = true;
  // A press on nothing leaves the selection as it was.
  if (pressed_.part != Part::kNothing) selected_ = pressed_.slot;
}

bool Editor::Drag(Point picture) {
  if (!pressing_) return false;
  switch (pressed_.part) {
    case Part::kTip:
      SetTip(pressed_.slot, picture);
      return true;
    case Part::kStar:
      MoveTo(pressed_.slot, picture);
      return true;
    case Part::kNothing:
      return false;
  }
  // Reached only for a Part value outside the listed ones.
  return false;
}

void Editor::Release(Point picture, bool dragged) {
  if (!pressing_) return;
  if (pressed_.part == Part::kNothing) {
    // A press on nothing that was dragged (a pan) adds nothing.
    if (!dragged) Add(picture);
  } else if (dragged) {
    // Applies the release position as a last drag step.
    Drag(picture);
  }
  pressing_ = false;
  // After this Holding is false and Drag returns false until the next Press.
  pressed_ = {};
}

}  // namespace starsim::setup_editor
