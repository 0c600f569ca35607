// The stars as the display's view meets them (no toolkit): the star nearest
// a click, what is said of it, and a star followed until it merges or is
// put back. Read between two passes from the run's arrays; shared by the
// desktop and the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/view.h"

namespace starsim::view_stars {

// The star whose plotted position lies within `radius` picture pixels of
// `picture`, the nearest; none before the first run or while a run sets up.
std::optional<int> StarNear(platform::view::Point picture, double radius);

// "Star 17 · mass 2 · at (412.3, 388.0) · speed 15.20" (the central star
// "Star 0 (central)").
std::string Describe(int slot);

// What the overlay adds while the view is not the picture: its scale and
// where its sharp trails start ("2× · trails from pass 12,300"); the star
// followed (`following`, -1 for none).
std::string Note(const platform::view::View& view, long long trailsFrom, int following);

// A star kept at the centre of the view.
class Follower {
 public:
  // Starts following `slot` of the run shown; false when there is none.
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
