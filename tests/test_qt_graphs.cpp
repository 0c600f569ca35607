// The Graphs window on Qt Widgets under the offscreen platform: its rows are
// the headless runner's series rows at the same passes of the same seeded
// run, the run computes the same bits with the window open, it follows new
// runs and Clear, takes nothing while closed, and saves its data and picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "app/desktop.h"
#include "app/graphs_window.h"
#include "desktop_fixture.h"
#include "files_fixture.h"
#include "formats/series.h"
#include "formats/snapshot.h"
#include "platform/runtime.h"
#include "windows/saved_run.h"

namespace starsim::testing {
namespace {

using graphs::Kept;

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The fields a test types, put back as they were afterwards.
class TypedFields {
 public:
  explicit TypedFields(const char* stars) : stars_(platform::FieldText(Form1.Tstars)) {
    platform::SetFieldText(Form1.Tstars, stars);
  }
  ~TypedFields() { platform::SetFieldText(Form1.Tstars, stars_); }

 private:
  std::string stars_;
};

class Graphs : public ::testing::Test {
 protected:
  void TearDown() override {
    if (QWidget* window = graphs::Window()) window->hide();
    platform::pace::Schedule().SetRate(0, platform::MonotonicSeconds());
    EXPECT_FALSE(RunInProgress());
  }
};

TEST_F(Graphs, ItsRowsAreTheRunnersRowsAndTheRunComputesTheSameBits) {
  // The first run of a program started with the runner's default seed, at
  // the desktop's default pace, with the window open.
  platform::SeedRandom(5489);
  const TypedFields fields("100");
  platform::pace::Schedule().SetRate(platform::kDefaultRate, platform::MonotonicSeconds());
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  const double start = platform::MonotonicSeconds();
  RunAndThen(1000, PressStop);
  const double seconds = platform::MonotonicSeconds() - start;
  graphs::SampleNow();
  const long long passes = LastRun.passCount;
  ASSERT_GT(passes, 100);
  EXPECT_EQ(Kept().Run(), RunNumber());
  EXPECT_EQ(Kept().LastPass(), passes);  // the run's last pass is kept once it stops
  EXPECT_GE(Kept().RowsAdded(), 3);
  // Never more than ten rows a second, with the one taken when the window
  // opened and the run's last.
  EXPECT_LE(static_cast<double>(Kept().RowsAdded()), 10 * seconds + 2);

  const nlohmann::json desktop = DumpOfRun();
  const TempDir dir;
  const Outcome runner = RunBatch({"--stars", "100", "--passes", std::to_string(passes), "--every", "1", "--width",
                                   std::to_string(static_cast<int>(LastRun.dispW)), "--height",
                                   std::to_string(static_cast<int>(LastRun.dispH)), "--series",
                                   (dir / "series.csv").string(), "--dump", (dir / "dump.json").string(), "--quiet"});
  ASSERT_EQ(runner.status, 0) << runner.err;

  // Every kept row is the runner's row of that pass, character for character
  // (the run number included: both are the first run).
  const std::set<std::string> series = Lines(ReadFile(dir / "series.csv"));
  const std::string kept = Kept().Csv();
  std::istringstream rows(kept);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line + "\n", formats::SeriesHeader());
  int compared = 0;
  while (std::getline(rows, line)) {
    EXPECT_EQ(series.count(line), 1u) << line;
    ++compared;
  }
  EXPECT_GE(compared, 3);

  // And the state after the last pass is the runner's, bit for bit: taking
  // rows and the pace changed nothing. (The fields and the closest pair's
  // order follow the wall clock, so they are left out.)
  const nlohmann::json batch = nlohmann::json::parse(ReadFile(dir / "dump.json"));
  for (const char* key : {"stars", "StarCount", "StarCountStart", "counts", "passCount", "rmin", "OrbitRadiusMax"}) {
    EXPECT_EQ(desktop[key], batch[key]) << key;
  }

