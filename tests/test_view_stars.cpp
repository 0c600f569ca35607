// The stars as the display's view meets them, shared by the desktop and the
// page: where a star's box stands, the next star by slot, the follow
// command, and what the corner says once a run has ended.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/view_stars.h"
#include "program_fixture.h"

namespace starsim::testing {
namespace {

using platform::view::Point;
using view_stars::BoxPlace;

TEST(StarBox, StandsBesideItsStarAndWithinTheWindow) {
  struct Case {
    const char* what;
    Point star;
    double width, height;
    Point at;
  };
  // The expected places follow from the star and a 312 by 279 window. With room, the box stands 8
  // pixels right of and below the star: 50 + 8 = 58. At x 280, a 100-wide box would end at 388,
  // past 312, so it flips to 280 - 8 - 100 = 172. At y 260 it flips up to 260 - 8 - 40 = 212. A
  // 300-wide box fits on neither side of x 60, so it ends at the right edge, 312 - 300 = 12.
  const Case cases[] = {
      {"room below and right", {50, 50}, 100, 40, {58, 58}},
      {"flipped left", {280, 50}, 100, 40, {172, 58}},
      {"flipped up", {50, 260}, 100, 40, {58, 212}},
      {"flipped both", {280, 260}, 100, 40, {172, 212}},
      {"no room on either side: moved within", {60, 100}, 300, 40, {12, 108}},
      {"as wide as the window", {200, 100}, 312, 40, {0, 108}},
      {"larger than the window: at its top left", {200, 100}, 400, 300, {0, 0}},
  };
  for (const Case& c : cases) {
    const Point at = BoxPlace(c.star, c.width, c.height, 312, 279);
    EXPECT_EQ(at.x, c.at.x) << c.what;
    EXPECT_EQ(at.y, c.at.y) << c.what;
  }
}

TEST(StarBox, TheFollowCommandFollowsTheStarChosenOrStops) {
  struct Case {
    int chosen, following;
    const char* text;
    bool enabled, stops;
  };
  // With nothing chosen and nothing followed the command is disabled. Choosing the star already
  // followed, or choosing none while following, offers to stop. Choosing another star offers to
  // follow it.
  const Case cases[] = {
      {-1, -1, "Follow star", false, false}, {5, -1, "Follow star 5", true, false},
      {5, 5, "Stop following", true, true},  {-1, 5, "Stop following", true, true},
      {7, 5, "Follow star 7", true, false},
  };
  for (const Case& c : cases) {
    const view_stars::FollowCommand command = view_stars::FollowCommandFor(c.chosen, c.following);
    EXPECT_EQ(command.text, c.text);
    EXPECT_EQ(command.enabled, c.enabled) << c.text;
    EXPECT_EQ(command.stops, c.stops) << c.text;
  }
}

using ViewStars = ProgramTest;

// The stars on the picture by slot, then the central star.
std::vector<int> StarsOnThePicture() {
  // The order NextStar is expected to walk: each slot from 1 to StarCount that has mass and lands
  // inside the display area, with the central star last.
  std::vector<int> slots;
  const RunContext& run = *ActiveRun();
  // StarCount is held as a double. Slot 0 is skipped here and appended after the loop.
  for (int slot = 1; slot <= static_cast<int>(Sim.StarCount); ++slot) {
    const auto i = static_cast<std::size_t>(slot);
    const Point at =
        platform::view::StarInPicture(Sim.StarX[i], Sim.StarY[i], Sim.StarX[0], Sim.StarY[0], run.dispW, run.dispH);
    if (Sim.StarMass[i] > 0 && at.x >= 0 && at.y >= 0 && at.x < run.dispW && at.y < run.dispH) slots.push_back(slot);
  }
  slots.push_back(0);
  return slots;
}

TEST_F(ViewStars, NextGoesThroughTheStarsBySlotAndTheEndOfARunIsSaid) {
  // Before any run there is no star to step to, and no end note.
  EXPECT_EQ(view_stars::NextStar(-1, 1), std::nullopt);  // no run yet
  EXPECT_EQ(view_stars::EndedNote(), "");
  Type(Form1.Tstars, "30");
  std::vector<int> expected, forward, backward;
  std::string noteDuringTheRun = "-";
  Run(120, [&](long long inRun) {
    // The callback acts once only, 100 yields after those a fresh run starts with, so the run is
    // still going.
    if (inRun != drive::kFreshRunStartYields + 100) return;
    noteDuringTheRun = view_stars::EndedNote();
    expected = StarsOnThePicture();
    int slot = -1;
    // Starting from -1 and stepping forward as many times as there are listed stars must visit
    // each of them in order.
    for (std::size_t k = 0; k < expected.size(); ++k) forward.push_back(slot = view_stars::NextStar(slot, 1).value());
    slot = -1;
    for (std::size_t k = 0; k < expected.size(); ++k) backward.push_back(slot = view_stars::NextStar(slot, -1).value());
  });
  EXPECT_EQ(noteDuringTheRun, "");
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(forward, expected);
  // Backwards: from the last star down, the central star last.
  std::vector<int> reversed(expected.rbegin() + 1, expected.rend());
  reversed.push_back(0);
  EXPECT_EQ(backward, reversed);
  // Once Run(120) has finished, the note names the pass the run stopped at.
  EXPECT_EQ(view_stars::EndedNote(), "run ended at pass 120");
}

}  // namespace
}  // namespace starsim::testing
