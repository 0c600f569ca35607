// The run driver: run-start corrections, the pass loop, stop and restart.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace starsim::testing {
namespace {

using platform::memory::Click;
using platform::memory::Info;

// Each case holds the texts typed into Tstars, Tiend, Tecc, Tmcor and Tlimit, then the Sim values
// expected once the run has started, then the texts expected back in Tstars, Timax, Tiend and
// Tmcor.
struct StartCase {
  const char* stars;
  const char* end;
  const char* ecc;
  const char* mcor;
  const char* limit;
  double starCount, starCountStart;
  int starCountEnd;
  double eccentricity, massCorrection;
  int limitValue;
  const char* tstars;
  const char* timax;
  const char* tiend;
  const char* tmcor;
};

// GoogleTest picks up this overload to name a failing parameter, so a failure shows only the five
// typed texts and not the expected values.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << "Tstars \"" << c.stars << "\" Tiend \"" << c.end << "\" Tecc \"" << c.ecc << "\" Tmcor \"" << c.mcor
      << "\" Tlimit \"" << c.limit << '"';
}

class RunStart : public ProgramTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RunStart, CorrectsTheParameters) {
  const StartCase& c = GetParam();
  Type(Form1.Tstars, c.stars);
  Type(Form1.Tiend, c.end);
  Type(Form1.Tecc, c.ecc);
  Type(Form1.Tmcor, c.mcor);
  Type(Form1.Tlimit, c.limit);
  // Stop during run start: exactly one pass is made.
  Run(0, [](long long n) {
    if (n == 1) Click(Form1.CommandEnd);
  });
  EXPECT_EQ(LastRun.passCount, 1);
  // Mergers in that pass may replace or remove stars; undo them for the check.
  EXPECT_EQ(Sim.StarCount + static_cast<double>(Counts.removals), c.starCount);
  EXPECT_EQ(Sim.StarCountStart - static_cast<double>(Counts.replacements), c.starCountStart);
  EXPECT_EQ(Sim.StarCountEnd, c.starCountEnd);
  EXPECT_EQ(Sim.Eccentricity, c.eccentricity);
  EXPECT_EQ(Sim.MassCorrection, c.massCorrection);
  EXPECT_EQ(Sim.Limit, c.limitValue);
  // The Tstars and Timax texts are checked only when the pass merged nothing; with mergers the
  // star counts were adjusted above, so these texts are not compared.
  if (Counts.merges == 0) {
    EXPECT_EQ(Text(Form1.Tstars), c.tstars);
    EXPECT_EQ(Text(Form1.Timax), c.timax);
  }
  EXPECT_EQ(Text(Form1.Tiend), c.tiend);
  EXPECT_EQ(Text(Form1.Tmcor), c.tmcor);
  // Every case expects the same maximum orbit radius, so none of the typed fields change it.
  EXPECT_EQ(Sim.OrbitRadiusMax, 147.75f);
  // The bound is inclusive: slots 0 through MaxStars must all hold finite values, even after the
  // extreme texts.
  for (int k = 0; k <= MaxStars; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    ASSERT_TRUE(std::isfinite(Sim.StarX[sk]) && std::isfinite(Sim.StarY[sk]) && std::isfinite(Sim.StarVX[sk]) &&
                std::isfinite(Sim.StarVY[sk]) && std::isfinite(Sim.StarMass[sk]))
        << "slot " << k;
  }
}

// Worked cases: "1500" stars start 1500 but Timax shows " 1000"; halves go to the even integer, so
// Tiend "2.5" gives 2 and Tlimit "3.5" gives 4; Tecc "0.95" is held at 0.9; Tiend "40000" clamps
// to 32767 and "-40000" falls back to 1; an empty Tmcor becomes 1 and shows " 1".
INSTANTIATE_TEST_SUITE_P(
    Fields, RunStart,
    ::testing::Values(StartCase{"10", "1", "0", "1", "1", 10, 10, 1, 0, 1, 1, " 10", " 10", " 1", "1"},
                      StartCase{"0", "0", "0", "1", "0", 10, 0, 1, 0, 1, 0, " 0", " 10", " 1", "1"},
                      StartCase{"", "", "", "", "", 10, 0, 1, 0, 1, 0, " 0", " 10", " 1", " 1"},
                      StartCase{"abc", "-4", "0.95", "0.25", "2.5", 10, 0, 1, 0.9, 1, 2, " 0", " 10", " 1", " 1"},
                      StartCase{"1500", "2.5", "-2", "3", "3.5", 1000, 1500, 2, -2, 3, 4, " 1500", " 1000", " 2", "3"},
                      StartCase{"5000", "3.5", "0", "1", "1", 1000, 5000, 4, 0, 1, 1, " 5000", " 1000", " 4", "1"},
                      StartCase{"-3", "40000", "0", "1", "-7", -3, -3, 32767, 0, 1, -7, "-3", "-3", " 32767", "1"},
                      StartCase{"7.5", "-40000", "0", "1", "1e308", 7.5, 7.5, 1, 0, 1, 32767, " 7.5", " 7.5", " 1",
                                "1"},
                      // Extreme texts: huge counts clamp, a huge negative eccentricity is
                      // held where launch speeds stay finite, a huge mass correction
                      // leaves tiny but positive masses.
                      StartCase{"1e308", "1e308", "-1e308", "1e308", "-1e308", 1000, 1e308, 32767, -1e300, 1e308,
                                -32768, " 1e+308", " 1000", " 32767", "1e308"},
                      StartCase{"1e-320", "1e-320", "1e-320", "1e-320", "1e-320", 1e-320, 1e-320, 1, 1e-320, 1, 0,
                                " 9.99988867182683e-321", " 9.99988867182683e-321", " 1", " 1"},
                      StartCase{"-1e308", "0", "1e999", "1e999", "0", -1e308, -1e308, 1, 0.9,
                                std::numeric_limits<double>::max(), 0, "-1e+308", "-1e+308", " 1", "1e999"}),
    [](const auto& test) { return "case" + std::to_string(test.index); });

