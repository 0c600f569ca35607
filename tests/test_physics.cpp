// Placement, the gravity sweep, mergers and plotting on small scenes set up
// by hand.
#include <cmath>
#include <vector>

#include "engine/exact_trig.h"
#include "program_fixture.h"
#include "windows/star_ids.h"

namespace starsim::testing {
namespace {

using platform::memory::Info;
using Sweep = void (*)(RunContext&);

class Scene : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Sim.OrbitRadiusMax = 147.75f;
    Sim.Pi = kPi;
    Sim.MassCorrection = 1;
    Sim.StarCountEnd = 1;
    Colours.ColorBlack = platform::PaletteColor(0);
    Colours.ColorWhite = platform::PaletteColor(15);
    context.dt = 0.01;
    context.dispW = 312;
    context.dispH = 279;
    context.rmin = rminStart;
    Star(0, 300, 200, 0, 0, 1000);
  }
  static void Star(int k, double x, double y, double vx = 0, double vy = 0, double m = 1) {
    const auto sk = static_cast<std::size_t>(k);
    Sim.StarX[sk] = x;
    Sim.StarY[sk] = y;
    Sim.StarVX[sk] = vx;
    Sim.StarVY[sk] = vy;
    Sim.StarMass[sk] = m;
  }
  RunContext context;
};

class EverySweep : public Scene, public ::testing::WithParamInterface<Sweep> {};

INSTANTIATE_TEST_SUITE_P(Sweeps, EverySweep, ::testing::Values(&AdvanceStars, &AdvanceStarsReference),
                         [](const auto& test) { return test.index == 0 ? "Shipping" : "Reference"; });

TEST_P(EverySweep, TwoBodiesOnePass) {
  Star(1, 400, 200);
  Sim.StarCount = 1;
  GetParam()(context);
  // The central star is pulled first, by 1 / 100^2 * 0.01 towards the star.
  EXPECT_DOUBLE_EQ(Sim.StarVX[0], 1e-6);
  EXPECT_EQ(Sim.StarVY[0], 0);
  EXPECT_EQ(Sim.StarX[0], 300 + Sim.StarVX[0] * 0.01);
  // Then the star, against the central star's new position: very nearly
  // 1000 / 100^2 * 0.01 towards it.
  EXPECT_NEAR(Sim.StarVX[1], -1e-3, 1e-12);
  EXPECT_NE(Sim.StarVX[1], -1e-3);
  EXPECT_EQ(Sim.StarX[1], 400 + Sim.StarVX[1] * 0.01);
  // The star's turn sees the central star already a little closer.
  EXPECT_LT(context.rmin, 100);
  EXPECT_EQ(context.imin, 1);
  EXPECT_EQ(context.jmin, 0);
}

struct PairCase {
  const char* name;
  double gap;  // distance along x between stars 1 and 2
  bool merges;
};

class CollisionDistance : public Scene, public ::testing::WithParamInterface<std::tuple<Sweep, PairCase>> {};

