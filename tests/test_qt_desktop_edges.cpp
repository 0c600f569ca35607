// Rough edges of the desktop program a new user met, on Qt Widgets under the
// offscreen platform: the remembered pace, the overlay while paused or
// stepping, Ctrl+D bringing closed run windows back as they were, the help
// window within the screen, and messages about files that are not UTF-8.
// (Where the window manager matters, tests/e2e covers it under openbox.)
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <fstream>
#include <optional>
#include <string>

#include "app/desktop.h"
#include "app/graphs_window.h"
#include "app/message_text.h"
#include "desktop_fixture.h"
#include "files_fixture.h"
#include "formats/snapshot.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/table_window.h"

namespace starsim::testing {
namespace {

using platform::qt::ControlWidget;
using platform::qt::WindowWidget;

QString Overlay() { return platform::qt::DisplayWidgetOf(Form2.window)->OverlayText(); }

class DesktopEdges : public ::testing::Test {
 protected:
  void TearDown() override {
    desktop::SetPace(0);
    if (Schedule().Paused()) desktop::TogglePause();
    EXPECT_FALSE(RunInProgress());
  }
};

TEST_F(DesktopEdges, ThePaceChosenWithTheKeysIsTheNextStartsPace) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "starsim", "starsim");
  settings.remove("pace");
  EXPECT_EQ(desktop::StartingPace(std::nullopt), platform::kDefaultRate);  // nothing chosen yet

  desktop::SetPace(0);
  QWidget* display = WindowWidget(Form2.window);
  Activate(display);
  QTest::keyClick(display, Qt::Key_Minus);
  QTest::keyClick(display, Qt::Key_Minus);
  EXPECT_EQ(Schedule().Rate(), 5e5);
  EXPECT_EQ(desktop::StartingPace(std::nullopt), 5e5);
  // A pace from the command line is used, not remembered.
  desktop::SetPace(1234);
  EXPECT_EQ(desktop::StartingPace(std::nullopt), 5e5);
  EXPECT_EQ(desktop::StartingPace(7.5), 7.5);
  QTest::keyClick(display, Qt::Key_0);
  EXPECT_EQ(desktop::StartingPace(std::nullopt), 0);

  // Whatever else stands in the settings starts at the default pace.
  for (const char* stored : {"fast", "-3", "1e9", "0.01", "", "nan"}) {
    settings.setValue("pace", stored);
    settings.sync();
    EXPECT_EQ(desktop::StartingPace(std::nullopt), platform::kDefaultRate) << stored;
  }
}

TEST_F(DesktopEdges, WhilePausedTheOverlayFollowsEveryStepAndTellsThePaceOfTheResume) {
  desktop::SetPace(200);
  long long paused = -1;
  const auto expect = [](long long pass, const char* rate) {
    return QString::fromUtf8("paused \u00b7 pass ") + QString::fromStdString(platform::GroupedCount(pass)) +
           QString::fromUtf8(" \u00b7 ") + rate + " on resume";
  };
  int steps = 0;
  RunSteps({
      [] { return ActiveRun() != nullptr && ActiveRun()->passCount > 20; },
      [&] {
        desktop::TogglePause();
        return true;
      },
      // The run stops between two passes; the overlay then shows which.
      [&] {
        paused = ActiveRun()->passCount;
        return Overlay() == expect(paused, "200 passes/s");
      },
      // Five quick steps: each shows its pass as soon as it is made.
      [&] {
        if (steps > 0 && Overlay() != expect(paused + steps, "200 passes/s")) return false;
        if (steps == 5) return true;
        desktop::Step();
        ++steps;
        return false;
      },
      [&] {
        desktop::ChoosePace(10000);  // chosen while paused: shows before it applies
        return Overlay() == expect(paused + 5, "10,000 passes/s") && ActiveRun()->passCount == paused + 5;
      },
      [] {
        PressStop();
        return true;
      },
  });
  EXPECT_EQ(LastRun.passCount, paused + 5);
  EXPECT_EQ(steps, 5);
}