// The collision row is spoiled first: Trmin[1] gets a back colour and Tiprint[1] junk text. At the
// first yield the whole row must read "1", and Tiprint[1] and Tjprint[1] must carry Trmin[1]'s
// colour.
TEST_F(ProgramTest, RightAfterSimulateTheCollisionRowIsReset) {
  platform::SetFieldBackColor(Form1.Trmin[1], 0x123456);
  Type(Form1.Tiprint[1], "x");
  Run(1, [](long long n) {
    if (n != 1) return;
    EXPECT_EQ(Text(Form1.CommandEnd), "Stop");
    for (const platform::Field f : {Form1.Tiprint[1], Form1.Tjprint[1], Form1.Trmin[1]}) EXPECT_EQ(Text(f), "1");
    EXPECT_EQ(Info(Form1.Tiprint[1]).backColor, 0x123456u);
    EXPECT_EQ(Info(Form1.Tjprint[1]).backColor, 0x123456u);
    EXPECT_TRUE(platform::IsWindowVisible(Form2.window));
    EXPECT_TRUE(platform::IsWindowVisible(Form3.window));
  });
}

TEST_F(ProgramTest, StopEndsTheRunAfterItsPass) {
  Type(Form1.Tstars, "50");
  long long turnsPlotted = 0;
  Run(0, [&](long long n) {
    // Yield n ends pass n - 2, so yield 5 ends pass 3 and the run stops with three passes.
    if (n == 2 + 3) {
      turnsPlotted = platform::memory::PointsPlotted(Form2.window);
      Click(Form1.CommandEnd);
      Click(Form1.CommandEnd);  // twice before the run reacts: it stops once
    }
  });
  EXPECT_EQ(LastRun.passCount, 3);
  EXPECT_EQ(Text(Form1.CommandEnd), "End");
  EXPECT_EQ(Sim.StopRequested, 0);
  EXPECT_FALSE(platform::TerminateRequested());
  EXPECT_FALSE(RunInProgress());
  // With 50 stars the three passes must have plotted more than 40 points each on average.
  EXPECT_GT(turnsPlotted, 3 * 40);
}

// The clock stands still within a second and jumps when told to.
float g_clock = 0;
// Installed through SetClockForTesting so that each test decides when a new second begins.
float TestClock() { return g_clock; }

TEST_F(ProgramTest, ReportsOncePerSecond) {
  platform::SetClockForTesting(TestClock);
  // Traced: passes 1 and 2 run at 86399.2 and 86399.9, still inside the starting second, so Tcycle
  // stays "1"; pass 3 at 0.3 wraps past midnight and writes " 3"; pass 4 at 0.6 writes nothing;
  // pass 5 at 1.1 writes " 5".
  g_clock = 86399.5f;  // the report also comes when midnight wraps to 0
  const float clockAtPass[] = {86399.2f, 86399.9f, 0.3f, 0.6f, 1.1f};
  const char* tcycleAfterPass[] = {"1", "1", " 3", " 3", " 5"};
  Run(5, [&](long long n) {
    const long long pass = n - 2;  // this yield ends `pass`; set the clock for the next head
    if (pass >= 1 && pass <= 5) {
      EXPECT_EQ(Text(Form1.Tcycle), tcycleAfterPass[pass - 1]) << pass;
    }
    // The clock is set at the end of a pass, so the next pass reads the new time when it begins.
    if (pass >= 0 && pass < 5) g_clock = clockAtPass[pass];
    // After pass 2 there has been no report yet, so row 0 still holds its start text.
    if (pass == 2) {
      EXPECT_EQ(Text(Form1.Tiprint[0]), "1");  // row 0 not yet written
    }
    // Pass 3 is the first to see a new second, and its report rewrites row 0.
    if (pass == 3) {
      EXPECT_NE(Text(Form1.Trmin[0]), "1");
    }
  });
}

