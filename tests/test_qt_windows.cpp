// The three windows on Qt Widgets, under the offscreen platform: layout, tab
// order, runs started and stopped through the buttons, closing windows, and
// the display window's backing image.
//
// The windows exist once per process, so the program is started once and
// every test leaves it idle, with no run in progress.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/state.h"
#include "platform/qt/toolkit_qt.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace {

using platform::qt::ControlWidget;
using platform::qt::DisplayImage;
using platform::qt::WindowWidget;
using starsim::Form1;
using starsim::Form2;
using starsim::Form3;

constexpr QRgb kBackground = 0xFF000000u | platform::kDisplayBackground;

QPushButton* PushButton(platform::Button button) { return qobject_cast<QPushButton*>(ControlWidget(button)); }
QLineEdit* LineEdit(platform::Field field) { return qobject_cast<QLineEdit*>(ControlWidget(field)); }

QString TextOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  return QString();
}

// What painting the widget shows, one pixel per logical pixel whatever the
// device pixel ratio (each logical pixel is a block of equal device pixels).
QImage Painted(QWidget* widget) {
  const QImage grabbed = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  return grabbed.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

int CountNonBackground(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) count += row[x] != kBackground ? 1 : 0;
  }
  return count;
}

// What the control window looked like right after start-up, before any test
// ran a simulation or moved the focus.
struct Startup {
  QWidget* focus = nullptr;
  std::map<const QWidget*, QString> texts;
};
Startup startup;

class ProgramEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    starsim::StartProgram();
    QWidget* form = WindowWidget(Form1.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    startup.focus = QApplication::focusWidget();
    for (const QObject* child : form->children()) {
      if (const auto* widget = qobject_cast<const QWidget*>(child)) startup.texts[widget] = TextOf(widget);
    }
  }
};

// Presses Simulate and returns when the run has ended. Each step runs once,
// the given time after the press, from inside the run's yields; the last
// step is expected to end the run. A run still going after the watchdog time
// is stopped through End and fails the test.
struct Step {
  int atMs;
  std::function<void()> action;
};

void RunWithSteps(const std::vector<Step>& steps) {
  QObject context;  // cancels the timers that have not fired by the end
  for (const Step& step : steps) QTimer::singleShot(step.atMs, &context, step.action);
  bool watchdogFired = false;
  QTimer watchdog;
  watchdog.setInterval(20000);
  QObject::connect(&watchdog, &QTimer::timeout, &context, [&watchdogFired] {
    watchdogFired = true;
    if (PushButton(Form1.CommandEnd)->text() == "Stop") PushButton(Form1.CommandEnd)->click();
    starsim::Sim.StopRequested = 1;
  });
  watchdog.start();
  PushButton(Form1.CommandSimulate)->click();
  EXPECT_FALSE(watchdogFired) << "the run did not end when expected";
}

void ClickStop() {
  ASSERT_EQ(PushButton(Form1.CommandEnd)->text(), "Stop");
  PushButton(Form1.CommandEnd)->click();
}

class QtProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::TerminateRequested()) GTEST_SKIP() << "the program has already quit";
  }
  void TearDown() override { EXPECT_FALSE(starsim::RunInProgress()); }
};

