// The built-in lessons: each one read, started and run for 10,000 passes as
// the runner runs it, showing the one thing its description promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "formats/setup.h"
#include "program_fixture.h"
#include "tools/pass_driver.h"

namespace starsim::testing {
namespace {

using formats::FindLesson;

constexpr long long kPasses = 10000;
constexpr double kTurn = 6.283185307179586;

// A lesson run from a fresh program, `afterPass` looking at every pass.
class Lesson : public ProgramTest {
 protected:
  static void RunLesson(const char* name, long long passes, const std::function<void(long long)>& afterPass) {
    drive::SetupPasses(FindLesson(name), passes, afterPass);
    EXPECT_EQ(LastRun.passCount, passes);
  }
};

struct Vec {
  double x, y;
};
Vec Offset(int i, int j) {
  const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
  return {Sim.StarX[a] - Sim.StarX[b], Sim.StarY[a] - Sim.StarY[b]};
}
Vec Motion(int i, int j) {
  const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
  return {Sim.StarVX[a] - Sim.StarVX[b], Sim.StarVY[a] - Sim.StarVY[b]};
}
double Distance(int i, int j) {
  const Vec d = Offset(i, j);
  return std::hypot(d.x, d.y);
}
// The energy of i's motion around j, as if the two were alone.
double PairEnergy(int i, int j) {
  const Vec v = Motion(i, j);
  return 0.5 * (v.x * v.x + v.y * v.y) -
         (Sim.StarMass[static_cast<std::size_t>(i)] + Sim.StarMass[static_cast<std::size_t>(j)]) / Distance(i, j);
}

// The angle i has turned through around a centre since it was first asked.
class Turning {
 public:
  void Look(double x, double y) {
    const double angle = std::atan2(y, x);
    if (started_) {
      double step = angle - last_;
      if (step > kTurn / 2) step -= kTurn;
      if (step < -kTurn / 2) step += kTurn;
      total_ += step;
    }
    started_ = true;
    last_ = angle;
  }
  double Turns() const { return total_ / kTurn; }

