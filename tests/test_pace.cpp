// Pace, pause and step: the schedule on a fake clock, the rate ladder and
// the overlay's words, and runs held back by the yield that compute exactly
// what a run going as fast as possible computes.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/pace.h"
#include "program_fixture.h"

namespace starsim::testing {
namespace {

using platform::PassSchedule;
using platform::memory::Click;

// Runs `schedule` at `rate` for `seconds` of fake time: every wait is slept
// in whole milliseconds, at least one, as the desktop's timer does, a pass
// itself takes `passCost` seconds, and half a second in the machine is held
// up once for `stall` seconds. Gives the passes released.
long long Drive(PassSchedule& schedule, double rate, double seconds, double passCost, double stall = 0) {
  double now = 100.0;
  schedule.SetRate(rate, now);
  long long passes = 0;
  const double end = now + seconds;
  bool stalled = false;
  while (now < end) {
    const double wait = schedule.Wait(now);
    if (wait > 0) {
      now += std::max(std::ceil(wait * 1000.0), 1.0) / 1000.0;
      continue;
    }
    schedule.Release(now);
    now += passCost;
    ++passes;
    if (!stalled && now > 100.5) {
      now += stall;
      stalled = true;
    }
  }
  return passes;
}

long long PassesIn(double rate, double seconds, double passCost) {
  PassSchedule schedule;
  return Drive(schedule, rate, seconds, passCost);
}

TEST(PassSchedule, HoldsItsRateOnAverageWithAMillisecondTimer) {
  // A sleep per pass would cap the rate near the timer's resolution; the
  // schedule against the clock makes up for every late wake-up.
  for (const double rate : {1.0, 10.0, 1000.0, 100'000.0, 1'000'000.0}) {
    SCOPED_TRACE(rate);
    const double passes = static_cast<double>(PassesIn(rate, 10.0, 0.0));
    EXPECT_NEAR(passes / 10.0, rate, rate * 0.02);
  }
}

TEST(PassSchedule, AMachineTooSlowForThePaceRunsAsFastAsItCan) {
  // Passes of 1 ms cannot go 10,000 a second: about 1,000 a second, no more.
  const double passes = static_cast<double>(PassesIn(10'000.0, 10.0, 0.001));
  EXPECT_NEAR(passes / 10.0, 1000.0, 20.0);
}

TEST(PassSchedule, APaceTheMachineCannotHoldIsMeasuredAndTheOverlaySaysSo) {
  struct Case {
    double rate, passCost;  // asked; seconds a pass takes
    double stall;           // a hold-up of this long, once, half a second in
    const char* text;       // after four seconds
  };
  const Case cases[] = {
      {10'000.0, 0.001, 0, "10,000 passes/s asked \u00b7 1,000 held"},
      {1'000'000.0, 0.0000012, 0, "1,000,000 passes/s asked \u00b7 830,000 held"},
      {2'000.0, 1.0 / 172.0, 0, "2,000 passes/s asked \u00b7 170 held"},
      {0.5, 2.4, 0, "0.5 passes/s asked \u00b7 0.42 held"},
      {0.5, 40.0, 0, "0.5 passes/s asked \u00b7 under 0.1 held"},
      // Held: a machine a little faster than the pace says only the pace,
      // and so does one held up once that has made up for it.
      {1000.0, 0.00099, 0, "1,000 passes/s"},
      {100.0, 0.001, 0, "100 passes/s"},
      {2'000.0, 0.000002, 0.5, "2,000 passes/s"},
      {2'000.0, 0.000002, 3.0, "2,000 passes/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    PassSchedule schedule;
    Drive(schedule, c.rate, std::max(4.0, 4 * c.passCost), c.passCost, c.stall);
    EXPECT_EQ(platform::DescribePace(schedule), c.text);
    // A new pace starts the measuring afresh.
    schedule.SetRate(c.rate, 0.0);
    EXPECT_EQ(schedule.Held(), 0.0);
  }
}

TEST(PassSchedule, CatchesUpAtMostATenthOfASecondsWorth) {
  PassSchedule schedule;
  schedule.SetRate(1000.0, 0.0);
  schedule.Release(0.0);
  // Held up for five seconds (a dialog, a busy machine): 5,000 passes late.
  const double now = 5.0;
  int burst = 0;
  while (schedule.Wait(now) <= 0 && burst < 10'000) {
    schedule.Release(now);
    ++burst;
  }
  EXPECT_GE(burst, 99);
  EXPECT_LE(burst, 101);
}

TEST(PassSchedule, PauseHoldsEveryPassAndAStepLetsOneThrough) {
  PassSchedule schedule;
  schedule.SetRate(0, 0.0);
  EXPECT_FALSE(schedule.Holds());
  EXPECT_EQ(schedule.Wait(0.0), 0.0);

  schedule.Pause();
  EXPECT_TRUE(schedule.Holds());
  EXPECT_EQ(schedule.Wait(1.0), std::numeric_limits<double>::infinity());
  schedule.Step();
  EXPECT_EQ(schedule.Wait(1.0), 0.0);
  schedule.Release(1.0);
  EXPECT_EQ(schedule.Wait(1.0), std::numeric_limits<double>::infinity());

  // A step while running pauses first.
  PassSchedule running;
  running.SetRate(10.0, 0.0);
  running.Step();
  EXPECT_TRUE(running.Paused());
  EXPECT_EQ(running.Wait(0.0), 0.0);
  running.Release(0.0);
  EXPECT_EQ(running.Wait(50.0), std::numeric_limits<double>::infinity());

  // Resuming after a long pause brings no burst of passes.
  running.Resume(100.0);
  EXPECT_EQ(running.Wait(100.0), 0.0);
  running.Release(100.0);
  EXPECT_NEAR(running.Wait(100.0), 0.1, 1e-12);
}

TEST(PassSchedule, SpaceAndRightHoldNothingWithNoRunGoingOn) {
  // A pause belongs to a run: with none going on the keys change nothing,
  // and say so.
  PassSchedule schedule;
  schedule.SetRate(2000.0, 0.0);
  EXPECT_FALSE(schedule.TogglePause(1.0, false));
  EXPECT_FALSE(schedule.StepKey(false));
  EXPECT_FALSE(schedule.Paused());
  EXPECT_EQ(schedule.Rate(), 2000.0);
  EXPECT_TRUE(schedule.TogglePause(1.0, true));
  EXPECT_TRUE(schedule.Paused());
  EXPECT_TRUE(schedule.TogglePause(2.0, true));
  EXPECT_FALSE(schedule.Paused());
  EXPECT_TRUE(schedule.StepKey(true));
  EXPECT_TRUE(schedule.Paused());
}

TEST(PassSchedule, RatesOutsideTheRangeAreBroughtIntoIt) {
  struct Case {
    double asked, kept;
  };
  const Case cases[] = {
      {0, 0},     {-5, 0},    {std::numeric_limits<double>::quiet_NaN(), 0},  {0.01, 0.1}, {0.1, 0.1}, {2.5, 2.5},
      {1e7, 1e7}, {1e9, 1e7}, {std::numeric_limits<double>::infinity(), 1e7},
  };
  for (const Case& c : cases) {
    PassSchedule schedule;
    schedule.SetRate(c.asked, 0.0);
    EXPECT_EQ(schedule.Rate(), c.kept) << c.asked;
  }
}

TEST(PaceLadder, FasterAndSlowerWalkTheRungs) {
  // Slower from as fast as possible down to the bottom rung, where it stays,
  // and Faster back up.
  const double down[] = {0, 1e6, 5e5, 2e5, 1e5, 5e4, 2e4, 1e4, 5e3, 2e3, 1e3, 500, 200, 100, 50, 20, 10, 5, 2, 1, 1};
  for (std::size_t k = 0; k + 1 < std::size(down); ++k) EXPECT_EQ(platform::SlowerRate(down[k]), down[k + 1]);
  for (std::size_t k = std::size(down) - 2; k > 0; --k) EXPECT_EQ(platform::FasterRate(down[k]), down[k - 1]);
  EXPECT_EQ(platform::FasterRate(0), 0);
  // The default pace is a rung, so the keys come back to it.
  EXPECT_EQ(platform::SlowerRate(platform::FasterRate(platform::kDefaultRate)), platform::kDefaultRate);
  // A rate given on the command line moves to its neighbouring rungs;
  // below the bottom rung Slower never speeds up.
  struct Case {
    double rate, faster, slower;
  };
  const Case cases[] = {{250, 500, 200}, {0.5, 1, 0.5}, {0.1, 1, 0.1},
                        {5e6, 0, 1e6},   {1e7, 0, 1e6}, {1500, 2000, 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FasterRate(c.rate), c.faster) << c.rate;
    EXPECT_EQ(platform::SlowerRate(c.rate), c.slower) << c.rate;
  }
}

TEST(PaceLadder, TheOverlaySaysThePaceOrPausedWithThePassAndWhatResumeDoes) {
  struct Case {
    double rate;
    bool paused;
    long long pass;  // -1: no run
    const char* text;
  };
  const Case cases[] = {
      {0, false, 7, ""},
      {1, false, -1, "1 pass/s"},
      {2, false, -1, "2 passes/s"},
      {1000, false, 5, "1,000 passes/s"},
      {1e7, false, -1, "10,000,000 passes/s"},
      {0.5, false, -1, "0.5 passes/s"},
      {1234.5, false, -1, "1,234.5 passes/s"},
      {0, true, -1, "paused \u00b7 as fast as possible on resume"},
      {1, true, 1, "paused \u00b7 pass 1 \u00b7 1 pass/s on resume"},
      {1e4, true, 44123, "paused \u00b7 pass 44,123 \u00b7 10,000 passes/s on resume"},
      {2000, true, 2147483647, "paused \u00b7 pass 2,147,483,647 \u00b7 2,000 passes/s on resume"},
  };
  for (const Case& c : cases) {
    PassSchedule schedule;
    schedule.SetRate(c.rate, 0.0);
    if (c.paused) schedule.Pause();
    EXPECT_EQ(platform::DescribePace(schedule, c.pass), c.text) << c.rate;
  }
  // Where the overlay always shows the pace (the page's), full speed is named.
  PassSchedule fullSpeed;
  EXPECT_EQ(platform::DescribePace(fullSpeed, 7, platform::FullSpeedText::kNamed), "as fast as possible");
  EXPECT_EQ(platform::GroupedCount(0), "0");
  EXPECT_EQ(platform::GroupedCount(999), "999");
  EXPECT_EQ(platform::GroupedCount(-1234567), "-1,234,567");
}

// The fake monotonic clock the memory toolkit's waits advance.
double fakeNow = 0;
double FakeNow() { return fakeNow; }

class PacedRun : public ProgramTest {
 public:
  void SetUp() override {
    ProgramTest::SetUp();
    fakeNow = 1000.0;
    platform::SetMonotonicClockForTesting(FakeNow);
  }
  void TearDown() override {
    platform::SetMonotonicClockForTesting(nullptr);
    platform::memory::SetWaitHook({});
    ProgramTest::TearDown();
  }

  struct Result {
    SimulationState sim;
    RunCounts counts;
    std::int32_t passes;
    std::vector<platform::Color> pixels;
  };

  static Result Capture() { return Result{Sim, Counts, LastRun.passCount, platform::memory::Pixels(Form2.window)}; }

  static void ExpectSameBits(const Result& a, const Result& b) {
    EXPECT_EQ(a.passes, b.passes);
    EXPECT_EQ(std::memcmp(a.sim.StarX.data(), b.sim.StarX.data(), sizeof(StarArray)), 0);
    EXPECT_EQ(std::memcmp(a.sim.StarY.data(), b.sim.StarY.data(), sizeof(StarArray)), 0);
    EXPECT_EQ(std::memcmp(a.sim.StarVX.data(), b.sim.StarVX.data(), sizeof(StarArray)), 0);
    EXPECT_EQ(std::memcmp(a.sim.StarVY.data(), b.sim.StarVY.data(), sizeof(StarArray)), 0);
    EXPECT_EQ(std::memcmp(a.sim.StarMass.data(), b.sim.StarMass.data(), sizeof(StarArray)), 0);
    EXPECT_EQ(a.sim.StarCount, b.sim.StarCount);
    EXPECT_EQ(a.sim.StarCountStart, b.sim.StarCountStart);
    EXPECT_EQ(a.counts.merges, b.counts.merges);
    EXPECT_EQ(a.counts.escapes, b.counts.escapes);
    EXPECT_TRUE(a.pixels == b.pixels);
  }

  static void Fields() {
    Type(Form1.Tstars, "200");
    Type(Form1.Tiend, "260");
    Type(Form1.Tecc, "0.5");
  }
};

TEST_F(PacedRun, PacedPausedAndSteppedGivesTheSameBitsAsFullSpeed) {
  constexpr int kPasses = 400;
  Fields();
  Run(kPasses);
  const Result fullSpeed = Capture();
  ASSERT_GT(fullSpeed.counts.merges, 0);

  // Same program start, same fields; now 1,000 passes a second, paused
  // after pass 100, stepped five times, resumed, slowed down to 10 a second
  // and sped up again.
  SetUp();
  Fields();
  platform::PassSchedule& schedule = platform::pace::Schedule();
  schedule.SetRate(1000, fakeNow);
  int waits = 0, steps = 0;
  double waited = 0;
  platform::memory::SetWaitHook([&](double seconds) {
    ++waits;
    if (std::isinf(seconds)) {
      // Paused: five single steps, then resume at a crawl.
      if (steps < 5) {
        schedule.Step();
        ++steps;
      } else {
        schedule.Resume(fakeNow);
        schedule.SetRate(10, fakeNow);
      }
      return;
    }
    waited += seconds;
    fakeNow += seconds;
  });
  Run(kPasses, [&](long long yield) {
    if (yield == 2 + 100) schedule.Pause();
    if (yield == 2 + 150) schedule.SetRate(0, fakeNow);
  });
  ExpectSameBits(fullSpeed, Capture());
  EXPECT_EQ(steps, 5);
  // 99 passes at 1,000/s, 45 at 10/s: the run really was held back.
  EXPECT_GT(waited, 4.0);
  EXPECT_GT(waits, 100);
}

TEST_F(PacedRun, ARunStartedLongAfterThePaceWasSetKeepsItFromItsFirstPass) {
  // Two passes a second, set long before Simulate: pass 1 comes at once, the
  // next four half a second apart each, with no burst to make up for the
  // time before the run.
  platform::pace::Schedule().SetRate(2, fakeNow);
  fakeNow += 100.0;
  double waited = 0;
  platform::memory::SetWaitHook([&](double seconds) {
    waited += seconds;
    fakeNow += seconds;
  });
  Run(5);
  EXPECT_EQ(LastRun.passCount, 5);
  EXPECT_DOUBLE_EQ(waited, 2.0);
}

TEST_F(PacedRun, StopSimulateClearAndLimitWorkWhilePaused) {
  Fields();
  platform::PassSchedule& schedule = platform::pace::Schedule();
  int waits = 0;
  long long clearsBefore = 0;
  platform::memory::SetWaitHook([&](double seconds) {
    ASSERT_TRUE(std::isinf(seconds));
    ++waits;
    switch (waits) {
      case 1:
        clearsBefore = platform::memory::SurfaceClears(Form2.window);
        Click(Form1.CommandClear);  // wipes at once, no pass made
        EXPECT_EQ(platform::memory::SurfaceClears(Form2.window), clearsBefore + 1);
        break;
      case 2:
        Type(Form1.Tlimit, "3");
        EXPECT_EQ(Sim.Limit, 3);
        break;
      default:
        Click(Form1.CommandEnd);  // Stop
        break;
    }
  });
  // Paused after its first pass, the run waits there.
  Run(0, [&](long long yield) {
    if (yield == drive::kFreshRunStartYields + 1) schedule.Pause();
  });
  EXPECT_EQ(LastRun.passCount, 1);
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(Text(Form1.CommandEnd), "End");
  EXPECT_EQ(Sim.StopRequested, 0);
  // Stop ended the pause with the run.
  EXPECT_FALSE(schedule.Paused());
}

TEST_F(PacedRun, SimulateWhilePausedStartsAfreshUnpausedAndClosingQuits) {
  Fields();
  platform::PassSchedule& schedule = platform::pace::Schedule();
  int waits = 0;
  long long restartedAt = -1;
  platform::memory::SetWaitHook([&](double) {
    ++waits;
    if (waits == 1) Click(Form1.CommandSimulate);  // restart: the wait ends, a new run begins
  });
  const long long firstRun = RunNumber();
  Run(0, [&](long long yield) {
    if (yield == drive::kFreshRunStartYields + 1) schedule.Pause();
    // The new run goes on unpaused; closing the control window during it
    // quits.
    if (RunNumber() == firstRun + 2 && ActiveRun() != nullptr && ActiveRun()->passCount == 20) {
      restartedAt = yield;
      EXPECT_FALSE(schedule.Paused());
      platform::memory::Close(Form1.window);
    }
  });
  EXPECT_EQ(waits, 1);
  EXPECT_GT(restartedAt, 0);
  EXPECT_EQ(LastRun.passCount, 20);
  EXPECT_TRUE(platform::TerminateRequested());
  EXPECT_FALSE(RunInProgress());
}

}  // namespace
}  // namespace starsim::testing