// A pause belongs to its run: Stop ends it, and the next Simulate runs at
// the pace set, not one pass and then "paused".
TEST_F(DesktopEdges, PauseThenStopThenSimulateRuns) {
  desktop::SetPace(2000);
  long long secondRun = 0;
  RunSteps({
      [] { return ActiveRun() != nullptr && ActiveRun()->passCount > 20; },
      [] {
        desktop::TogglePause();
        return true;
      },
      [] { return Overlay().startsWith("paused"); },
      [] {
        PressStop();
        return true;
      },
  });
  EXPECT_FALSE(Schedule().Paused());
  EXPECT_TRUE(WaitUntil([] { return Overlay() == "2,000 passes/s"; })) << Overlay().toStdString();
  RunSteps({
      [&] {
        secondRun = RunNumber();
        return ActiveRun() != nullptr && ActiveRun()->passCount > 200;
      },
      [] {
        EXPECT_EQ(Overlay(), "2,000 passes/s");
        PressStop();
        return true;
      },
  });
  EXPECT_GT(LastRun.passCount, 200);
  // And after the Stop, Right steps nothing: there is no run to step.
  QWidget* display = WindowWidget(Form2.window);
  Activate(display);
  QTest::keyClick(display, Qt::Key_Right);
  EXPECT_FALSE(Schedule().Paused());
  EXPECT_EQ(Overlay().toStdString(), platform::kNoRunText);
  EXPECT_EQ(RunNumber(), secondRun);
}

TEST_F(DesktopEdges, CtrlDInEveryWindowShowsTheRunWindowsAgainAsTheyWere) {
  desktop::SetPace(1000);
  QImage picture;
  std::string mass;
  std::int32_t pass = -1;
  graphs::ShowGraphs();
  desktop::ShowHelp();
  auto* limit = qobject_cast<QLineEdit*>(ControlWidget(Form1.Tlimit));
  // Where Ctrl+D is pressed: the control window (on a field and on a
  // button), the Graphs window and the help window.
  QWidget* const places[] = {limit, ControlWidget(Form1.CommandSimulate), graphs::Window(), desktop::HelpWindow()};
  std::size_t place = 0;
  std::vector<std::function<bool()>> steps = {
      [] { return ActiveRun() != nullptr && ActiveRun()->passCount > 100; },
      [&] {
        desktop::TogglePause();
        return true;
      },
      [&] {
        picture = platform::qt::DisplayImage(Form2.window);
        mass = platform::FieldText(Form3.Text1[0]);
        pass = ActiveRun()->passCount;
        return true;
      },
  };
  for (std::size_t k = 0; k < std::size(places); ++k) {
    steps.push_back([&] {
      WindowWidget(Form2.window)->close();
      WindowWidget(Form3.window)->close();
      QWidget* window = places[place]->window();
      window->show();
      window->activateWindow();
      return true;
    });
    steps.push_back([&] {
      if (QApplication::activeWindow() != places[place]->window()) return false;
      places[place]->setFocus();
      EXPECT_FALSE(platform::IsWindowVisible(Form2.window));
      QTest::keyClick(places[place], Qt::Key_D, Qt::ControlModifier);
      return true;
    });
    steps.push_back([&] {
      EXPECT_TRUE(platform::IsWindowVisible(Form2.window)) << "Ctrl+D in place " << place;
      EXPECT_TRUE(platform::IsWindowVisible(Form3.window)) << "Ctrl+D in place " << place;
      EXPECT_EQ(platform::qt::DisplayImage(Form2.window), picture) << "place " << place;
      EXPECT_EQ(platform::FieldText(Form3.Text1[0]), mass);
      EXPECT_EQ(ActiveRun()->passCount, pass);
      ++place;
      return true;
    });
  }
  steps.push_back([] {
    PressStop();
    return true;
  });
  RunSteps(steps);
  EXPECT_EQ(place, std::size(places));
  EXPECT_TRUE(limit->text() == "1" || limit->text() == " 1");  // Ctrl+D typed nothing into the field
}