TEST_F(QtProgram, ControlWindowHoldsItsControlsAtTheirPlaces) {
  const starsim::ControlWindow& f = Form1;
  // Caption or initial text, then left, top, width and height in twips.
  struct Case {
    platform::Control control;
    const char* className;
    const char* text;
    int left, top, width, height;
  };
  const Case cases[] = {
      {f.CommandSimulate, "QPushButton", "Simulate", 480, 240, 975, 375},
      {f.CommandEnd, "QPushButton", "End", 1800, 240, 975, 375},
      {f.CommandClear, "QPushButton", "Clear", 3240, 240, 975, 375},
      {f.Limax, "QLabel", "# of stars Start", 120, 840, 1335, 255},
      {f.Tstars, "QLineEdit", "10", 1560, 840, 735, 285},
      {f.Lstars, "QLabel", "# of stars", 2520, 840, 975, 255},
      {f.Timax, "QLineEdit", "0", 3600, 840, 735, 285},
      {f.Liend, "QLabel", "# of stars End", 120, 1200, 1215, 255},
      {f.Tiend, "QLineEdit", "1", 1560, 1200, 735, 285},
      {f.Lcycle, "QLabel", "Cycle", 2640, 1200, 615, 255},
      {f.Tcycle, "QLineEdit", "1", 3600, 1200, 735, 285},
      {f.Lecc, "QLabel", "Eccentricity", 480, 1560, 975, 255},
      {f.Tecc, "QLineEdit", "0", 1560, 1560, 735, 285},
      {f.Llimit, "QLabel", "Limit", 2640, 1560, 615, 255},
      {f.Tlimit, "QLineEdit", "1", 3600, 1560, 735, 285},
      {f.Lmcor, "QLabel", "Mass Correction", 120, 1920, 1215, 255},
      {f.Tmcor, "QLineEdit", "1", 1560, 1920, 735, 285},
      {f.Label1[0], "QLabel", "i", 120, 2280, 255, 255},
      {f.Tiprint[0], "QLineEdit", "1", 360, 2280, 735, 285},
      {f.Label1[1], "QLabel", "j", 1320, 2280, 255, 255},
      {f.Tjprint[0], "QLineEdit", "1", 1560, 2280, 735, 285},
      {f.Label1[2], "QLabel", "R", 2760, 2280, 255, 255},
      {f.Trmin[0], "QLineEdit", "1", 3000, 2280, 735, 285},
      {f.Label1[5], "QLabel", "i", 120, 2760, 255, 255},
      {f.Tjprint[1], "QLineEdit", "1", 360, 2760, 735, 285},
      {f.Label1[4], "QLabel", "j", 1320, 2760, 255, 255},
      {f.Tiprint[1], "QLineEdit", "1", 1560, 2760, 735, 285},
      {f.Label1[3], "QLabel", "R col", 2400, 2760, 615, 255},
      {f.Trmin[1], "QLineEdit", "1", 3000, 2760, 735, 285},
  };
  QWidget* form = WindowWidget(f.window);
  for (const Case& c : cases) {
    QWidget* widget = ControlWidget(c.control);
    ASSERT_NE(widget, nullptr);
    SCOPED_TRACE(TextOf(widget).toStdString() + " at " + std::to_string(c.left) + "," + std::to_string(c.top));
    EXPECT_STREQ(widget->metaObject()->className(), c.className);
    EXPECT_EQ(widget->parentWidget(), form);
    EXPECT_EQ(widget->geometry(), QRect(c.left / 15, c.top / 15, c.width / 15, c.height / 15));
    EXPECT_EQ(startup.texts[widget], QString::fromUtf8(c.text));
    EXPECT_TRUE(widget->isVisibleTo(form));
    // Labels never take the focus; every field and button here has a tab index.
    EXPECT_EQ(widget->focusPolicy() == Qt::NoFocus, qobject_cast<QLabel*>(widget) != nullptr);
  }
  EXPECT_EQ(startup.texts.size(), std::size(cases));  // nothing else on the form
}