  // The curves are on screen: the live stars' blue line is painted.
  const QImage painted = graphs::Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int blue = 0;
  for (int y = 0; y < painted.height(); ++y) {
    for (int x = 0; x < painted.width(); ++x) blue += (painted.pixel(x, y) & 0xFFFFFFu) == 0x0072B2u ? 1 : 0;
  }
  EXPECT_GT(blue, 20);
}

TEST_F(Graphs, ANewRunStartsNewCurvesClearRestartsThemAndAClosedWindowTakesNothing) {
  platform::pace::Schedule().SetRate(1000, platform::MonotonicSeconds());
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  long long firstRun = 0, rowsAfterClear = -1, rowsWhenClosed = -1, rowsWhileClosed = -1;
  long long lastPassWhenClosed = -1, firstPassAfterRestart = -1;
  double closedAt = 0;
  bool reopenedGoesOn = false;
  RunSteps({
      [] { return Kept().RowsAdded() >= 2 && Kept().Run() == RunNumber(); },
      [&] {
        firstRun = Kept().Run();
        PushButton(Form1.CommandClear)->click();
        rowsAfterClear = Kept().RowsAdded();  // at most the row of the current pass
        return true;
      },
      [&] {
        if (Kept().RowsAdded() < 2) return false;
        graphs::Window()->close();
        rowsWhenClosed = Kept().RowsAdded();
        lastPassWhenClosed = Kept().LastPass();
        closedAt = platform::MonotonicSeconds();
        return true;
      },
      [&] {
        if (platform::MonotonicSeconds() - closedAt < 0.4) return false;
        rowsWhileClosed = Kept().RowsAdded() - rowsWhenClosed;
        graphs::ShowGraphs();  // mid-run: the same run's curves go on
        return true;
      },
      [&] {
        if (Kept().LastPass() <= lastPassWhenClosed + 300) return false;
        reopenedGoesOn = Kept().Run() == firstRun;
        PushButton(Form1.CommandSimulate)->click();  // a new run
        return true;
      },
      [&] {
        if (Kept().Run() != firstRun + 1 || Kept().Empty()) return false;
        firstPassAfterRestart = Kept().Intervals().front().first.pass;
        PressStop();
        return true;
      },
  });
  EXPECT_EQ(firstRun, RunNumber() - 1);
  EXPECT_LE(rowsAfterClear, 1);
  EXPECT_EQ(rowsWhileClosed, 0);
  EXPECT_TRUE(reopenedGoesOn);
  // The new run's curves start near its start, not where the old one was.
  EXPECT_LT(firstPassAfterRestart, lastPassWhenClosed);
  graphs::SampleNow();
  EXPECT_EQ(Kept().Run(), RunNumber());
  EXPECT_EQ(Kept().LastPass(), LastRun.passCount);
}

TEST_F(Graphs, OpenRunStartsNewCurvesAtTheSavedPassAndEveryStepAddsItsRow) {
  platform::pace::Schedule().SetRate(1000, platform::MonotonicSeconds());
  RunAndThen(300, PressStop);
  const TempDir dir;
  const std::string saved = (dir / "run.json").string();
  formats::WriteSnapshotFile(saved, CaptureSnapshot());
  const long long savedPass = LastRun.passCount;
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  const long long before = RunNumber();
  long long firstPass = -1, rowsWhenOpened = -1, rowsAfterSteps = -1;
  QString error;
  // Paused where it was saved: one row there; then three steps, a row each.
  const auto stepAfterRowOf = [](long long pass) {
    return [pass] {
      if (Kept().LastPass() != pass) return false;
      desktop::Step();
      return true;
    };
  };
  RunSteps({
               [&] {
                 if (ActiveRun() == nullptr || Kept().Run() != RunNumber() || Kept().Empty()) return false;
                 rowsWhenOpened = Kept().RowsAdded();
                 firstPass = Kept().Intervals().front().first.pass;
                 return true;
               },
               stepAfterRowOf(savedPass),
               stepAfterRowOf(savedPass + 1),
               stepAfterRowOf(savedPass + 2),
               [&] {
                 if (Kept().LastPass() != savedPass + 3) return false;
                 rowsAfterSteps = Kept().RowsAdded();
                 PressStop();
                 return true;
               },
           },
           [&] { EXPECT_TRUE(desktop::OpenRun(saved, &error)) << error.toStdString(); });
  desktop::TogglePause();
  EXPECT_EQ(RunNumber(), before + 1);
  EXPECT_EQ(Kept().Run(), RunNumber());
  EXPECT_EQ(firstPass, savedPass);
  EXPECT_EQ(rowsWhenOpened, 1);
  EXPECT_EQ(rowsAfterSteps, 4);
}

TEST_F(Graphs, SaveDataWritesTheKeptRowsAndSaveGraphThePicture) {
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  platform::pace::Schedule().SetRate(1000, platform::MonotonicSeconds());
  RunAndThen(400, PressStop);
  graphs::SampleNow();
  const TempDir dir;
  QString error;
  const QString data = QString::fromStdString((dir / "series.csv").string());
  ASSERT_TRUE(graphs::SaveData(data, &error)) << error.toStdString();
  EXPECT_EQ(ReadFile(dir / "series.csv"), Kept().Csv());

  const QString picture = QString::fromStdString((dir / "graphs.png").string());
  ASSERT_TRUE(graphs::SaveGraph(picture, &error)) << error.toStdString();
  const QImage saved = QImage(picture).convertToFormat(QImage::Format_RGB32);
  const QImage shown = graphs::Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(saved.size(), shown.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) differing += saved.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);

  const QString bad = QString::fromStdString((dir / "no such folder" / "series.csv").string());
  EXPECT_FALSE(graphs::SaveData(bad, &error));
  EXPECT_TRUE(error.contains(bad)) << error.toStdString();
}

}  // namespace
}  // namespace starsim::testing
