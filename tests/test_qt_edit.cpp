// Setups in the desktop program, on Qt Widgets under the offscreen platform:
// the edit mode played with the mouse and the keys under a zoomed view,
// ending in the run the runner gives from the table edited; a lesson opened
// from its list, the same run as the runner's; a paused run's stars taken
// for editing; a file that is no setup, refused with the run untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "app/desktop.h"
#include "app/edit_mode.h"
#include "desktop_fixture.h"
#include "files_fixture.h"
#include "formats/setup.h"
#include "platform/qt/form_widgets.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/setup_run.h"

namespace starsim::testing {
namespace {

platform::qt::DisplayWidget* Display() { return platform::qt::DisplayWidgetOf(Form2.window); }

class Setups : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ShowWindow(Form2.window);
    Activate(Display());
  }
  void TearDown() override {
    desktop::edit_mode::Leave();
    Display()->ResetView();
    if (Schedule().Paused()) Schedule().Resume(platform::MonotonicSeconds());
    Schedule().SetRate(0, platform::MonotonicSeconds());
    EXPECT_FALSE(RunInProgress());
  }
};

// The window point where a picture point is shown.
QPoint Shown(platform::view::Point picture) {
  const platform::view::Point at = Display()->View().ToWindow(picture);
  return {static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y))};
}

void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* layer = desktop::edit_mode::Layer();
  QMouseEvent event(type, QPointF(at), layer->mapToGlobal(QPointF(at)), Qt::LeftButton, held, modifiers);
  QApplication::sendEvent(layer, &event);
}