TEST_F(QtProgram, WindowsHaveTheirTitlesAndSizes) {
  struct Case {
    platform::Window window;
    const char* title;
    int width, height;  // client pixels
  };
  const Case cases[] = {
      {Form1.window, "Control Form", 312, 214},
      {Form2.window, "Display Form", 312, 279},
      {Form3.window, "Table Display", 247, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const QWidget* widget = WindowWidget(c.window);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isWindow());
    EXPECT_EQ(widget->windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(widget->size(), QSize(c.width, c.height));
  }
  // The forms keep their size; the display can be resized by the user.
  EXPECT_EQ(WindowWidget(Form1.window)->minimumSize(), WindowWidget(Form1.window)->maximumSize());
  EXPECT_EQ(WindowWidget(Form3.window)->minimumSize(), WindowWidget(Form3.window)->maximumSize());
  EXPECT_EQ(WindowWidget(Form2.window)->minimumSize(), QSize(40, 40));
  EXPECT_EQ(platform::DrawWidth(Form2.window), 312.0f);
  EXPECT_EQ(platform::DrawHeight(Form2.window), 279.0f);
  EXPECT_EQ(DisplayImage(Form2.window).size(), QSize(312, 279));
}

TEST_F(QtProgram, WindowsSitSideBySideWithTheirFramesAbutting) {
  // Placed before any window was on screen, when no frame was known, and
  // again once the window system told the frames: each window's frame starts
  // where the previous one's ends.
  platform::ShowWindow(Form2.window);
  platform::ShowWindow(Form3.window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WindowWidget(Form3.window)));
  const platform::Window windows[] = {Form1.window, Form2.window, Form3.window};
  int expectedLeft = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const QWidget* widget = WindowWidget(windows[k]);
    EXPECT_EQ(widget->frameGeometry().topLeft(), QPoint(expectedLeft, 0));
    EXPECT_EQ(platform::WindowLeft(windows[k]), 15.0f * static_cast<float>(expectedLeft));
    EXPECT_EQ(platform::WindowTop(windows[k]), 0.0f);
    // Once on screen the outer width includes the frame.
    EXPECT_EQ(platform::WindowOuterWidth(windows[k]), 15.0f * static_cast<float>(widget->frameGeometry().width()));
    EXPECT_GE(widget->frameGeometry().width(), widget->width());
    expectedLeft += widget->frameGeometry().width();
  }
}

TEST_F(QtProgram, SimulateHasTheFocusAtStartAndTabFollowsTheTabIndexes) {
  ASSERT_NE(startup.focus, nullptr);
  EXPECT_EQ(startup.focus, ControlWidget(Form1.CommandSimulate));

  const starsim::ControlWindow& f = Form1;
  const platform::Control cycle[] = {f.Timax,      f.Tiend,      f.Tecc,       f.Tmcor,
                                     f.Tstars,     f.CommandEnd, f.Tcycle,     f.Tlimit,
                                     f.Tiprint[0], f.Tjprint[0], f.Trmin[0],   f.CommandClear,
                                     f.Trmin[1],   f.Tjprint[1], f.Tiprint[1], f.CommandSimulate};
  QWidget* form = WindowWidget(f.window);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  ControlWidget(f.CommandSimulate)->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), ControlWidget(f.CommandSimulate));
  for (const platform::Control& next : cycle) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ControlWidget(next))
        << "after Tab expected " << TextOf(ControlWidget(next)).toStdString();
  }
}

TEST_F(QtProgram, AClickedButtonKeepsTheFocusAndShowsItsFocusFrame) {
  // A click leaves the focus on the button, where Space presses it again:
  // the style's focus frame must show it, as it does after Tab. (Clear is
  // clicked: it only shows the blank display.)
  QWidget* form = WindowWidget(Form1.window);
  QPushButton* clear = PushButton(Form1.CommandClear);
  LineEdit(Form1.Tstars)->setFocus(Qt::MouseFocusReason);
  const QImage unfocused = clear->grab().toImage();
  QTest::mouseClick(clear, Qt::LeftButton);
  // The display window that Clear showed may have taken the activation.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  ASSERT_TRUE(clear->hasFocus());
  EXPECT_NE(clear->grab().toImage(), unfocused) << "the focused button looks like an unfocused one";
}

TEST_F(QtProgram, StopEndsTheRunAfterItsPass) {
  bool running = false;
  RunWithSteps({{300, [&] {
                   running = starsim::RunInProgress();
                   ClickStop();
                 }}});
  EXPECT_TRUE(running);
  EXPECT_FALSE(starsim::RunInProgress());
  EXPECT_EQ(PushButton(Form1.CommandEnd)->text(), "End");
  EXPECT_EQ(starsim::Sim.StopRequested, 0);
  EXPECT_TRUE(platform::IsWindowVisible(Form2.window));
  EXPECT_TRUE(platform::IsWindowVisible(Form3.window));
}

