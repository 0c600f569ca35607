// The setup editor's model (no toolkit): a setup being edited on the
// display, star by star, and what the pointer and the keys do to it. The
// desktop's edit mode (app/edit_mode) draws it and feeds it the window's
// events converted to picture pixels through the view; the tests drive it
// directly.
//
// Coordinates: the editor works in picture pixels, the ones the display's
// view maps (platform/view.h). A run plots every star relative to the
// central star, the picture centred on it; the editor keeps that frame as
// it stood when editing began (the central star's place then, the anchor),
// so that the stars of a paused run show where its picture has them, and a
// central star dragged away shows where it was dragged to. The star table's
// units are the picture's: x to the right, y up.
//
// A velocity is drawn as an arrow from its star, kArrowScale picture pixels
// long per unit of speed (pixels per unit of time); dragging its tip sets
// it. Positions and velocities the pointer sets are rounded to hundredths,
// so that a saved setup reads plainly; keys and boxes set exact values.
#pragma once

#include <optional>

#include "formats/setup.h"
#include "platform/view.h"

namespace starsim::setup_editor {

using platform::view::Point;

inline constexpr double kArrowScale = 2;
// How far a star's mass goes with the keys: halved or doubled within these
// (a setup allows more; the mass box takes any the setup allows).
inline constexpr double kLeastMass = 1.0 / 1024.0;
inline constexpr double kMostMass = 1e12;

// What a press landed on.
enum class Part { kNothing, kStar, kTip };
struct Hit {
  Part part = Part::kNothing;
  int slot = -1;
};

class Editor {
 public:
  // The setup to edit (checked by the caller: formats::CheckSetup); an
  // empty star list gets a central star of mass 1000 at the origin.
  explicit Editor(formats::Setup setup);

  const formats::Setup& Setup() const { return setup_; }
  int Count() const { return static_cast<int>(setup_.stars.size()); }
  // The star selected (the last one pressed, added or chosen), or -1.
  int Selected() const { return selected_; }
  void Select(int slot);

  // Where a star stands in the picture, and its velocity arrow's tip.
  Point StarAt(int slot) const;
  Point TipAt(int slot) const;
  // The table's position of a picture point.
  Point TableAt(Point picture) const;

  // What lies within `reach` picture pixels of `picture`: the nearest
  // arrow tip, else the nearest star (a star's tip lies on it while it has
  // no speed: the star is then what is taken; Press with `velocity` draws
  // its arrow from it).
  Hit HitTest(Point picture, double reach) const;

  // The mass a star added takes: the ordinary star's, 1 / Mass Correction
  // (1 where the field's number is no mass).
  double OrdinaryMass() const;
  // Adds a star at rest at a picture point and selects it; false when the
  // setup holds its most stars already.
  bool Add(Point picture);
  void MoveTo(int slot, Point picture);
  // Moves a star by whole picture pixels (the arrow keys).
  void MoveBy(int slot, double dx, double dy);
  // Sets the velocity so that the arrow's tip lies at `picture`.
  void SetTip(int slot, Point picture);
  // False (nothing changed) for a mass a setup cannot hold.
  bool SetMass(int slot, double mass);
  // Halves or doubles (factor 0.5, 2) within kLeastMass to kMostMass;
  // false when already at that end.
  bool ScaleMass(int slot, double factor);
  // Removes a star (the ones above it move down a slot); the central star
  // cannot be removed: false.
  bool Remove(int slot);

  // The pointer: a press, moves while held, the release. A press on a
  // star's tip drags its velocity, on a star moves it; a press on nothing
  // that is let go without a drag adds a star there. What the press took
  // is selected. With `velocity` (Shift held) a press on a star drags its
  // velocity: a star at rest has no arrow to take yet. Drag() returns false
  // when the drag belongs to no star (the caller may pan the view with it).
  void Press(Point picture, double reach, bool velocity = false);
  bool Drag(Point picture);
  void Release(Point picture, bool dragged);
  // Whether the press going on took a star or a tip.
  bool Holding() const { return pressing_ && pressed_.part != Part::kNothing; }

 private:
  bool Valid(int slot) const { return slot >= 0 && slot < Count(); }

  formats::Setup setup_;
  double anchorX_ = 0, anchorY_ = 0;
  int selected_ = -1;
  Hit pressed_;
  bool pressing_ = false;
};

}  // namespace starsim::setup_editor