// The clock never moves from 100.25, so all 20 passes fall inside one second and every report
// field keeps its start text.
TEST_F(ProgramTest, RunStoppedBeforeTheFirstNewSecondWritesNoReport) {
  platform::SetClockForTesting(TestClock);
  g_clock = 100.25f;
  Run(20);
  EXPECT_EQ(Text(Form1.Tcycle), "1");
  EXPECT_EQ(Text(Form1.Tiprint[0]), "1");
  EXPECT_EQ(Text(Form1.Trmin[0]), "1");
}

TEST_F(ProgramTest, SimulateDuringARunRestartsFromTheFields) {
  Run(0, [](long long n) {
    // Yield 4 ends pass 2 of the first run; the second Simulate is taken up from there, and yield
    // 9 covers the fresh run's two start yields and its three passes.
    if (n == 2 + 2) {
      Type(Form1.Tstars, "20");
      Click(Form1.CommandSimulate);  // after pass 2: a fresh run follows
    }
    if (n == 4 + 2 + 3) Click(Form1.CommandEnd);
  });
  // The surface is cleared once per run start, so two clears mean the restart built a whole new
  // run rather than carrying on the old one.
  EXPECT_EQ(platform::memory::SurfaceClears(Form2.window), 2);  // one per run start
  EXPECT_EQ(LastRun.passCount, 3);                              // the fresh run's count
  EXPECT_EQ(Sim.StarCount + static_cast<double>(Counts.removals), 20);
  EXPECT_EQ(Text(Form1.CommandEnd), "End");
  EXPECT_FALSE(RunInProgress());
}

TEST_F(ProgramTest, StopAfterSimulateDuringARunStops) {
  Run(0, [](long long n) {
    // Both clicks land in the same yield; the End that comes after the Simulate wins, so the run
    // stops at two passes and no fresh run begins.
    if (n == 4) {
      Click(Form1.CommandSimulate);
      Click(Form1.CommandEnd);
    }
  });
  EXPECT_EQ(LastRun.passCount, 2);
  EXPECT_FALSE(RunInProgress());
}

struct CloseCase {
  const char* name;
  int windowIndex;  // 1 control, 2 display, 3 table
  bool ends;
};