TEST_F(QtProgram, SimulateDuringARunRestartsItWithoutNesting) {
  bool restartReturned = false;
  bool runningAfterRestart = false;
  bool restartReturnedBeforeStop = false;
  RunWithSteps({
      {200,
       [&] {
         PushButton(Form1.CommandSimulate)->click();
         restartReturned = true;
         runningAfterRestart = starsim::RunInProgress();
       }},
      {600,
       [&] {
         // Still inside the first press: the second one only asked for the
         // restart and returned.
         restartReturnedBeforeStop = restartReturned;
         ClickStop();
       }},
  });
  EXPECT_TRUE(runningAfterRestart);
  EXPECT_TRUE(restartReturnedBeforeStop);
  EXPECT_FALSE(starsim::RunInProgress());
  EXPECT_EQ(PushButton(Form1.CommandEnd)->text(), "End");
  EXPECT_EQ(starsim::Sim.StopRequested, 0);
}

TEST_F(QtProgram, ClosingDisplayAndTableHidesThemAndTheRunGoesOn) {
  bool closedDisplay = true, closedTable = true;
  bool hidden = false, runningAfterClose = false;
  RunWithSteps({
      {200,
       [&] {
         closedDisplay = WindowWidget(Form2.window)->close();
         closedTable = WindowWidget(Form3.window)->close();
         hidden = !platform::IsWindowVisible(Form2.window) && !platform::IsWindowVisible(Form3.window);
       }},
      {500,
       [&] {
         runningAfterClose = starsim::RunInProgress();
         ClickStop();
       }},
  });
  EXPECT_TRUE(closedDisplay);
  EXPECT_TRUE(closedTable);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(runningAfterClose);
  EXPECT_FALSE(platform::TerminateRequested());
  EXPECT_FALSE(platform::IsWindowVisible(Form2.window));

  // Clear brings the display back; the next run brings the table back.
  PushButton(Form1.CommandClear)->click();
  EXPECT_TRUE(platform::IsWindowVisible(Form2.window));
  EXPECT_FALSE(platform::IsWindowVisible(Form3.window));
  bool tableShown = false;
  RunWithSteps({{100, [&] {
                   tableShown = platform::IsWindowVisible(Form3.window);
                   ClickStop();
                 }}});
  EXPECT_TRUE(tableShown);
}

TEST_F(QtProgram, TrailsSurviveHidingAndRepaintingUntilCleared) {
  RunWithSteps({{400, ClickStop}});
  const QImage trails = DisplayImage(Form2.window);
  ASSERT_GT(CountNonBackground(trails), 0) << "the run drew nothing";

  // Covered, hidden, shown again: the same pixels, and painting shows them.
  QWidget* display = WindowWidget(Form2.window);
  platform::HideWindow(Form2.window);
  platform::Yield();
  platform::ShowWindow(Form2.window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
  EXPECT_EQ(DisplayImage(Form2.window), trails);
  EXPECT_EQ(Painted(display), trails);

  PushButton(Form1.CommandClear)->click();
  EXPECT_EQ(CountNonBackground(DisplayImage(Form2.window)), 0);
  EXPECT_EQ(CountNonBackground(Painted(display)), 0);
  EXPECT_TRUE(platform::IsWindowVisible(Form2.window));
}

TEST_F(QtProgram, TypingAPositiveLimitSetsItAndWipesTheDisplay) {
  QLineEdit* limit = LineEdit(Form1.Tlimit);
  // Typed key by key: "" and "0" leave the limit alone, "7" sets it.
  struct Case {
    const char* text;
    std::int16_t limit;
    bool wiped;
  };
  const Case cases[] = {{"", 1, false}, {"0", 1, false}, {"7", 7, true}, {"2.5", 2, true}};
  starsim::Sim.Limit = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    limit->clear();
    platform::ClearSurface(Form2.window);
    platform::PlotPoint(Form2.window, 10, 10, 0x00FF0000u);
    QTest::keyClicks(limit, c.text);
    EXPECT_EQ(limit->text(), c.text);
    EXPECT_EQ(starsim::Sim.Limit, c.limit);
    EXPECT_EQ(CountNonBackground(DisplayImage(Form2.window)), c.wiped ? 0 : 1);
    starsim::Sim.Limit = 1;
  }
  limit->setText("1");
  EXPECT_EQ(starsim::Sim.Limit, 1);
}

// A display of its own, so that the program's display is not disturbed.
platform::Window ProbeDisplay() {
  static const platform::Window probe = platform::CreateDisplayWindow("Probe", 60 * 15, 50 * 15);
  return probe;
}

