// The desktop program's additions around its windows, on Qt Widgets under
// the offscreen platform: the display window's keys, the pace overlay (on
// screen, never in the picture), Save picture and the tooltips. (The offscreen
// platform activates every window it shows, so the focus staying put under a
// window manager is checked end to end.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/desktop.h"
#include "app/help_text.h"
#include "engine/state.h"
#include "formats/snapshot.h"
#include "platform/pace.h"
#include "platform/qt/toolkit_qt.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"

namespace {

using platform::qt::ControlWidget;
using platform::qt::DisplayImage;
using platform::qt::WindowWidget;
using starsim::Form1;
using starsim::Form2;

constexpr QRgb kBackground = 0xFF000000u | platform::kDisplayBackground;

platform::PassSchedule& Schedule() { return platform::pace::Schedule(); }
QPushButton* PushButton(platform::Button button) { return qobject_cast<QPushButton*>(ControlWidget(button)); }

class ProgramEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    starsim::StartProgram();
    starsim::desktop::Install();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowWidget(Form1.window)));
  }
};

class Desktop : public ::testing::Test {
 protected:
  void TearDown() override {
    starsim::desktop::SetPace(0);
    if (Schedule().Paused()) starsim::desktop::TogglePause();
    EXPECT_FALSE(starsim::RunInProgress());
  }
};

// Presses Simulate; `during` runs from inside the run's yields after
// `afterMs` and must end the run (or have it ended).
void RunAndThen(int afterMs, const std::function<void()>& during) {
  QObject context;
  QTimer::singleShot(afterMs, &context, during);
  QTimer::singleShot(20000, &context, [] { starsim::Sim.StopRequested = 1; });
  PushButton(Form1.CommandSimulate)->click();
}

QWidget* ActiveDisplay() {
  QWidget* display = WindowWidget(Form2.window);
  platform::ShowWindow(Form2.window);
  display->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(display));
  return display;
}

TEST_F(Desktop, TheDisplaysKeysPauseStepAndChangeThePace) {
  QWidget* display = ActiveDisplay();
  struct Press {
    Qt::Key key;
    double rate;
    bool paused;
    const char* overlay;
  };
  const Press presses[] = {
      {Qt::Key_Minus, 1e6, false, "1,000,000 passes/s"},
      {Qt::Key_Minus, 5e5, false, "500,000 passes/s"},
      {Qt::Key_Plus, 1e6, false, "1,000,000 passes/s"},
      // No run going on: nothing to pause or step, and the overlay says so.
      {Qt::Key_Space, 1e6, false, "no run going on \u00b7 Simulate starts one"},
      {Qt::Key_Right, 1e6, false, "no run going on \u00b7 Simulate starts one"},
      {Qt::Key_0, 0, false, ""},
      {Qt::Key_Plus, 0, false, ""},
      {Qt::Key_Space, 0, false, "no run going on \u00b7 Simulate starts one"},
  };
  auto* widget = platform::qt::DisplayWidgetOf(Form2.window);
  for (const Press& p : presses) {
    QTest::keyClick(display, p.key);
    EXPECT_EQ(Schedule().Rate(), p.rate) << p.overlay;
    EXPECT_EQ(Schedule().Paused(), p.paused) << p.overlay;
    EXPECT_EQ(widget->OverlayText(), QString::fromUtf8(p.overlay));
  }
}

TEST_F(Desktop, TheDisplaysKeysDoNotReachTheControlWindow) {
  // Typed into Limit, "0" and "-" are Limit's; the pace stays as it is.
  QWidget* control = WindowWidget(Form1.window);
  control->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(control));
  auto* limit = qobject_cast<QLineEdit*>(ControlWidget(Form1.Tlimit));
  limit->setFocus();
  limit->clear();
  QTest::keyClicks(limit, "-10 ");
  EXPECT_EQ(limit->text(), "-10 ");
  EXPECT_EQ(Schedule().Rate(), 0);
  EXPECT_FALSE(Schedule().Paused());
  limit->setText("1");
}

TEST_F(Desktop, TheOverlayIsPaintedOverThePictureNeverIntoIt) {
  platform::ClearSurface(Form2.window);
  QWidget* display = ActiveDisplay();
  starsim::desktop::SetPace(1000);
  const QImage painted = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage picture = DisplayImage(Form2.window);
  // The corner shows the overlay on screen; the picture is still blank.
  EXPECT_NE(painted.scaled(display->size()).pixel(2, 2), kBackground);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) ASSERT_EQ(picture.pixel(x, y), kBackground) << x << "," << y;
  }
  starsim::desktop::SetPace(0);
  EXPECT_TRUE(platform::qt::DisplayWidgetOf(Form2.window)->OverlayText().isEmpty());
}

