// The Graphs window on Qt Widgets under the offscreen platform: its rows are
// the headless runner's series rows at the same passes of the same seeded
// run, the run computes the same bits with the window open, it follows new
// runs and Clear, takes nothing while closed, and saves its data and picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "app/desktop.h"
#include "app/graphs_layout.h"
#include "app/graphs_paint.h"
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

TEST_F(Graphs, ANewRunStartsNewCurvesClearRestartsThemAndTheyGoOnWhileTheWindowIsClosed) {
  platform::pace::Schedule().SetRate(1000, platform::MonotonicSeconds());
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  long long firstRun = 0, rowsAfterClear = -1, rowsWhenClosed = -1, rowsWhileClosed = -1;
  long long lastPassWhenClosed = -1, firstPassAfterRestart = -1;
  double closedAt = 0, closedFor = 0;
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
        // Waits for rows, not for time: a busy machine may run few passes.
        if (Kept().RowsAdded() - rowsWhenClosed < 2) return false;
        closedFor = platform::MonotonicSeconds() - closedAt;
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
  // Kept with the window closed, a row at most every tenth of a second.
  EXPECT_GE(rowsWhileClosed, 2);
  EXPECT_LE(static_cast<double>(rowsWhileClosed), 10 * closedFor + 1);
  EXPECT_TRUE(reopenedGoesOn);
  EXPECT_EQ(firstPassAfterRestart, 1);  // the new run's curves start at its first pass
  graphs::SampleNow();
  EXPECT_EQ(Kept().Run(), RunNumber());
  EXPECT_EQ(Kept().LastPass(), LastRun.passCount);
}

// The window opened long after the run started shows it from its first
// pass: the run kept its rows with the window never open.
TEST_F(Graphs, OpenedLateTheyShowTheRunFromItsFirstPass) {
  ASSERT_EQ(graphs::Window(), nullptr) << "a process of its own (as ctest runs each test)";
  platform::pace::Schedule().SetRate(2000, platform::MonotonicSeconds());
  long long firstPass = -1, openedAt = -1;
  RunSteps({
      [] { return ActiveRun() != nullptr && ActiveRun()->passCount > 1500; },
      [&] {
        openedAt = ActiveRun()->passCount;
        graphs::ShowGraphs();
        return true;
      },
      [&] {
        if (!graphs::Window()->isVisible() || Kept().LastPass() < openedAt) return false;
        firstPass = Kept().Intervals().front().first.pass;
        PressStop();
        return true;
      },
  });
  EXPECT_EQ(firstPass, 1);
  EXPECT_GE(Kept().RowsAdded(), 5);
  // And the window draws it from there: the live stars' curve begins at the
  // left edge of its plot.
  QWidget* window = graphs::Window();
  const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const graphs::Box plot =
      graphs::LayOutGraphs(Kept(), "", window->width(), window->height(), 1, graphs::MeasureOf(window->font()))
          .panels.front()
          .plot;
  int leftmost = painted.width();
  for (int y = static_cast<int>(plot.top); y < static_cast<int>(plot.top + plot.height); ++y) {
    for (int x = 0; x < painted.width(); ++x) {
      if ((painted.pixel(x, y) & 0xFFFFFFu) == 0x0072B2u) leftmost = std::min(leftmost, x);
    }
  }
  EXPECT_LE(leftmost, plot.left + 3);
}

// The x of `pass` in the window as last drawn (drawn now, if stale).
int XOfPass(QWidget* window, double pass) {
  (void)window->grab();
  return static_cast<int>(std::lround(graphs::ShownScale().XOf(pass)));
}