 private:
  bool started_ = false;
  double last_ = 0, total_ = 0;
};

// Every lesson: a setup a run can start from, listed, named, described, and
// every star of it drawn on the display from the first pass on.
TEST(Lessons, EachIsListedDescribedAndDrawnWhole) {
  std::set<std::string> names;
  for (const formats::LessonEntry& entry : formats::Lessons()) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_TRUE(names.insert(std::string(entry.name)).second) << "named twice";
    const formats::Setup lesson = FindLesson(entry.name);
    EXPECT_EQ(lesson.name, entry.name);
    EXPECT_EQ(lesson.title, entry.title);
    EXPECT_FALSE(lesson.title.empty());
    EXPECT_GE(std::count(lesson.description.begin(), lesson.description.end(), '.'), 2);
    EXPECT_EQ(lesson.width, 312);
    EXPECT_EQ(lesson.height, 279);
    const StarRow& centre = lesson.stars[0];
    for (std::size_t k = 0; k < lesson.stars.size(); ++k) {
      const StarRow& s = lesson.stars[k];
      EXPECT_GE(platform::RoundToInt32(s.mass * std::max(lesson.mcor, 1.0)), platform::RoundToInt16(lesson.limit))
          << "star " << k << " is not drawn";
      EXPECT_LT(std::fabs(s.x - centre.x), lesson.width / 2.0) << "star " << k << " starts off the display";
      EXPECT_LT(std::fabs(s.y - centre.y), lesson.height / 2.0) << "star " << k << " starts off the display";
    }
  }
  EXPECT_GE(names.size(), 8u);
  EXPECT_THROW(FindLesson("Kepler"), formats::Error);
}

// The inner planet keeps its circle; the outer one sweeps equal areas in
// equal times (its r x v stays the same) between 60 and 140, and takes
// (100 / 40)^1.5, almost four times, as long to go round.
TEST_F(Lesson, KeplerEqualAreasAndTheLongerYear) {
  double innerLeast = 1e9, innerMost = 0, outerLeast = 1e9, outerMost = 0, areaLeast = 1e9, areaMost = 0;
  Turning inner, outer;
  long long innerYear = 0, outerYear = 0;
  RunLesson("kepler", kPasses, [&](long long pass) {
    const double r1 = Distance(1, 0), r2 = Distance(2, 0);
    innerLeast = std::min(innerLeast, r1);
    innerMost = std::max(innerMost, r1);
    outerLeast = std::min(outerLeast, r2);
    outerMost = std::max(outerMost, r2);
    const Vec d = Offset(2, 0), v = Motion(2, 0);
    const double area = d.x * v.y - d.y * v.x;
    areaLeast = std::min(areaLeast, area);
    areaMost = std::max(areaMost, area);
    inner.Look(Offset(1, 0).x, Offset(1, 0).y);
    outer.Look(d.x, d.y);
    if (innerYear == 0 && inner.Turns() >= 1) innerYear = pass;
    if (outerYear == 0 && outer.Turns() >= 1) outerYear = pass;
  });
  EXPECT_GT(innerLeast, 39.5);
  EXPECT_LT(innerMost, 40.5);
  EXPECT_NEAR(outerLeast, 60, 1.5);
  EXPECT_NEAR(outerMost, 140, 2);
  EXPECT_LT((areaMost - areaLeast) / areaMost, 0.005) << "the outer planet's areal speed changed";
  ASSERT_GT(innerYear, 0);
  ASSERT_GT(outerYear, 0);
  EXPECT_NEAR(static_cast<double>(outerYear) / static_cast<double>(innerYear), std::pow(100.0 / 40.0, 1.5), 0.1);
  EXPECT_EQ(Counts.merges, 0);
}

// The moon stays bound to its planet, close to it, going round it about
// fifteen times a year.
TEST_F(Lesson, MoonStaysWithItsPlanet) {
  double farthest = 0, mostEnergy = -1e9;
  Turning around;
  RunLesson("moon", kPasses, [&](long long) {
    farthest = std::max(farthest, Distance(2, 1));
    mostEnergy = std::max(mostEnergy, PairEnergy(2, 1));
    around.Look(Offset(2, 1).x, Offset(2, 1).y);
  });
  EXPECT_LT(farthest, 12.0);
  EXPECT_LT(mostEnergy, 0.0) << "the moon came loose";
  EXPECT_GT(around.Turns(), 20.0);  // 1.5 of the planet's years
  EXPECT_EQ(Counts.merges, 0);
}

// The planet goes round the pair as round one star: its distance from the
// pair's centre of mass stays near 115, and it goes once round; the pair
// stays a pair.
TEST_F(Lesson, BinaryPlanetGoesRoundBoth) {
  double least = 1e9, most = 0, closestPair = 1e9;
  Turning round;
  RunLesson("binary", kPasses, [&](long long) {
    const double m0 = Sim.StarMass[0], m1 = Sim.StarMass[1];
    const double cx = (m0 * Sim.StarX[0] + m1 * Sim.StarX[1]) / (m0 + m1);
    const double cy = (m0 * Sim.StarY[0] + m1 * Sim.StarY[1]) / (m0 + m1);
    const double r = std::hypot(Sim.StarX[2] - cx, Sim.StarY[2] - cy);
    least = std::min(least, r);
    most = std::max(most, r);
    closestPair = std::min(closestPair, Distance(1, 0));
    round.Look(Sim.StarX[2] - cx, Sim.StarY[2] - cy);
  });
  EXPECT_GT(least, 105.0);
  EXPECT_LT(most, 125.0);
  EXPECT_GT(round.Turns(), 0.95);
  EXPECT_GT(closestPair, 20.0);
  EXPECT_EQ(Counts.merges, 0);
}

// The three stay apart and bound to one another, along the same path.
TEST_F(Lesson, FigureEightStaysTogether) {
  double closest = 1e9, farthest = 0, mostEnergy = -1e300;
  RunLesson("figure-eight", kPasses, [&](long long) {
    double energy = 0;
    for (int i = 0; i < 3; ++i) {
      const auto si = static_cast<std::size_t>(i);
      energy += 0.5 * Sim.StarMass[si] * (Sim.StarVX[si] * Sim.StarVX[si] + Sim.StarVY[si] * Sim.StarVY[si]);
      for (int j = i + 1; j < 3; ++j) {
        const double r = Distance(i, j);
        closest = std::min(closest, r);
        farthest = std::max(farthest, r);
        energy -= Sim.StarMass[si] * Sim.StarMass[static_cast<std::size_t>(j)] / r;
      }
    }
    mostEnergy = std::max(mostEnergy, energy);
  });
  EXPECT_GT(closest, 30.0);
  EXPECT_LT(farthest, 150.0);
  EXPECT_LT(mostEnergy, 0.0) << "the three are no longer bound";
  EXPECT_EQ(Counts.merges + Counts.escapes, 0);
}

// The small star is bound to the star until it passes the planet, unbound
// after (far from the planet, where that counts), and leaves: the escape
// rule puts it back once. It never touches the planet.
TEST_F(Lesson, SlingshotFlingsTheSmallStarOut) {
  double startEnergy = 0, closestToPlanet = 1e9, unboundAt = 0;
  RunLesson("slingshot", kPasses, [&](long long pass) {
    if (pass == 1) startEnergy = PairEnergy(2, 0);
    if (Counts.escapes > 0) return;
    closestToPlanet = std::min(closestToPlanet, Distance(2, 1));
    if (unboundAt == 0 && Distance(2, 1) > 40 && PairEnergy(2, 0) > 0) unboundAt = Distance(2, 0);
  });
  EXPECT_LT(startEnergy, 0.0);
  EXPECT_GT(unboundAt, 0.0) << "the small star was never flung out";
  EXPECT_GT(closestToPlanet, 5.0);
  EXPECT_LT(closestToPlanet, 20.0);
  EXPECT_EQ(Counts.escapes, 1);
  EXPECT_EQ(Counts.merges, 0);
}

// Below the escape speed a star comes back; above it, it leaves for good
// (and is put back once by the escape rule).
TEST_F(Lesson, EscapeSpeedDecides) {
  double farthest = 0, closestAfter = 1e9, fasterEnergy = 0;
  RunLesson("escape", kPasses, [&](long long pass) {
    if (pass == 1) fasterEnergy = PairEnergy(2, 0);
    const double r = Distance(1, 0);
    farthest = std::max(farthest, r);
    if (farthest > 130) closestAfter = std::min(closestAfter, r);
    EXPECT_LT(PairEnergy(1, 0), 0.0) << "pass " << pass;
  });
  EXPECT_GT(fasterEnergy, 0.0);
  EXPECT_NEAR(farthest, 139, 2);
  EXPECT_LT(closestAfter, 45.0) << "the slower star did not come back";
  EXPECT_EQ(Counts.escapes, 1);
}

// The disc turning with the pass is stirred and loses most of its stars to
// collisions; the one turning against it keeps them all.
TEST_F(Lesson, DiscsTheOneTurningWithThePassIsStirred) {
  const formats::Setup lesson = FindLesson("discs");
  const auto around = [](int centre) {
    int count = 0;
    for (int k = 2; k <= static_cast<int>(Sim.StarCount); ++k) count += Distance(k, centre) < 35 ? 1 : 0;
    return count;
  };
  int startA = 0, startB = 0;
  RunLesson("discs", kPasses, [&](long long pass) {
    if (pass == 1) {
      startA = around(0);
      startB = around(1);
    }
  });
  EXPECT_EQ(startA + startB, static_cast<int>(lesson.stars.size()) - 2);
  EXPECT_EQ(startA, startB);
  EXPECT_GE(around(1), startB * 9 / 10) << "the disc turning against the pass was torn";
  EXPECT_LE(around(0), startA * 3 / 10) << "the disc turning with the pass kept its stars";
  EXPECT_GT(Counts.merges, startA / 2);
  EXPECT_EQ(Sim.StarMass[1], Sim.StarMass[0]) << "a heavy star swallowed a disc star";
}

// The cold disc's own pull gathers it: in its first 2,000 passes it merges
// several times as often as the same disc of nearly weightless stars, whose
// mergers only collisions make; after 10,000 passes few clumps are left.
// Under the sanitizers and emulation (STARSIM_LESSON_PASSES) the lesson
// runs the first 2,000 passes only: a 1000-star pass costs too much there.
TEST_F(Lesson, ColdDiscGathersIntoClumps) {
  const char* limited = std::getenv("STARSIM_LESSON_PASSES");
  const long long passes = limited != nullptr ? std::atoll(limited) : kPasses;
  constexpr long long kCompared = 2000;
  long long mergesThen = 0;
  RunLesson("cold-disc", passes, [&](long long pass) {
    if (pass == kCompared) mergesThen = Counts.merges;
  });
  const double heaviest = *std::max_element(Sim.StarMass.begin() + 1, Sim.StarMass.end());
  if (passes >= kPasses) {
    EXPECT_LT(Sim.StarCount, 100);
    EXPECT_GE(heaviest, 50);
  }

  formats::Setup weightless = FindLesson("cold-disc");
  weightless.mcor = 1e6;
  for (std::size_t k = 1; k < weightless.stars.size(); ++k) weightless.stars[k].mass = 1e-6;
  SetUp();
  drive::SetupPasses(weightless, kCompared);
  EXPECT_GT(mergesThen, 3 * Counts.merges) << mergesThen << " mergers, weightless " << Counts.merges;
}

}  // namespace
}  // namespace starsim::testing
