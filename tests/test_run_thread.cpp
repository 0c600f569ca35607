// Runs on threads of their own (the Python module's): each keeps its state
// apart, whichever threads drive it and in whatever order, and gives the
// bits of the same run made the plain way.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/dump.h"
#include "formats/series.h"
#include "python/run_thread.h"
#include "tools/pass_driver.h"
#include "windows/saved_run.h"

namespace {

using starsim::drive::RunSetup;
using starsim::python::RunThread;

const RunSetup kA{"60", "80", "0.3", std::nullopt, std::nullopt, 312, 279, 7};
const RunSetup kB{"40", std::nullopt, "0.6", "2", "2", 200, 150, 11};

std::string DumpNow() { return starsim::formats::DumpText(starsim::DumpOfRun()); }

// The dump of a run made as the runner makes it, on a thread of its own so
// that this thread's state stays as it was.
std::string PlainDump(const RunSetup& setup, long long passes) {
  std::string dump;
  std::thread([&] {
    starsim::drive::SetUpProgram(setup);
    starsim::drive::RunPasses(passes);
    dump = DumpNow();
  }).join();
  return dump;
}

std::string DumpOf(RunThread& run) { return run.Call(DumpNow); }

TEST(RunThread, RunsInTurnAndAtOnceGiveTheirOwnBits) {
  const std::string a = PlainDump(kA, 120);
  const std::string b = PlainDump(kB, 120);
  ASSERT_NE(a, b);
  {
    RunThread ra(kA);
    RunThread rb(kB);
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(ra.Advance(10, 0, {}), 10);
      EXPECT_EQ(rb.Advance(10, 0, {}), 10);
    }
    EXPECT_EQ(DumpOf(ra), a);
    EXPECT_EQ(DumpOf(rb), b);
  }
  RunThread ra(kA);
  RunThread rb(kB);
  std::thread ta([&ra] { ra.Advance(120, 0, {}); });
  std::thread tb([&rb] { rb.Advance(120, 0, {}); });
  ta.join();
  tb.join();
  EXPECT_EQ(DumpOf(ra), a);
  EXPECT_EQ(DumpOf(rb), b);
}

TEST(RunThread, SavesGoesOnStopsAndIsInterruptedBetweenPasses) {
  RunThread run(kA);
  EXPECT_EQ(run.Passes(), 0);
  EXPECT_EQ(run.Advance(50, 0, {}), 50);
  const starsim::formats::Snapshot saved = run.Call([] { return starsim::CaptureSnapshot(); });
  RunThread resumed(saved);
  EXPECT_EQ(resumed.Passes(), 50);
  // Rows after every 30th pass and after the last.
  EXPECT_EQ(resumed.Advance(70, 30, {}), 70);
  const std::vector<starsim::formats::SeriesRow> rows = resumed.TakeRows();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].pass, 60);
  EXPECT_EQ(rows[1].pass, 90);
  EXPECT_EQ(rows[2].pass, 120);
  EXPECT_EQ(DumpOf(resumed), PlainDump(kA, 120));

  run.Stop();
  EXPECT_FALSE(run.Running());
  EXPECT_EQ(run.Advance(5, 0, {}), 0);
  EXPECT_EQ(DumpOf(run), PlainDump(kA, 50));

  // An endless advance ends after the pass in which it is interrupted.
  RunThread endless(kB);
  EXPECT_THROW(endless.Advance(
                   starsim::drive::kUntilStopped, 0, [] { return true; }, std::chrono::milliseconds(1)),
               starsim::python::Interrupted);
  EXPECT_GE(endless.Passes(), 1);
  EXPECT_TRUE(endless.Running());
  const long long made = endless.Passes();
  EXPECT_EQ(endless.Advance(3, 0, {}), 3);
  EXPECT_EQ(DumpOf(endless), PlainDump(kB, made + 3));

  // Stopped before its first pass, a run makes that one.
  RunThread early(kB);
  early.Stop();
  EXPECT_EQ(early.Passes(), 1);
}

TEST(RunThread, AnswersBetweenPassesWhileAnotherThreadAdvancesAndStopsIt) {
  RunThread run(kA);
  long long made = -1;
  std::thread advancing([&] { made = run.Advance(starsim::drive::kUntilStopped, 0, {}); });
  // Looks taken while the run goes on are those of the pass they were taken
  // after, and leave the run's bits alone.
  std::vector<std::pair<long long, std::string>> looks;
  while (looks.size() < 3) {
    if (run.Passes() < 20 * static_cast<long long>(looks.size() + 1)) {
      std::this_thread::yield();
      continue;
    }
    looks.push_back(run.Call([&run] { return std::pair{run.Passes(), DumpNow()}; }));
  }
  run.Stop();
  EXPECT_FALSE(run.Running());
  advancing.join();
  EXPECT_EQ(made, run.Passes());
  EXPECT_EQ(DumpOf(run), PlainDump(kA, made));
  for (const auto& [pass, dump] : looks) EXPECT_EQ(dump, PlainDump(kA, pass)) << "after pass " << pass;
}

}  // namespace