TEST_P(CollisionDistance, MergesOnlyBelowTwoUnits) {
  const auto& [sweep, c] = GetParam();
  Star(1, 350, 200);
  Star(2, 350 + c.gap, 200);
  Sim.StarCount = 2;
  Sim.StarCountStart = 2;
  sweep(context);
  EXPECT_EQ(Counts.merges, c.merges ? 1 : 0);
  EXPECT_EQ(Sim.StarCount, c.merges ? 1 : 2);
  EXPECT_LE(context.rmin, std::max(c.gap, 2.0) + 1e-9);  // offered to the record before the merger
  if (c.merges) {
    EXPECT_LT(context.rmin, 2);
  }
  if (!c.merges) {
    EXPECT_LT(Sim.StarVX[2], Sim.StarVX[1]);  // they attract: 2 falls towards 1
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, CollisionDistance,
    ::testing::Combine(::testing::Values(&AdvanceStars, &AdvanceStarsReference),
                       ::testing::Values(PairCase{"exactly2", 2.0, false}, PairCase{"justBelow2", 1.9999999999, true},
                                         PairCase{"one", 1.5, true}, PairCase{"coincident", 0.0, true})),
    [](const auto& test) {
      return std::string(std::get<0>(test.param) == &AdvanceStars ? "Shipping_" : "Reference_") +
             std::get<1>(test.param).name;
    });

class EscapeDistance : public Scene, public ::testing::WithParamInterface<std::tuple<Sweep, bool>> {};

TEST_P(EscapeDistance, ReplacedOnlyBeyondTwiceTheRadiusScale) {
  const auto& [sweep, beyond] = GetParam();
  const double x = 300 + 2 * 147.75;
  // A feather-weight star does not move the central star in its turn, so the
  // distance at the star's own turn is exactly the one set here.
  Star(1, beyond ? std::nextafter(x, 1e9) : x, 200, 0, 0, 1e-300);
  Sim.StarCount = 1;
  Sim.StarCountStart = 1;
  const long long before = platform::memory::PointsPlotted(Form2.window);
  sweep(context);
  EXPECT_EQ(Counts.escapes, beyond ? 1 : 0);
  const double r = std::hypot(Sim.StarX[1] - Sim.StarX[0], Sim.StarY[1] - Sim.StarY[0]);
  if (beyond) {
    EXPECT_GT(r, 5);
    EXPECT_LT(r, 147.75);
    EXPECT_EQ(platform::memory::PointsPlotted(Form2.window) - before, 1);  // only star 0
  } else {
    EXPECT_EQ(platform::memory::PointsPlotted(Form2.window) - before, 1);  // star 1 lies off the display
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, EscapeDistance,
                         ::testing::Combine(::testing::Values(&AdvanceStars, &AdvanceStarsReference),
                                            ::testing::Bool()));

TEST_F(Scene, MergerWithTheCentralStar) {
  Star(0, 300, 200, 1, 0, 1000);
  Star(1, 301, 200, 0, 3, 1);
  Sim.StarCount = 1;
  Sim.StarCountStart = 1;
  MergeStars(1, 0, 1.0);
  EXPECT_EQ(Sim.StarMass[0], 1001);
  EXPECT_EQ(Sim.StarVX[0], 1000.0 / 1001.0);
  EXPECT_EQ(Sim.StarVY[0], 3.0 / 1001.0);
  EXPECT_EQ(Sim.StarX[0], 300);  // the survivor stays where it was
  EXPECT_EQ(Sim.StarCount, 0);
  EXPECT_EQ(Sim.StarMass[1], 0);
  EXPECT_EQ(Text(Form1.Tjprint[1]), " 0");
  EXPECT_EQ(Info(Form1.Tjprint[1]).backColor, 0x000000u);
  EXPECT_EQ(Info(Form1.Tjprint[1]).textColor, 0xFFFFFFu);
  EXPECT_EQ(Text(Form1.Tiprint[1]), " 1");
  EXPECT_EQ(Text(Form1.Trmin[1]), " 1");
  EXPECT_FALSE(platform::IsControlVisible(Form3.Text1[1]));
}

TEST_F(Scene, FreshDoubleStarMovesToTheLowestSingleStar) {
  for (int k = 1; k <= 10; ++k) Star(k, 10.0 * k, 0, k, -k, k <= 2 ? 2 : 1);
  Sim.StarCount = 10;
  Sim.StarCountStart = 10;
  const double x3 = Sim.StarX[3];
  MergeStars(9, 7, 1.9996);
  EXPECT_EQ(Sim.StarMass[3], 2);
  EXPECT_EQ(Sim.StarX[3], 70);  // the survivor's position
  EXPECT_EQ(Sim.StarVX[3], (7.0 + 9.0) / 2.0);
  EXPECT_EQ(Sim.StarMass[7], 1);
  EXPECT_EQ(Sim.StarX[7], x3);
  // Row 1 as written before the exchange, in the colours of 7 and 9.
  EXPECT_EQ(Text(Form1.Tjprint[1]), " 7");
  EXPECT_EQ(Text(Form1.Tiprint[1]), " 9");
  EXPECT_EQ(Info(Form1.Tjprint[1]).backColor, platform::PaletteColor(7));
  EXPECT_EQ(Info(Form1.Tiprint[1]).backColor, platform::PaletteColor(9));
  EXPECT_EQ(Text(Form1.Trmin[1]), " 1.999");  // cut, not rounded
  // The gap at 9 is filled by star 10.
  EXPECT_EQ(Sim.StarX[9], 100);
  EXPECT_EQ(Sim.StarMass[10], 0);
  EXPECT_EQ(Sim.StarCount, 9);
}

TEST_F(Scene, SingleMeetsDoubleMovesNothing) {
  for (int k = 1; k <= 5; ++k) Star(k, 10.0 * k, 0, 0, 0, k == 4 ? 2 : 1);
  Sim.StarCount = 5;
  Sim.StarCountStart = 5;
  MergeStars(4, 2, 1);
  EXPECT_EQ(Sim.StarMass[2], 3);
  EXPECT_EQ(Sim.StarMass[1], 1);
}

TEST_F(Scene, ReplacementsThenRemovals) {
  for (int k = 1; k <= 10; ++k) Star(k, 10.0 * k, 0);
  Sim.StarCount = 10;
  Sim.StarCountStart = 10;
  Sim.StarCountEnd = 12;
  const struct { double starCount, starCountStart; } after[] = {{10, 11}, {10, 12}, {9, 12}, {8, 12}};
  for (const auto& expected : after) {
    MergeStars(2, 1, 1.5);
    EXPECT_EQ(Sim.StarCount, expected.starCount);
    EXPECT_EQ(Sim.StarCountStart, expected.starCountStart);
    EXPECT_EQ(Text(Form1.Timax), platform::NumberToSignedText(expected.starCount));
    EXPECT_EQ(Text(Form1.Tstars), platform::NumberToSignedText(expected.starCountStart));
  }
  EXPECT_EQ(Counts.replacements, 2);
  EXPECT_EQ(Counts.removals, 2);
}

TEST_F(Scene, LastStarAbsorbedIsOnlyZeroed) {
  for (int k = 1; k <= 5; ++k) Star(k, 10.0 * k, 0);
  Sim.StarCount = 5;
  Sim.StarCountStart = 5;
  MergeStars(5, 3, 1.5);
  EXPECT_EQ(Sim.StarMass[5], 0);
  EXPECT_EQ(Sim.StarX[5], 50);
  EXPECT_EQ(Sim.StarCount, 4);
  EXPECT_FALSE(platform::IsControlVisible(Form3.Text1[5]));
  EXPECT_FALSE(platform::IsControlVisible(Form3.Label1[5]));
}

TEST_F(Scene, FractionalStarCountRemovesItsIntegerPart) {
  for (int k = 1; k <= 31; ++k) Star(k, 10.0 * k, 0);
  Sim.StarCount = 31.5;
  Sim.StarCountStart = 31.5;
  MergeStars(3, 2, 1.5);  // 31 fills slot 3; no row 32 exists to hide
  EXPECT_EQ(Sim.StarX[3], 310);
  EXPECT_EQ(Sim.StarMass[31], 0);
  EXPECT_FALSE(platform::IsControlVisible(Form3.Text1[31]));
  MergeStars(4, 2, 1.5);  // 30.5: slot 30, never the emptied slot 31
  EXPECT_EQ(Sim.StarMass[4], 1);
  EXPECT_EQ(Sim.StarX[4], 300);
  EXPECT_EQ(Sim.StarCount, 29.5);
}

struct MergeCase {
  double mi, vxi, vyi, mj, vxj, vyj;
};

TEST_F(Scene, EveryMergerConservesMassAndMomentum) {
  const MergeCase cases[] = {
      {1, 1, 2, 1, -3, 0.5},
      {2, 0.1, 0, 1, 7, -7},
      {1000, 0, 0, 1, 5, 5},
      {0.25, 1e3, -1e3, 0.75, -2, 1e-9},
  };
  for (const MergeCase& c : cases) {
    ProgramTest::SetUp();  // NOLINT(bugprone-parent-virtual-call): a fresh program for each case
    Sim.MassCorrection = 1;
    Sim.StarCountEnd = 1;
    Star(0, 300, 200, 0, 0, 1000);
    Star(1, 10, 10, c.vxi, c.vyi, c.mi);
    Star(2, 11, 10, c.vxj, c.vyj, c.mj);
    Star(3, 50, 50, 9, 9, 1);
    Sim.StarCount = 3;
    Sim.StarCountStart = 3;
    auto totals = [] {
      double m = 0, px = 0, py = 0;
      for (int k = 0; k <= Sim.StarCount; ++k) {
        const auto sk = static_cast<std::size_t>(k);
        m += Sim.StarMass[sk];
        px += Sim.StarMass[sk] * Sim.StarVX[sk];
        py += Sim.StarMass[sk] * Sim.StarVY[sk];
      }
      return std::array<double, 3>{m, px, py};
    };
    const auto before = totals();
    MergeStars(2, 1, 1);
    const auto after = totals();
    for (std::size_t q = 0; q < 3; ++q) EXPECT_NEAR(after[q], before[q], 1e-12 * (1 + std::fabs(before[q]))) << q;
  }
}

TEST_F(Scene, ClosestApproachShowsTheSmallerIndexFirst) {
  context.imin = 9;
  context.jmin = 4;
  context.rmin = 12.34567;
  ShowClosestApproach(context);
  EXPECT_EQ(context.imin, 4);
  EXPECT_EQ(context.jmin, 9);
  EXPECT_EQ(Text(Form1.Tiprint[0]), " 4");
  EXPECT_EQ(Text(Form1.Tjprint[0]), " 9");
  EXPECT_EQ(Text(Form1.Trmin[0]), " 12.345");
  EXPECT_EQ(Info(Form1.Tjprint[0]).backColor, platform::PaletteColor(9));
  EXPECT_EQ(Info(Form1.Tjprint[0]).textColor, 0xFFFFFFu);
}

struct ColourCase {
  int star;
  int phase;
  int colour;
};

TEST_F(Scene, PlotColoursAndPosition) {
  const ColourCase cases[] = {
      {0, 450, 0},   {1, 401, 1},   {16, 450, 1},   {17, 400, 2},   {17, 401, 14}, {30, 400, 0},
      {30, 401, 13}, {29, 500, 14}, {225, 450, 15}, {240, 450, 14}, {15, 0, 0},
  };
  for (const ColourCase& c : cases) {
    if (c.star != 0) Star(c.star, 300 + 10, 200 + 20, 0, 0, 1);
    context.phase = c.phase;
    Sim.Limit = 1;
    platform::ClearSurface(Form2.window);
    PlotStar(c.star, context);
    // Centred on star 0 with y turned over: 10 right of and 20 above the centre.
    const int x = c.star == 0 ? 156 : 166;
    const int y = c.star == 0 ? 139 : 119;
    EXPECT_EQ(platform::memory::Pixel(Form2.window, x, y), platform::PaletteColor(c.colour))
        << "star " << c.star << " phase " << c.phase;
  }
}

TEST_F(Scene, LimitFiltersByMassCount) {
  Star(1, 310, 200, 0, 0, 1);
  Star(2, 320, 200, 0, 0, 2);
  Sim.Limit = 2;
  for (int k = 0; k <= 2; ++k) PlotStar(k, context);
  EXPECT_EQ(platform::memory::PointsPlotted(Form2.window), 2);  // star 0 and the double star
  EXPECT_EQ(platform::memory::Pixel(Form2.window, 166, 139), platform::kDisplayBackground);
}

TEST_F(Scene, FarAndNonFinitePointsAreDropped) {
  for (const double x : {1e300, -1e300, 1e8, std::nan(""), HUGE_VAL}) {
    Star(1, x, 200);
    PlotStar(1, context);
  }
  EXPECT_EQ(platform::memory::PointsPlotted(Form2.window), 0);
}

struct RowCase {
  double starCountStart;
  int lastShown;  // rows 1..lastShown shown, the rest hidden
};

TEST_F(Scene, PlacementShowsRowsUpToTheStartCount) {
  const RowCase cases[] = {{10, 10}, {7.5, 7}, {0, 0}, {-3, 0}, {31, 31}, {5000, 31}};
  for (const RowCase& c : cases) {
    Sim.StarCountStart = c.starCountStart;
    for (int k = 1; k <= 40; ++k) PlaceStar(k);
    for (int k = 1; k < TableRows; ++k) {
      const auto sk = static_cast<std::size_t>(k);
      EXPECT_EQ(platform::IsControlVisible(Form3.Text1[sk]), k <= c.lastShown) << c.starCountStart << " row " << k;
      EXPECT_EQ(platform::IsControlVisible(Form3.Label1[sk]), k <= c.lastShown);
    }
    EXPECT_TRUE(platform::IsControlVisible(Form3.Text1[0]));
  }
}

TEST_F(Scene, PlacementPutsStarsOnOrbits) {
  const struct { double ecc; } cases[] = {{0}, {0.9}, {-2}, {-1e300}};
  for (const auto& c : cases) {
    Sim.Eccentricity = c.ecc;
    for (int k = 1; k <= 200; ++k) {
      PlaceStar(k);
      const auto sk = static_cast<std::size_t>(k);
      const double dx = Sim.StarX[sk] - 300, dy = Sim.StarY[sk] - 200;
      const double r = std::sqrt(dx * dx + dy * dy);
      ASSERT_GT(r, 5);
      ASSERT_LT(r, 147.75);
      ASSERT_TRUE(std::isfinite(Sim.StarVX[sk]) && std::isfinite(Sim.StarVY[sk]));
      // Perpendicular to the offset, a quarter turn anticlockwise (or the
      // reverse where the speed factor turns negative).
      EXPECT_NEAR(dx * Sim.StarVX[sk] + dy * Sim.StarVY[sk], 0, 1e-9);
      const double v = std::hypot(Sim.StarVX[sk], Sim.StarVY[sk]);
      const double circular = std::sqrt(1000 / r);
      if (c.ecc == 0) {
        EXPECT_LE(v, circular);
        EXPECT_GE(v, circular * 0.9994);
        EXPECT_GT(dx * Sim.StarVY[sk] - dy * Sim.StarVX[sk], 0);
      }
    }
  }
}

TEST_F(Scene, PlacementWithoutRoomLeavesTheStar) {
  Sim.OrbitRadiusMax = 5.0f;
  Star(1, 1, 2, 3, 4);
  PlaceStar(1);
  EXPECT_EQ(Sim.StarX[1], 1);
  EXPECT_EQ(Sim.StarVY[1], 4);
}

// Star ids follow the stars through every move a merger makes, and each
// merger, replacement, removal and escape is told once with the star it
// names. Stars 1 to `count` stand 10 apart on a line, the first `doubles` of
// them double stars.
struct IdCase {
  const char* name;
  int count, doubles, end;
  int i, j;                       // the pair that merges (0, 0: star 1 escapes instead)
  std::vector<std::int64_t> ids;  // slots 0 to `count` afterwards
  std::vector<ids::StarEvent> events;
};

TEST_F(Scene, StarIdsFollowTheStarsThroughMergersAndEscapes) {
  using ids::EventKind;
  constexpr std::int64_t none = ids::kNoStar;
  const IdCase cases[] = {
      // 7 and 9 merge: the double star moves down into slot 3 (the single
      // star of slot 3 into slot 7), and star 10 fills slot 9.
      {"double_moves_down",
       10,
       2,
       1,
       9,
       7,
       {0, 1, 2, 7, 4, 5, 6, 3, 8, 10, none},
       {{0, EventKind::Merge, 7, 9, 70, 0, 2}, {0, EventKind::Remove, 10, 9, 100, 0, 1}}},
      // While stars are still to start, a new star (a new id) takes the slot.
      {"replaced", 10, 0, 12, 2, 1, {0, 1, 11, 3, 4, 5, 6, 7, 8, 9, 10}, {{0, EventKind::Merge, 1, 2, 10, 0, 2}}},
      // The last live star absorbed: its slot closes, nothing moves into it;
      // the double star moved down into slot 1 first.
      {"last_star_absorbed",
       5,
       0,
       1,
       5,
       3,
       {0, 3, 2, 1, 4, none},
       {{0, EventKind::Merge, 3, 5, 30, 0, 2}, {0, EventKind::Remove, none, 5, 50, 0, 0}}},
      // The central star keeps its id, as its slot.
      {"into_the_central_star",
       2,
       0,
       1,
       1,
       0,
       {0, 2, none},
       {{0, EventKind::Merge, 0, 1, 300, 200, 1001}, {0, EventKind::Remove, 2, 1, 20, 0, 1}}},
      // Put back after straying, a star keeps its id.
      {"escape", 1, 0, 1, 0, 0, {0, 1}, {{0, EventKind::Escape, 1, none, 0, 0, 1}}},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int k = 1; k <= c.count; ++k) Star(k, 10.0 * k, 0, 0, 0, k <= c.doubles ? 2 : 1);
    Sim.StarCount = c.count;
    Sim.StarCountStart = c.count;
    Sim.StarCountEnd = static_cast<std::int16_t>(c.end);
    ids::NumberBySlot();
    ids::KeepEvents(true);
    if (c.i == 0) {
      Star(1, 300 + 400, 200);  // beyond twice the radius scale
      AdvanceStarsReference(context);
    } else {
      MergeStars(c.i, c.j, 1.5);
    }
    ids::StampPass(7);
    const std::vector<ids::StarEvent> events = ids::TakeEvents();
    ids::KeepEvents(false);
    const ids::StarIds& now = ids::Current();
    EXPECT_EQ(std::vector<std::int64_t>(now.ids.begin(), now.ids.begin() + c.count + 1), c.ids);
    EXPECT_EQ(now.ids[static_cast<std::size_t>(c.count) + 1], none);
    EXPECT_EQ(now.next, c.end > c.count ? c.count + 2 : c.count + 1);
    // A replacement's place is drawn: it is where the new star stands.
    std::vector<ids::StarEvent> expected = c.events;
    if (c.end > c.count) expected.push_back({0, EventKind::Replace, c.count + 1, 2, Sim.StarX[2], Sim.StarY[2], 1});
    if (c.i == 0) {
      expected[0].x = Sim.StarX[1];
      expected[0].y = Sim.StarY[1];
    }
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t e = 0; e < events.size(); ++e) {
      SCOPED_TRACE(e);
      EXPECT_EQ(events[e].pass, 7);
      EXPECT_EQ(ids::KindName(events[e].kind), std::string(ids::KindName(expected[e].kind)));
      EXPECT_EQ(events[e].id, expected[e].id);
      EXPECT_EQ(events[e].other, expected[e].other);
      EXPECT_EQ(events[e].x, expected[e].x);
      EXPECT_EQ(events[e].y, expected[e].y);
      EXPECT_EQ(events[e].mass, expected[e].mass);
    }
  }
}

}  // namespace
}  // namespace starsim::testing