void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
  const QPoint middle = (from + to) / 2;
  Mouse(QEvent::MouseMove, middle, Qt::LeftButton, modifiers);
  Mouse(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
  Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

void Click(QPoint at) {
  Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void Key(int key) { QTest::keyClick(Display(), static_cast<Qt::Key>(key)); }

// The state a run from `setupFile` reaches after `passes` passes in the
// runner, against the desktop's last run (the fields follow the clock).
void ExpectTheRunnersRun(const std::string& setupFile, long long passes) {
  const nlohmann::json desktop = DumpOfRun();
  const TempDir dir;
  const Outcome runner = RunBatch(
      {"--setup", setupFile, "--passes", std::to_string(passes), "--dump", (dir / "dump.json").string(), "--quiet"});
  ASSERT_EQ(runner.status, 0) << runner.err;
  const nlohmann::json batch = nlohmann::json::parse(ReadFile(dir / "dump.json"));
  for (const char* key : {"stars", "StarCount", "StarCountStart", "counts", "passCount", "OrbitRadiusMax", "seed"}) {
    EXPECT_EQ(desktop[key], batch[key]) << key;
  }
}

// The question shown over the display, if one is.
QMessageBox* Question() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Starts with `start` and stops the run once it has made some passes.
long long RunAFewPasses(const std::function<void()>& start) {
  const long long before = RunNumber();
  RunSteps({[] { return ActiveRun() != nullptr && ActiveRun()->passCount >= 30; },
            [] {
              PressStop();
              return true;
            }},
           [&] {
             start();
             // A start put off to the event loop runs (and ends) in here.
             WaitUntil([&] { return RunNumber() > before && !RunInProgress(); }, 20000);
           });
  EXPECT_GT(RunNumber(), before);
  return LastRun.passCount;
}

TEST_F(Setups, EditModeGesturesAndKeysUnderAZoomedViewStartTheRunTheTableGives) {
  // E enters edit mode, Esc leaves it.
  Key(Qt::Key_E);
  ASSERT_TRUE(desktop::edit_mode::Active());
  Key(Qt::Key_Escape);
  ASSERT_FALSE(desktop::edit_mode::Active());

  const platform::view::View& view = Display()->View();
  formats::Setup start;
  start.width = view.AreaWidth();
  start.height = view.AreaHeight();
  start.seed = 77;
  desktop::edit_mode::Begin(start);
  ASSERT_TRUE(desktop::edit_mode::Active());
  setup_editor::Editor& editor = *desktop::edit_mode::Editor();
  // Zoomed in about a point off the centre: the gestures go through the
  // view's mapping.
  Display()->ZoomViewAt(QPointF(view.WindowWidth() * 0.6, view.WindowHeight() * 0.4), 2);
  ASSERT_GT(view.Scale(), 1);
  const platform::view::Point centre = editor.StarAt(0);
  const double reach = 1.5 / view.Factor();  // within a window pixel's rounding

  // A click adds a star 30 pixels right of the central star, at rest.
  Click(Shown({centre.x + 30, centre.y}));
  ASSERT_EQ(editor.Count(), 2);
  EXPECT_NEAR(editor.Setup().stars[1].x, 30, reach);
  EXPECT_NEAR(editor.Setup().stars[1].y, 0, reach);
  // Shift and a drag from it up by 20 pixels: its arrow, speed 10 upwards.
  Drag(Shown(editor.StarAt(1)), Shown({centre.x + 30, centre.y - 10 * setup_editor::kArrowScale}), Qt::ShiftModifier);
  EXPECT_NEAR(editor.Setup().stars[1].vx, 0, reach);
  EXPECT_NEAR(editor.Setup().stars[1].vy, 10, reach);
  // Its tip dragged again: speed 11.
  Drag(Shown(editor.TipAt(1)), Shown({centre.x + 30, centre.y - 11 * setup_editor::kArrowScale}));
  EXPECT_NEAR(editor.Setup().stars[1].vy, 11, reach);
  // A second star, moved by a drag, then by the arrow keys; its mass doubled.
  Click(Shown({centre.x - 20, centre.y + 10}));
  ASSERT_EQ(editor.Count(), 3);
  Drag(Shown(editor.StarAt(2)), Shown({centre.x - 25, centre.y}));
  EXPECT_NEAR(editor.Setup().stars[2].x, -25, reach);
  EXPECT_NEAR(editor.Setup().stars[2].y, 0, reach);
  const StarRow moved = editor.Setup().stars[2];
  Key(Qt::Key_Left);
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  Key(Qt::Key_BracketRight);
  EXPECT_EQ(editor.Setup().stars[2].x, moved.x - 1);
  EXPECT_EQ(editor.Setup().stars[2].y, moved.y + 2);
  EXPECT_EQ(editor.Setup().stars[2].mass, 2);
  // A third, deleted again; the central star stays whatever is pressed.
  Click(Shown({centre.x, centre.y + 25}));
  ASSERT_EQ(editor.Count(), 4);
  Key(Qt::Key_Delete);
  ASSERT_EQ(editor.Count(), 3);
  Click(Shown(centre));
  EXPECT_EQ(editor.Selected(), 0);
  Key(Qt::Key_Delete);
  EXPECT_EQ(editor.Count(), 3);
  // The central star's mass halved.
  Key(Qt::Key_BracketLeft);
  EXPECT_EQ(editor.Setup().stars[0].mass, 500);
  EXPECT_NE(desktop::edit_mode::OverlayText().find("Edit mode"), std::string::npos);

  const TempDir dir;
  const std::string file = (dir / "edited.json").string();
  formats::WriteSetupFile(file, editor.Setup());
  // Enter starts the run from the table edited.
  const long long passes = RunAFewPasses([] { Key(Qt::Key_Return); });
  EXPECT_FALSE(desktop::edit_mode::Active());
  ExpectTheRunnersRun(file, passes);
}

TEST_F(Setups, OpenLessonStartsTheLessonTheRunnersSetupNameGives) {
  desktop::ShowLessons();
  QDialog* dialog = desktop::LessonsDialog();
  ASSERT_NE(dialog, nullptr);
  auto* list = dialog->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), static_cast<int>(formats::Lessons().size()));
  list->setCurrentRow(1);
  const std::string name = list->currentItem()->data(Qt::UserRole).toString().toStdString();
  // The description of the lesson chosen shows beside the list.
  const std::string description = formats::FindLesson(name).description;
  bool described = false;
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    described = described || label->text().toStdString() == description;
  }
  EXPECT_TRUE(described);
  QPushButton* open = nullptr;
  for (QPushButton* button : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
    if (button->text() == "Open") open = button;
  }
  ASSERT_NE(open, nullptr);
  const long long passes = RunAFewPasses([open] { open->click(); });
  EXPECT_FALSE(dialog->isVisible());
  ExpectTheRunnersRun(name, passes);
}

