// The stars as the display's view meets them (no toolkit): the star nearest
// a click, the next one by slot, what is said of it and where its box
// stands, a star followed until it merges or is put back, and what the
// display's corner says of the view and of a run that has ended. Read
// between two passes from the run's arrays; shared by the desktop and the
// page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/view.h"

namespace starsim::view_stars {

// The star whose plotted position lies within `radius` picture pixels of
// `picture`, the nearest; none before the first run or while a run sets up.
std::optional<int> StarNear(platform::view::Point picture, double radius);

// The star after `from` by slot (`step` 1) or before it (-1), wrapping
// round, among the live stars of the run shown whose plotted point lies on
// the picture (a stray far out is passed over); from none (-1) the first
// after the central star, or the last. None when no star is shown.
std::optional<int> NextStar(int from, int step);

// "Star 17 · mass 2 · at (412.3, 388.0) · speed 15.20" (the central star
// "Star 0 (central)").
std::string Describe(int slot);

// Where a star's box (`width` x `height` window pixels) stands in a window
// of `windowWidth` x `windowHeight`: its top left corner kBoxGap below and
// right of the star; on the star's other side along an axis where that
// side has no room for it, and moved within the window where neither side
// has (a box larger than the window stands at its top or left edge). So
// the whole box, and the button in it, is always within the window.
inline constexpr double kBoxGap = 8;
platform::view::Point BoxPlace(platform::view::Point star, double width, double height, double windowWidth,
                               double windowHeight);

// Where `picture` is shown in the view's window, if it lies within it.
std::optional<platform::view::Point> ShownAt(const platform::view::View& view, platform::view::Point picture);

// The display's follow command: "Follow star 17" for a star chosen and not
// followed (`chosen`, -1 for none), "Stop following" while `following` one
// and no other is chosen, otherwise "Follow star", greyed.
struct FollowCommand {
  std::string text;
  bool enabled = false;
  bool stops = false;  // choosing it stops following
};
FollowCommand FollowCommandFor(int chosen, int following);

// What the corner says once a run has stopped (Stop, a pass limit), until
// the next one starts: "run ended at pass 3,000". Empty while a run goes on
// or sets up, and before the first.
std::string EndedNote();

// What the overlay adds while the view is not the picture: its scale and
// where its sharp trails start ("2× · trails from pass 12,300"); the star
// followed (`following`, -1 for none).
std::string Note(const platform::view::View& view, long long trailsFrom, int following);

// A star kept at the centre of the view.
class Follower {
 public:
  // Starts following `slot` of the run shown; false when it holds no star.
  bool Start(int slot);
  void Stop() { slot_ = -1; }
  // The slot followed, or -1.
  int Slot() const { return slot_; }
  // Where the star is plotted now; none (and following stops) once it
  // merged, left the run (removed, or put back on a new orbit: the same
  // slot is then another star) or the run is over.
  std::optional<platform::view::Point> Next();

 private:
  int slot_ = -1;
  long long run_ = 0;
  std::int32_t mass_ = 0;
  long long putBack_ = 0;
  platform::view::Point at_;
  std::int32_t pass_ = 0;
};

}  // namespace starsim::view_stars