TEST(QtDisplay, PointsOutsideTheAreaOrNotFiniteAreDropped) {
  const platform::Window probe = ProbeDisplay();
  ASSERT_EQ(platform::DrawWidth(probe), 60.0f);
  ASSERT_EQ(platform::DrawHeight(probe), 50.0f);
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float big = std::numeric_limits<float>::max();
  struct Case {
    float x, y;
    int px, py;  // the pixel set, or -1 for a dropped point
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {59.99f, 49.99f, 59, 49},
      {-0.0f, 3.5f, 0, 3},
      {12.7f, 0.2f, 12, 0},
      {-0.5f, 5, -1, -1},
      {5, -0.01f, -1, -1},
      {60, 5, -1, -1},
      {5, 50, -1, -1},
      {nan, 5, -1, -1},
      {5, nan, -1, -1},
      {inf, 5, -1, -1},
      {-inf, 5, -1, -1},
      {5, inf, -1, -1},
      {5, -inf, -1, -1},
      {big, big, -1, -1},
      {-big, 5, -1, -1},
      {2147483648.0f, 5, -1, -1},
      {5, -2147483904.0f, -1, -1},
      {1e30f, -1e30f, -1, -1},
  };
  constexpr platform::Color colour = 0x00123456u;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    platform::ClearSurface(probe);
    platform::PlotPoint(probe, c.x, c.y, colour);
    const QImage image = DisplayImage(probe);
    if (c.px < 0) {
      EXPECT_EQ(CountNonBackground(image), 0);
    } else {
      EXPECT_EQ(CountNonBackground(image), 1);
      EXPECT_EQ(image.pixel(c.px, c.py), 0xFF000000u | colour);
    }
  }
}

TEST(QtDisplay, ResizingKeepsTheTopLeftAndStaysAboveTheMinimum) {
  const platform::Window probe = ProbeDisplay();
  QWidget* widget = WindowWidget(probe);
  platform::ClearSurface(probe);
  platform::PlotPoint(probe, 2, 3, 0x00FF0000u);
  platform::PlotPoint(probe, 59, 49, 0x0000FF00u);

  widget->resize(80, 70);
  EXPECT_EQ(platform::DrawWidth(probe), 80.0f);
  EXPECT_EQ(platform::DrawHeight(probe), 70.0f);
  QImage image = DisplayImage(probe);
  ASSERT_EQ(image.size(), QSize(80, 70));
  EXPECT_EQ(image.pixel(2, 3), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(59, 49), 0xFF00FF00u);
  EXPECT_EQ(CountNonBackground(image), 2);
  platform::PlotPoint(probe, 79.5f, 69.5f, 0x000000FFu);
  EXPECT_EQ(DisplayImage(probe).pixel(79, 69), 0xFF0000FFu);

  widget->resize(10, 10);
  EXPECT_EQ(platform::DrawWidth(probe), 40.0f);
  EXPECT_EQ(platform::DrawHeight(probe), 40.0f);
  image = DisplayImage(probe);
  ASSERT_EQ(image.size(), QSize(40, 40));
  EXPECT_EQ(image.pixel(2, 3), 0xFFFF0000u);
  EXPECT_EQ(CountNonBackground(image), 1);
  widget->resize(60, 50);
}

TEST(QtDisplay, PlottedPointsReachTheScreen) {
  const platform::Window probe = ProbeDisplay();
  QWidget* widget = WindowWidget(probe);
  platform::ShowWindow(probe);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  platform::ClearSurface(probe);
  QTest::qWait(50);

  // Only the area around new points is repainted: the screen must still
  // show every point plotted since the last frame.
  platform::PlotPoint(probe, 50, 40, 0x0000FF00u);
  platform::PlotPoint(probe, 3, 4, 0x00FF0000u);
  platform::PlotPoint(probe, 20, 45, 0x000000FFu);
  const QImage plotted = DisplayImage(probe);
  ASSERT_EQ(CountNonBackground(plotted), 3);
  const auto onScreen = [widget] {
    const QImage grabbed =
        widget->screen()->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return grabbed.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  };
  QImage shown = onScreen();
  for (int wait = 0; wait < 200 && shown != plotted; ++wait) {
    QTest::qWait(10);
    shown = onScreen();
  }
  EXPECT_EQ(shown, plotted);
  platform::HideWindow(probe);
}