TEST_F(Graphs, ADragShowsItsPassesWhileTheRunGoesOnHomeShowsAllAndLTurnsTheAxisLogarithmic) {
  platform::pace::Schedule().SetRate(2000, platform::MonotonicSeconds());
  graphs::ShowGraphs();
  QWidget* window = graphs::Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const int y = static_cast<int>(window->height() / 2);
  long long draggedAt = -1;
  graphs::PassView chosen;
  RunSteps({
      [] { return ActiveRun() != nullptr && Kept().LastPass() > 1500; },
      [&] {
        // From pass 500 to pass 1000 across the plots, right to left.
        draggedAt = Kept().LastPass();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(XOfPass(window, 1000), y));
        QTest::mouseMove(window, QPoint(XOfPass(window, 700), y));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(XOfPass(window, 500), y));
        chosen = graphs::ShownPasses();
        return true;
      },
      [&] {
        // The run goes on; the range stays.
        if (Kept().LastPass() < draggedAt + 1000) return false;
        (void)window->grab();
        PressStop();
        return true;
      },
  });
  ASSERT_TRUE(chosen.Zoomed());
  // Whole passes, within the rounding of a pixel's worth of passes.
  const double pixel = 1500.0 / graphs::ShownScale().width + 1;
  EXPECT_NEAR(chosen.from, 500, 2 * pixel);
  EXPECT_NEAR(chosen.to, 1000, 2 * pixel);
  const graphs::PassView kept = graphs::ShownPasses();
  EXPECT_EQ(kept.from, chosen.from);
  EXPECT_EQ(kept.to, chosen.to);
  EXPECT_EQ(graphs::ShownScale().low, chosen.from);
  EXPECT_EQ(graphs::ShownScale().high, chosen.to);
  EXPECT_GE(Kept().LastPass(), draggedAt + 1000);

  // A click is no range; Home shows every pass again.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(XOfPass(window, 700), y));
  EXPECT_EQ(graphs::ShownPasses().from, chosen.from);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window, Qt::Key_Home);
  EXPECT_FALSE(graphs::ShownPasses().Zoomed());
  (void)window->grab();
  EXPECT_EQ(graphs::ShownScale().low, 1);
  EXPECT_EQ(graphs::ShownScale().high, static_cast<double>(Kept().LastPass()));

  // + shows the middle half, - every pass again.
  QTest::keyClick(window, Qt::Key_Plus);
  EXPECT_TRUE(graphs::ShownPasses().Zoomed());
  EXPECT_NEAR(graphs::ShownPasses().from, 0.25 * (static_cast<double>(Kept().LastPass()) - 1) + 1, 2 * pixel);
  QTest::keyClick(window, Qt::Key_Minus);
  EXPECT_FALSE(graphs::ShownPasses().Zoomed());

  // L, and the menu's item, turn the pass axis logarithmic and back.
  QTest::keyClick(window, Qt::Key_L);
  (void)window->grab();
  EXPECT_TRUE(graphs::ShownPasses().logarithmic);
  EXPECT_TRUE(graphs::ShownScale().logarithmic);
  QAction* logarithmic = nullptr;
  for (QAction* action : window->actions()) {
    if (action->text() == "Logarithmic pass axis") logarithmic = action;
  }
  ASSERT_NE(logarithmic, nullptr);
  EXPECT_TRUE(logarithmic->isChecked());
  // On it, pass 10 lies as far from pass 1 as pass 100 from pass 10.
  EXPECT_NEAR(XOfPass(window, 10) - XOfPass(window, 1), XOfPass(window, 100) - XOfPass(window, 10), 1);
  logarithmic->trigger();
  EXPECT_FALSE(graphs::ShownPasses().logarithmic);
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

// The window's menu command of that name.
QAction* Command(const char* text) {
  for (QAction* action : graphs::Window()->actions()) {
    if (action->text().startsWith(text)) return action;
  }
  ADD_FAILURE() << "no command " << text;
  return nullptr;
}

template <typename Box>
Box* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<Box*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Save graph keeps the window as it was when the command was given, while
// the run goes on behind the dialog.
TEST_F(Graphs, SaveGraphSavesTheWindowAsItWasWhenChosen) {
  platform::pace::Schedule().SetRate(1000, platform::MonotonicSeconds());
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  const TempDir dir;
  const QString path = QString::fromStdString((dir / "graphs.png").string());
  QImage chosen;
  long long chosenAt = -1;
  RunSteps({
      [] { return Kept().RowsAdded() >= 3; },
      [&] {
        chosen = graphs::Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        chosenAt = Kept().LastPass();
        Command("Save graph")->trigger();
        return true;
      },
      [&] {
        // The run and its curves go on while the dialog is open.
        auto* dialog = OpenBox<QFileDialog>();
        if (dialog == nullptr || Kept().LastPass() < chosenAt + 300) return false;
        graphs::Window()->repaint();
        // As a user does: the name typed, then Enter.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_NE(name, nullptr);
        if (name == nullptr) return false;
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        PressStop();
        return true;
      },
  });
  const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(saved.isNull()) << "nothing saved";
  ASSERT_EQ(saved.size(), chosen.size());
  EXPECT_TRUE(saved == chosen) << "the saved picture is not the window as it was when chosen";
  EXPECT_FALSE(saved == graphs::Window()->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// Before any run has made a pass there is nothing to save, and the user is
// told so instead of getting a file of column names.
TEST_F(Graphs, SaveDataBeforeAnyRunSaysThereIsNothingToSave) {
  ASSERT_EQ(RunNumber(), 0) << "a process of its own (as ctest runs each test)";
  graphs::ShowGraphs();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graphs::Window()));
  Command("Save data")->trigger();
  QMessageBox* box = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (box = OpenBox<QMessageBox>()) != nullptr; }));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().startsWith("There is nothing to save yet")) << box->text().toStdString();
  EXPECT_EQ(OpenBox<QFileDialog>(), nullptr);
  box->accept();

  const TempDir dir;
  QString error;
  EXPECT_FALSE(graphs::SaveData(QString::fromStdString((dir / "series.csv").string()), &error));
  EXPECT_TRUE(error.startsWith("There is nothing to save yet")) << error.toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir / "series.csv"));
}

}  // namespace
}  // namespace starsim::testing
