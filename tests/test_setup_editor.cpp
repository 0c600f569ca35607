// The setup editor's model: gestures and keys played on a small setup, each
// case ending in the star table it should leave, and the frame the editor
// draws in (the central star's place when editing began).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/setup_editor.h"
#include "formats/setup.h"

namespace starsim::testing {
namespace {

using setup_editor::Editor;
using setup_editor::Part;
using setup_editor::Point;

// A 200 x 100 display: the central star (at the origin) is plotted at
// (100, 50); one planet 20 pixels to its right, going up at speed 5.
formats::Setup Small() {
  formats::Setup setup;
  setup.width = 200;
  setup.height = 100;
  setup.stars = {{0, 0, 0, 0, 1000}, {20, 0, 0, 5, 1}};
  return setup;
}

// Hit radius in pixels, given to Press and HitTest.
constexpr double kReach = 4;

// Selected is the slot expected to be selected afterwards, with -1 for none.
struct Case {
  std::string name;
  std::function<void(Editor&)> play;
  std::vector<StarRow> stars;
  int selected;
};

// Counts are asserted first so a short table stops this helper before it indexes past the end;
// each field is then compared exactly, so the expected values must come out of the editor's
// rounding unchanged.
void ExpectStars(const std::vector<StarRow>& got, const std::vector<StarRow>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("star " + std::to_string(k));
    EXPECT_EQ(got[k].x, want[k].x);
    EXPECT_EQ(got[k].y, want[k].y);
    EXPECT_EQ(got[k].vx, want[k].vx);
    EXPECT_EQ(got[k].vy, want[k].vy);
    EXPECT_EQ(got[k].mass, want[k].mass);
  }
}

TEST(SetupEditor, GesturesAndKeysLeaveTheTableTheyShould) {
  const std::vector<Case> cases = {
      {"a click on empty space adds an ordinary star at rest there, selected",
       [](Editor& e) {
         // The pixel maps to the table with the central star at (100, 50) and y flipped: x = 130.5
         // - 100 = 30.5 and y = 50 - 20.25 = 29.75.
         e.Press({130.5, 20.25}, kReach);
         e.Release({130.5, 20.25}, false);
       },
       {{0, 0, 0, 0, 1000}, {20, 0, 0, 5, 1}, {30.5, 29.75, 0, 0, 1}},
       2},
      {"a drag on empty space adds nothing",
       [](Editor& e) {
         e.Press({130, 20}, kReach);
         // Drag reports false while nothing is grabbed.
         EXPECT_FALSE(e.Drag({140, 20}));
         e.Release({140, 20}, true);
       },
       {{0, 0, 0, 0, 1000}, {20, 0, 0, 5, 1}},
       -1},
      {"dragging a star moves it (to hundredths), velocity kept",
       [](Editor& e) {
         // The press lands about 1.4 pixels from the planet at (120, 50), well inside kReach, so
         // it grabs the planet.
         e.Press({121, 49}, kReach);
         EXPECT_TRUE(e.Drag({110, 40}));
         // The table becomes x = 90.123 - 100 = -9.877 and y = 50 - 30.456 = 19.544, which round
         // to -9.88 and 19.54.
         e.Release({90.123, 30.456}, true);
       },
       {{0, 0, 0, 0, 1000}, {-9.88, 19.54, 0, 5, 1}},
       1},
      {"dragging the arrow's tip sets the velocity",
       // The tip of (0, 5) stands kArrowScale * 5 pixels above the star.
       [](Editor& e) {
         e.Press({120, 50 - 5 * setup_editor::kArrowScale}, kReach);
         // The tip moves by (-2, +3) times kArrowScale in pixels, so with y flipped the velocity
         // becomes (-2, -3).
         e.Release({120 - 2 * setup_editor::kArrowScale, 50 + 3 * setup_editor::kArrowScale}, true);
       },
       {{0, 0, 0, 0, 1000}, {20, 0, -2, -3, 1}},
       1},
      {"shift on a star at rest draws its arrow",
       [](Editor& e) {
         // The third argument is shift: a star at rest has its tip on itself, and with shift the
         // press takes the arrow rather than the star.
         e.Press({100, 50}, kReach, true);
         e.Release({100 + 4 * setup_editor::kArrowScale, 50}, true);
       },
       {{0, 0, 4, 0, 1000}, {20, 0, 0, 5, 1}},
       0},
      {"the central star moves, the frame stays",
       [](Editor& e) {
         e.Press({100, 50}, kReach);
         e.Release({90, 60}, true);
         // After the move the central star is drawn at 90 and the planet still at 120, so the
         // origin of the drawing stays at 100.
         EXPECT_EQ(e.StarAt(0).x, 90);
         EXPECT_EQ(e.StarAt(1).x, 120);
       },
       {{-10, -10, 0, 0, 1000}, {20, 0, 0, 5, 1}},
       0},
      {"arrow keys move by a pixel, y up in the table",
       [](Editor& e) {
         e.Select(1);
         // Steps are in pixels; two steps of -1 in pixel y raise the table y by 2.
         e.MoveBy(1, 1, 0);
         e.MoveBy(1, 0, -1);
         e.MoveBy(1, 0, -1);
       },
       {{0, 0, 0, 0, 1000}, {21, 2, 0, 5, 1}},
       1},
      {"halving and doubling the mass, and a mass set",
       [](Editor& e) {
         EXPECT_TRUE(e.ScaleMass(1, 0.5));
         EXPECT_TRUE(e.ScaleMass(0, 2));
         EXPECT_TRUE(e.SetMass(1, 0.3));
         EXPECT_FALSE(e.SetMass(1, 0));
         EXPECT_FALSE(e.SetMass(1, -1));
         // Zero, negative and too large masses are refused and leave the 0.3 set above.
         EXPECT_FALSE(e.SetMass(1, 1e51));
       },
       {{0, 0, 0, 0, 2000}, {20, 0, 0, 5, 0.3}},
       -1},
      {"delete removes a star, never the central one",
       [](Editor& e) {
         e.Press({130, 20}, kReach);
         e.Release({130, 20}, false);
         e.Select(1);
         // The star added at (30, 30) moves down from slot 2 to slot 1.
         EXPECT_TRUE(e.Remove(1));
         EXPECT_FALSE(e.Remove(0));
         // Removing the selected star clears the selection.
         EXPECT_EQ(e.Selected(), -1);
       },
       {{0, 0, 0, 0, 1000}, {30, 30, 0, 0, 1}},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh editor, so no case sees another's changes.
    Editor editor(Small());
    c.play(editor);
    ExpectStars(editor.Setup().stars, c.stars);
    EXPECT_EQ(editor.Selected(), c.selected);
    // Every table the editor leaves must still pass the setup check.
    EXPECT_NO_THROW(formats::CheckSetup(editor.Setup()));
  }
}

TEST(SetupEditor, DrawsInTheFrameOfTheCentralStarAsEditingBegan) {
  // A paused run's central star has drifted: its picture is centred on it.
  formats::Setup setup = Small();
  setup.stars = {{7, -3, 0, 0, 1000}, {27, -3, 1, 0, 1}};
  Editor editor(setup);
  EXPECT_EQ(editor.StarAt(0).x, 100);
  EXPECT_EQ(editor.StarAt(0).y, 50);
  EXPECT_EQ(editor.StarAt(1).x, 120);
  EXPECT_EQ(editor.TipAt(1).x, 120 + setup_editor::kArrowScale);
  // Here x = 100 - 100 + 7 = 7 and y = 50 - 40 + (-3) = 7, measured from where the central star
  // was when the editor was built.
  const Point table = editor.TableAt({100, 40});
  EXPECT_EQ(table.x, 7);
  EXPECT_EQ(table.y, 7);
}

TEST(SetupEditor, HitTestsPreferTheTipThenTheNearestStar) {
  Editor editor(Small());
  // The planet's tip and a star added on it: the tip is taken.
  const Point tip = editor.TipAt(1);
  // The added star sits on the same pixel as the planet's tip.
  ASSERT_TRUE(editor.Add(tip));
  EXPECT_EQ(editor.HitTest(tip, kReach).part, Part::kTip);
  EXPECT_EQ(editor.HitTest(tip, kReach).slot, 1);
  // Two pixels from the central star, inside kReach.
  EXPECT_EQ(editor.HitTest({102, 50}, kReach).slot, 0);
  // Ten pixels from both the central star and the planet, outside kReach.
  EXPECT_EQ(editor.HitTest({110, 50}, kReach).part, Part::kNothing);
}

TEST(SetupEditor, HoldsAtMost1001StarsAndAnEmptySetupGetsACentralStar) {
  formats::Setup empty = Small();
  empty.stars.clear();
  Editor fresh(empty);
  ASSERT_EQ(fresh.Count(), 1);
  EXPECT_EQ(fresh.Setup().stars[0].mass, 1000);

  Editor full(Small());
  while (full.Count() < 1001) ASSERT_TRUE(full.Add({10, 10}));
  EXPECT_FALSE(full.Add({10, 10}));
  EXPECT_EQ(full.Count(), 1001);
  EXPECT_NO_THROW(formats::CheckSetup(full.Setup()));
}

TEST(SetupEditor, AnAddedStarTakesTheOrdinaryMassOfTheMassCorrection) {
  // Pairs of mass correction and expected mass: for a positive correction the mass is its
  // reciprocal, 1 / 4 = 0.25; zero or negative gives 1.
  for (const auto& [mcor, mass] : std::vector<std::pair<double, double>>{{1, 1}, {4, 0.25}, {0, 1}, {-2, 1}}) {
    formats::Setup setup = Small();
    setup.mcor = mcor;
    Editor editor(setup);
    ASSERT_TRUE(editor.Add({10, 10}));
    EXPECT_EQ(editor.Setup().stars.back().mass, mass) << "mcor " << mcor;
  }
}

TEST(SetupEditor, MassKeysStopAtTheirEnds) {
  Editor editor(Small());
  ASSERT_TRUE(editor.SetMass(1, setup_editor::kLeastMass));
  EXPECT_FALSE(editor.ScaleMass(1, 0.5));
  ASSERT_TRUE(editor.SetMass(1, 1e20));
  // A typed mass beyond the keys' range comes back into it.
  EXPECT_TRUE(editor.ScaleMass(1, 0.5));
  EXPECT_EQ(editor.Setup().stars[1].mass, setup_editor::kMostMass);
  EXPECT_FALSE(editor.ScaleMass(1, 2));
}

}  // namespace
}  // namespace starsim::testing