int changes = 0;
void CountChange() { ++changes; }

TEST(QtFields, TextAndColoursRoundTrip) {
  static const platform::Window form = platform::CreateFormWindow("Fields", 1500, 600);
  static const platform::Field field = platform::CreateField(form, {0, 0, 1500, 300}, "", 0);
  static const platform::Field other = platform::CreateField(form, {0, 300, 1500, 300}, "", 1);
  platform::OnChange(field, CountChange);
  QLineEdit* edit = LineEdit(field);
  const QPalette defaults = QApplication::palette(edit);

  // Every change runs the handler once; writing the same text is no change.
  changes = 0;
  const char* texts[] = {"Größe ✓", "-1e+308", "", " 7"};
  for (const char* text : texts) {
    platform::SetFieldText(field, text);
    EXPECT_EQ(platform::FieldText(field), text);
  }
  platform::SetFieldText(field, " 7");
  EXPECT_EQ(changes, 4);

  const platform::Color colours[] = {0x00FF8000u, 0x00000000u, 0x00FFFFFFu, platform::kDefaultColor};
  for (const platform::Color colour : colours) {
    SCOPED_TRACE(colour);
    platform::SetFieldBackColor(field, colour);
    platform::SetFieldTextColor(field, colour);
    EXPECT_EQ(platform::FieldBackColor(field), colour);
    const QColor expected =
        colour == platform::kDefaultColor ? defaults.color(QPalette::Base) : QColor::fromRgb(0xFF000000u | colour);
    const QColor expectedText =
        colour == platform::kDefaultColor ? defaults.color(QPalette::Text) : QColor::fromRgb(0xFF000000u | colour);
    EXPECT_EQ(edit->palette().color(QPalette::Base), expected);
    EXPECT_EQ(edit->palette().color(QPalette::Text), expectedText);
    // The value read back can be given to another field.
    platform::SetFieldBackColor(other, platform::FieldBackColor(field));
    EXPECT_EQ(LineEdit(other)->palette().color(QPalette::Base), expected);
  }
}

TEST_F(QtProgram, ANumberTooWideForItsFieldShrinksInsteadOfLosingDigits) {
  QLineEdit* cycle = LineEdit(starsim::Form1.Tcycle);
  const QFont base = cycle->window()->font();
  platform::SetFieldText(starsim::Form1.Tcycle, " 7");
  EXPECT_EQ(cycle->font().pixelSize(), base.pixelSize());
  platform::SetFieldText(starsim::Form1.Tcycle, " 21432394");
  EXPECT_LT(cycle->font().pixelSize(), base.pixelSize());
  EXPECT_LE(QFontMetrics(cycle->font()).horizontalAdvance(cycle->text()), cycle->contentsRect().width());
  EXPECT_EQ(cycle->cursorPosition(), 0);  // if anything is cut, it is the end
  platform::SetFieldText(starsim::Form1.Tcycle, " 8");
  EXPECT_EQ(cycle->font().pixelSize(), base.pixelSize());
}

using QtProgramEnd = QtProgram;

// In a suite of its own, defined last so that it runs last: the program
// ends. Closing the control window through its frame during a run ends the
// run, and the main loop returns 0.
TEST_F(QtProgramEnd, ClosingTheControlWindowDuringARunQuitsWithStatusZero) {
  bool closed = true;
  QObject context;
  QTimer::singleShot(0, &context, [&] {
    RunWithSteps({{300, [&] { closed = WindowWidget(Form1.window)->close(); }}});
  });
  QTimer::singleShot(30000, &context, [] { QCoreApplication::exit(1); });
  const int status = QApplication::exec();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(closed);  // the handler took over the close
  EXPECT_TRUE(platform::TerminateRequested());
  EXPECT_FALSE(starsim::RunInProgress());
  for (const platform::Window window : {Form1.window, Form2.window, Form3.window}) {
    EXPECT_FALSE(platform::IsWindowVisible(window));
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);
  return RUN_ALL_TESTS();
}