TEST_F(Desktop, APacedRunIsHeldToItsPaceAndPauseStopsItsPasses) {
  // 200 passes a second for about half a second: far fewer passes than the
  // hundreds of thousands an unpaced run of ten stars makes.
  starsim::desktop::SetPace(200);
  std::int32_t whenPaused = -1;
  std::function<void()> pause = [&] {
    // A busy machine may still be setting the run up: look again shortly.
    if (starsim::ActiveRun() == nullptr) {
      QTimer::singleShot(20, pause);
      return;
    }
    starsim::desktop::TogglePause();
    whenPaused = starsim::ActiveRun()->passCount;
    QTimer::singleShot(300, [] { PushButton(Form1.CommandEnd)->click(); });
  };
  RunAndThen(500, pause);
  EXPECT_GT(whenPaused, 20);
  EXPECT_LT(whenPaused, 400);
  // Nothing moved while paused.
  EXPECT_EQ(starsim::LastRun.passCount, whenPaused);
}

TEST_F(Desktop, SavePictureWritesTheDisplaysPicturePixelForPixel) {
  RunAndThen(300, [] { PushButton(Form1.CommandEnd)->click(); });
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("picture.png");
  QString error;
  starsim::desktop::SetPace(1000);  // an overlay on screen must not reach the file
  ASSERT_TRUE(starsim::desktop::SavePicture(path, &error)) << error.toStdString();
  const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
  const QImage picture = DisplayImage(Form2.window);
  ASSERT_EQ(saved.size(), picture.size());
  int plotted = 0, differing = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      plotted += picture.pixel(x, y) != kBackground ? 1 : 0;
      differing += picture.pixel(x, y) != saved.pixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(plotted, 10);

  // A file that cannot be written: false, and the message names it.
  const QString bad = folder.filePath("no such folder/picture.png");
  EXPECT_FALSE(starsim::desktop::SavePicture(bad, &error));
  EXPECT_TRUE(error.contains(bad)) << error.toStdString();
}

std::string ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll().toStdString();
}

TEST_F(Desktop, ARunSavedAndOpenedAgainGoesOnPausedFromWhereItWas) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("run.json");
  QString error;
  RunAndThen(300, [&] {
    EXPECT_TRUE(starsim::desktop::SaveRun(path, &error)) << error.toStdString();  // during the run
    PushButton(Form1.CommandEnd)->click();
  });
  const std::string saved = ReadAll(path);
  const starsim::formats::Snapshot snapshot = starsim::formats::ParseSnapshot(saved);

  // Another run in between; then the saved one comes back, paused: the
  // windows and the state are exactly what was saved, until a step.
  RunAndThen(200, [] { PushButton(Form1.CommandEnd)->click(); });
  std::string whenOpened;
  std::int32_t afterStep = -1;
  QTimer::singleShot(0, [&] { ASSERT_TRUE(starsim::desktop::OpenRun(path, &error)) << error.toStdString(); });
  QTimer::singleShot(300, [&] {
    ASSERT_NE(starsim::ActiveRun(), nullptr);
    EXPECT_TRUE(Schedule().Paused());
    whenOpened = starsim::formats::SnapshotText(starsim::CaptureSnapshot());
    starsim::desktop::Step();
    QTimer::singleShot(200, [&] {
      afterStep = starsim::ActiveRun()->passCount;
      PushButton(Form1.CommandEnd)->click();
    });
  });
  QTimer::singleShot(20000, [] { starsim::Sim.StopRequested = 1; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return afterStep >= 0 && !starsim::RunInProgress(); }, 20000));
  EXPECT_EQ(whenOpened, saved);
  EXPECT_EQ(afterStep, snapshot.context.passCount + 1);
  EXPECT_EQ(DisplayImage(Form2.window).size(), QSize(snapshot.picture.width, snapshot.picture.height));
}

TEST_F(Desktop, AFileThatIsNotASnapshotChangesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("broken.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"format\":\"starsim-snapshot\",\"version\":1,\"StarCount\":5000}");
  file.close();
  const QImage before = DisplayImage(Form2.window);
  const std::string tstars = platform::FieldText(Form1.Tstars);
  QString error;
  EXPECT_FALSE(starsim::desktop::OpenRun(path, &error));
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
  EXPECT_FALSE(starsim::RunInProgress());
  EXPECT_EQ(DisplayImage(Form2.window), before);
  EXPECT_EQ(platform::FieldText(Form1.Tstars), tstars);
  EXPECT_FALSE(Schedule().Paused());
}

TEST_F(Desktop, TheDefaultPictureNameCarriesTheTime) {
  const QString name = QFileInfo(starsim::desktop::DefaultPictureName()).fileName();
  EXPECT_TRUE(QRegularExpression("^starsim-\\d{8}-\\d{6}\\.png$").match(name).hasMatch()) << name.toStdString();
}

TEST_F(Desktop, EveryControlCarriesItsTooltip) {
  for (const auto& [control, tip] : starsim::help::ToolTips()) {
    EXPECT_EQ(ControlWidget(control)->toolTip().toStdString(), tip);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The pace the keys choose is remembered in the user's settings: never in
  // those of whoever runs the tests.
  QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);
  return RUN_ALL_TESTS();
}