TEST_F(DesktopEdges, TheHelpWindowStaysWithinTheScreenScrollsInsideAndEscapeClosesIt) {
  // Also run at twice the scale (tests/CMakeLists.txt), where the page no
  // longer fits the screen.
  desktop::ShowHelp();
  QWidget* help = desktop::HelpWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
  const QRect area = help->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(help->frameGeometry()))
      << "help at " << help->frameGeometry().x() << "," << help->frameGeometry().y() << " "
      << help->frameGeometry().width() << "x" << help->frameGeometry().height() << ", screen " << area.width() << "x"
      << area.height();
  auto* text = help->findChild<QTextBrowser*>();
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
  Activate(help);
  QTest::keyClick(help, Qt::Key_Escape);
  EXPECT_TRUE(WaitUntil([help] { return !help->isVisible(); }));
}

TEST(MessageText, ShowsBytesThatAreNotUtf8AsEscapes) {
  struct Case {
    const char* bytes;
    const char* shown;  // UTF-8
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\u00e9"},
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      {"run-\xff.json", "run-\\xFF.json"},
      {"\xe2\x82", "\\xE2\\x82"},                    // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\x80 ok", "\\x80 ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::MessageText(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

TEST_F(DesktopEdges, AFileWhoseNameOrContentsAreNotUtf8IsNamedWithEscapes) {
  const TempDir dir;
  // Not a snapshot: a byte that is not UTF-8 in the name and in the text.
  const std::string broken = (dir / "broken-\xff.json").string();
  std::ofstream(broken) << "{\"format\":\"\xfe\"}";
  QString error;
  EXPECT_FALSE(desktop::OpenRun(broken, &error));
  EXPECT_TRUE(error.contains("broken-\\xFF.json")) << error.toStdString();
  EXPECT_FALSE(error.contains(QChar(0xFFFD))) << error.toStdString();

  // A sound snapshot under such a name (as given on the command line) opens.
  desktop::SetPace(1000);
  RunAndThen(200, PressStop);
  const std::string saved = (dir / "saved-\xff.json").string();
  formats::WriteSnapshotFile(saved, CaptureSnapshot());
  const std::int32_t passes = LastRun.passCount;
  std::int32_t resumedAt = -1;
  QTimer::singleShot(0, [&] { EXPECT_TRUE(desktop::OpenRun(saved, &error)) << error.toStdString(); });
  QTimer::singleShot(300, [&] {
    if (ActiveRun() != nullptr) resumedAt = ActiveRun()->passCount;
    PressStop();
  });
  EXPECT_TRUE(WaitUntil([&] { return resumedAt >= 0 && !RunInProgress(); }));
  EXPECT_EQ(resumedAt, passes);  // paused where it was saved
}

// A damaged file gets its message in plain words, and the run paused
// behind it stays as it was: the same run, pass and pause.
TEST_F(DesktopEdges, ADamagedFileIsRefusedInPlainWordsAndTheRunStaysAsItWas) {
  const TempDir dir;
  const std::string damaged = (dir / "damaged.json").string();
  std::ofstream(damaged) << "{\n  \"format\": \"starsim-snapshot\",\n  \"version\": 1x\n}\n";
  desktop::SetPace(1000);
  long long run = 0, pass = -1;
  QString error;
  RunSteps({
      [] { return ActiveRun() != nullptr && ActiveRun()->passCount > 20; },
      [&] {
        desktop::TogglePause();
        return true;
      },
      [&] {
        run = RunNumber();
        pass = ActiveRun()->passCount;
        EXPECT_FALSE(desktop::OpenRun(damaged, &error));
        return true;
      },
      [&] {
        EXPECT_TRUE(Schedule().Paused());
        EXPECT_EQ(RunNumber(), run);
        EXPECT_EQ(ActiveRun()->passCount, pass);
        PressStop();
        return true;
      },
  });
  EXPECT_EQ(error.section('\n', 0, 0).toStdString(),
            "cannot load '" + damaged + "': not a saved run: the text is not JSON at line 3, column 15");
  EXPECT_TRUE(error.section('\n', 1).startsWith("it is not valid JSON: ")) << error.toStdString();
}

}  // namespace
}  // namespace starsim::testing