TEST_F(Setups, EditingAPausedRunStartsFromItsStarsAndOpeningALessonOverItAsksFirst) {
  formats::Setup taken;
  RunSteps({[] { return ActiveRun() != nullptr && ActiveRun()->passCount >= 5; },
            [&] {
              Schedule().Pause();
              desktop::EditSetup();
              EXPECT_TRUE(desktop::edit_mode::Active());
              taken = CaptureSetup();
              return true;
            },
            [] {
              // A lesson over the paused run: a question, and Cancel keeps it.
              QString error;
              EXPECT_TRUE(desktop::OpenSetup("kepler", &error));
              return true;
            },
            [] { return Question() != nullptr; },
            [] {
              Question()->button(QMessageBox::Cancel)->click();
              return true;
            },
            [] {
              PressStop();
              return true;
            }});
  ASSERT_TRUE(desktop::edit_mode::Active());
  const formats::Setup& edited = desktop::edit_mode::Editor()->Setup();
  ASSERT_EQ(edited.stars.size(), taken.stars.size());
  for (std::size_t k = 0; k < taken.stars.size(); ++k) {
    EXPECT_EQ(edited.stars[k].x, taken.stars[k].x);
    EXPECT_EQ(edited.stars[k].vy, taken.stars[k].vy);
    EXPECT_EQ(edited.stars[k].mass, taken.stars[k].mass);
  }
  EXPECT_EQ(edited.width, taken.width);
}

// The mass box (M) of the chosen star: a number the setup takes sets it,
// whatever the locale; anything else is refused in a message, the mass kept.
TEST_F(Setups, TheMassBoxSetsTheChosenStarsMassOrSaysWhyNot) {
  formats::Setup start;
  start.width = Display()->View().AreaWidth();
  start.height = Display()->View().AreaHeight();
  start.stars = {{0, 0, 0, 0, 1000}, {30, 0, 0, 5, 1}};
  desktop::edit_mode::Begin(start);
  setup_editor::Editor& editor = *desktop::edit_mode::Editor();
  Click(Shown(editor.StarAt(1)));
  ASSERT_EQ(editor.Selected(), 1);
  const auto box = [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* input = qobject_cast<QInputDialog*>(widget); input != nullptr && input->isVisible()) return input;
    }
    return static_cast<QInputDialog*>(nullptr);
  };
  for (const auto& [typed, mass, refused] :
       std::vector<std::tuple<const char*, double, bool>>{{"3.5", 3.5, false},
                                                          {" 0.125 ", 0.125, false},
                                                          {"3,5", 0.125, true},
                                                          {"0", 0.125, true},
                                                          {"-2", 0.125, true},
                                                          {"1e51", 0.125, true},
                                                          {"nan", 0.125, true}}) {
    SCOPED_TRACE(typed);
    Activate(Display());  // back from the box before
    Key(Qt::Key_M);
    ASSERT_TRUE(WaitUntil([&] { return box() != nullptr; }));
    box()->setTextValue(typed);
    box()->accept();
    EXPECT_EQ(editor.Setup().stars[1].mass, mass);
    QMessageBox* message = nullptr;
    WaitUntil([&] { return (message = Question()) != nullptr; }, refused ? 5000 : 200);
    EXPECT_EQ(message != nullptr, refused);
    if (message != nullptr) {
      EXPECT_TRUE(message->text().contains("no mass")) << message->text().toStdString();
      message->close();
      WaitUntil([] { return Question() == nullptr; });
    }
  }
}

TEST_F(Setups, ASetupFileDroppedOnTheDisplayStartsItsRun) {
  const TempDir dir;
  const std::string file = (dir / "dropped.csv").string();
  {
    std::ofstream out(file);
    out << "x,y,vx,vy,mass\n0,0,0,0,1000\n40,0,0,5,1\n-60,0,0,-4,2\n";
  }
  const long long passes = RunAFewPasses([&] {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Display(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Display(), &drop);
    EXPECT_TRUE(drop.isAccepted());
  });
  EXPECT_EQ(Sim.StarCountStart, 2);
  ExpectTheRunnersRun(file, passes);
}

TEST_F(Setups, AFileThatIsNoSetupIsRefusedInOneSentenceAndTheRunGoesOn) {
  const TempDir dir;
  const std::string bad = (dir / "bad.csv").string();
  {
    std::ofstream out(bad);
    out << "x,y,vx,vy,mass\n0,0,0,0,1000\n1,2,3,abc,1\n";
  }
  const long long before = RunNumber();
  long long passAtRefusal = -1;
  RunSteps({[] { return ActiveRun() != nullptr && ActiveRun()->passCount >= 5; },
            [&] {
              QString error;
              EXPECT_FALSE(desktop::OpenSetup(bad, &error));
              EXPECT_TRUE(error.contains("line 3")) << error.toStdString();
              EXPECT_TRUE(error.contains("vy")) << error.toStdString();
              passAtRefusal = ActiveRun()->passCount;
              return true;
            },
            // The same run goes on making passes.
            [&] { return ActiveRun() != nullptr && ActiveRun()->passCount > passAtRefusal + 5; },
            [] {
              PressStop();
              return true;
            }});
  EXPECT_EQ(RunNumber(), before + 1);
}

}  // namespace
}  // namespace starsim::testing