class ClosingWindows : public ProgramTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingWindows, DuringARun) {
  const CloseCase& c = GetParam();
  // Maps the case index to a window: 1 gives the control window, 2 the display and 3 the table.
  const platform::Window window = c.windowIndex == 1 ? Form1.window : c.windowIndex == 2 ? Form2.window : Form3.window;
  Run(6, [&](long long n) {
    // Closing after pass 2 ends the program only for the control window; the display and table
    // only hide while the run goes on to all six passes.
    if (n == 2 + 2) {
      platform::memory::Close(window);
      EXPECT_FALSE(platform::IsWindowVisible(window));
    }
  });
  EXPECT_EQ(platform::TerminateRequested(), c.ends);
  EXPECT_EQ(LastRun.passCount, c.ends ? 2 : 6);
  EXPECT_FALSE(RunInProgress());
  if (!c.ends) {
    // Back at the next run start.
    Run(1);
    EXPECT_TRUE(platform::IsWindowVisible(window));
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, ClosingWindows,
                         ::testing::Values(CloseCase{"control", 1, true}, CloseCase{"display", 2, false},
                                           CloseCase{"table", 3, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// End with no run in progress asks the program to terminate instead of stopping anything.
TEST_F(ProgramTest, EndWhileIdleTerminates) {
  Click(Form1.CommandEnd);
  EXPECT_TRUE(platform::TerminateRequested());
}

TEST_F(ProgramTest, ASavedRunGoesOnBitForBit) {
  // 600 passes straight, against 250 passes, everything a run depends on
  // put aside, another run in between, then the 350 passes resumed.
  Type(Form1.Tstars, "300");
  Type(Form1.Tiend, "360");
  Run(600);
  const SimulationState straight = Sim;
  const std::vector<platform::Color> straightPixels = platform::memory::Pixels(Form2.window);
  const RunCounts straightCounts = Counts;

  // SetUp is called again for a fresh program, so this 250-pass run starts from the same random
  // sequence as the 600-pass run.
  SetUp();
  Type(Form1.Tstars, "300");
  Type(Form1.Tiend, "360");
  Run(250);
  const SimulationState sim = Sim;
  const RunCounts counts = Counts;
  const RunContext context = LastRun;
  const std::string random = platform::RandomState();
  const platform::Picture picture = platform::SurfacePicture(Form2.window);
  // A different run in between overwrites the simulation, the random sequence and the display, so
  // the resume can only match if everything restored below is complete.
  Type(Form1.Tstars, "20");
  Run(30);

  Sim = sim;
  Counts = counts;
  ASSERT_TRUE(platform::SetRandomState(random));
  ASSERT_TRUE(platform::SetSurfacePicture(Form2.window, picture));
  // LastRun is expected to count on from the saved context, reaching 600 passes in all.
  drive::ResumePasses([context] { ResumeSimulation(context); }, 350);

  EXPECT_EQ(LastRun.passCount, 600);
  EXPECT_EQ(Text(Form1.CommandEnd), "End");
  // memcmp compares the raw bytes of each star array, so even a change in the last bit of any
  // value fails.
  EXPECT_EQ(std::memcmp(&Sim.StarX, &straight.StarX, sizeof(StarArray)), 0);
  EXPECT_EQ(std::memcmp(&Sim.StarY, &straight.StarY, sizeof(StarArray)), 0);
  EXPECT_EQ(std::memcmp(&Sim.StarVX, &straight.StarVX, sizeof(StarArray)), 0);
  EXPECT_EQ(std::memcmp(&Sim.StarVY, &straight.StarVY, sizeof(StarArray)), 0);
  EXPECT_EQ(std::memcmp(&Sim.StarMass, &straight.StarMass, sizeof(StarArray)), 0);
  EXPECT_EQ(Sim.StarCount, straight.StarCount);
  EXPECT_EQ(Counts.merges, straightCounts.merges);
  // More merges after pass 250 show that the resumed passes did real work and did not just keep
  // the saved state.
  EXPECT_GT(Counts.merges, counts.merges);
  EXPECT_TRUE(platform::memory::Pixels(Form2.window) == straightPixels);
}

TEST_F(ProgramTest, SecondRunContinuesTheRandomSequenceAndRereadsTheFields) {
  Run(1);
  const double firstX = Sim.StarX[500];
  Type(Form1.Tecc, "0.5");
  Run(1);
  // The second run draws its stars further along the random sequence, so the same slot lands
  // elsewhere, and Tecc is read again.
  EXPECT_NE(Sim.StarX[500], firstX);
  EXPECT_EQ(Sim.Eccentricity, 0.5);
  // A fresh program repeats the first run exactly.
  SetUp();
  Run(1);
  EXPECT_EQ(Sim.StarX[500], firstX);
}

}  // namespace
}  // namespace starsim::testing

namespace starsim::testing {
namespace {

double g_monotonic = 0;
// Installed through SetMonotonicClockForTesting so that the gap between two End clicks is chosen
// by the test.
double TestMonotonic() { return g_monotonic; }

TEST_F(ProgramTest, EndRightAfterStopIsPartOfTheSameDoubleClick) {
  platform::SetMonotonicClockForTesting(TestMonotonic);
  g_monotonic = 100;
  Run(0, [](long long n) {
    // Yield 3 ends pass 1, and this End stops the run at clock 100.
    if (n == 3) Click(Form1.CommandEnd);
  });
  // An End 0.3 seconds after the stopping click is taken as part of that click and does not
  // terminate; one a full second later does.
  g_monotonic = 100.3;  // the second click of a double click, after the run has stopped
  Click(Form1.CommandEnd);
  EXPECT_FALSE(platform::TerminateRequested());
  g_monotonic = 101;
  Click(Form1.CommandEnd);
  EXPECT_TRUE(platform::TerminateRequested());
  // Removes the test clock so that later tests run on the real one.
  platform::SetMonotonicClockForTesting(nullptr);
}

}  // namespace
}  // namespace starsim::testing

namespace starsim::testing {
namespace {

TEST_F(ProgramTest, NothingStartsOrReappearsOnceTheProgramIsEnding) {
  // Should a run start anyway, stop it rather than hang the test.
  platform::memory::SetYieldHook([](long long n) {
    if (n == 3) Click(Form1.CommandEnd);
  });
  Click(Form1.CommandEnd);                       // idle: the program ends
  Click(Form1.CommandSimulate);                  // queued behind it in the same round of events
  // The yield count staying at zero shows that Simulate started no run once termination was
  // requested.
  EXPECT_EQ(platform::memory::YieldCount(), 0);  // no run started
  EXPECT_FALSE(platform::IsWindowVisible(Form3.window));
  // Clear shows the display only while the program is not ending.
  Click(Form1.CommandClear);
  EXPECT_FALSE(platform::IsWindowVisible(Form2.window));
  platform::memory::SetYieldHook({});
}

}  // namespace
}  // namespace starsim::testing
