// Rough edges of the desktop program a new user met, on Qt Widgets under the
// offscreen platform: the remembered pace, the overlay while paused or
// stepping, Ctrl+D bringing closed run windows back as they were, the help
// window within the screen, and messages about files that are not UTF-8.
// (Where the window manager matters, tests/e2e covers it under openbox.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/desktop.h"
#include "app/graphs_window.h"
#include "app/message_text.h"
#include "app/run_reader.h"
#include "app/screen_fit.h"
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
  const QString ended = QString::fromUtf8("run ended at pass %1 \u00b7 2,000 passes/s")
                            .arg(QString::fromStdString(platform::GroupedCount(LastRun.passCount)));
  EXPECT_TRUE(WaitUntil([&] { return Overlay() == ended; })) << Overlay().toStdString();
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

// The run windows in their order along the top of the screen: side by side
// where they fit, else overlapping as little as the width allows (empty
// margins first), never off the screen.
TEST(ScreenFit, TheRunWindowsStandInTheirOrderWithinTheWidth) {
  struct Case {
    int width;
    std::vector<int> lefts;
  };
  const std::vector<int> widths = {314, 314, 249}, spares = {24, 0, 15};
  const Case cases[] = {
      {1920, {0, 314, 628}},  // room to spare: side by side
      {877, {0, 314, 628}},   // exactly
      {800, {0, 263, 551}},   // 77 short: the control's empty 24 pixels, then 53 shared
      {600, {0, 163, 351}},   // overlapping most, the last still ending at the edge
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop::LeftsAlong(0, c.width, widths, spares), c.lefts) << c.width;
  }
  // Narrower than a window: in order, from the left edge, the last within.
  const std::vector<int> narrow = desktop::LeftsAlong(10, 300, widths, spares);
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_EQ(narrow[0], 10);
  EXPECT_LE(narrow[0], narrow[1]);
  EXPECT_LE(narrow[1], narrow[2]);
  EXPECT_LE(narrow[2] + widths[2], 310);
}

// A saved run whose display is larger than the screen: shown whole, scaled
// down to fit within the screen, while the run's display and its picture
// keep their size.
TEST_F(DesktopEdges, ADisplayLargerThanTheScreenIsAViewOfItsWholePicture) {
  const TempDir dir;
  const std::string large = (dir / "large.json").string();
  const Outcome saved =
      RunBatch({"--stars", "50", "--passes", "5", "--width", "3000", "--height", "2000", "--save", large, "--quiet"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  QString error;
  auto* display = platform::qt::DisplayWidgetOf(Form2.window);
  QRect frame, area;
  int pictureWidth = 0;
  RunSteps({[&] {
             if (ActiveRun() == nullptr) return false;
             frame = display->frameGeometry();
             area = display->screen()->availableGeometry();
             pictureWidth = platform::SurfacePicture(Form2.window).width;
             EXPECT_EQ(platform::DrawWidth(Form2.window), 3000.0f);
             EXPECT_EQ(platform::DrawHeight(Form2.window), 2000.0f);
             EXPECT_TRUE(display->Scaled());
             PressStop();
             return true;
           }},
           [&] { EXPECT_TRUE(desktop::OpenRun(large, &error)) << error.toStdString(); });
  EXPECT_TRUE(area.contains(frame)) << frame.width() << "x" << frame.height() << " on " << area.width() << "x"
                                    << area.height();
  EXPECT_EQ(pictureWidth, 3000);
  // A run that fits is shown at its own size again.
  const std::string small = (dir / "small.json").string();
  ASSERT_EQ(RunBatch({"--stars", "50", "--passes", "5", "--save", small, "--quiet"}).status, 0);
  RunSteps({[&] {
             if (ActiveRun() == nullptr || platform::DrawWidth(Form2.window) != 312.0f) return false;
             EXPECT_FALSE(display->Scaled());
             EXPECT_EQ(display->size(), QSize(312, 279));
             PressStop();
             return true;
           }},
           [&] { EXPECT_TRUE(desktop::OpenRun(small, &error)) << error.toStdString(); });
}

// Closing the control window, or End, while Save run's dialog is open does
// not quit and lose the save: the dialog comes to the front, and the save
// goes on from there.
TEST_F(DesktopEdges, ClosingWhileASaveDialogIsOpenKeepsTheDialogAndTheSave) {
  desktop::SetPace(1000);
  RunAndThen(150, PressStop);
  QTest::qWait(600);  // past the double-click guard of Stop
  QWidget* display = WindowWidget(Form2.window);
  QAction* saveRun = nullptr;
  for (QAction* action : display->actions()) {
    if (action->text().startsWith("Save run")) saveRun = action;
  }
  ASSERT_NE(saveRun, nullptr);
  saveRun->trigger();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* open = qobject_cast<QFileDialog*>(widget); open != nullptr && open->isVisible()) dialog = open;
    }
    return dialog != nullptr;
  }));

  WindowWidget(Form1.window)->close();
  EXPECT_FALSE(platform::TerminateRequested());
  PushButton(Form1.CommandEnd)->click();  // End, no run going on
  EXPECT_FALSE(platform::TerminateRequested());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(WindowWidget(Form1.window)->isVisible());

  const TempDir dir;
  const std::string path = (dir / "kept.json").string();
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path));
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(path); }));
  EXPECT_EQ(formats::ReadSnapshotFile(path).context.passCount, LastRun.passCount);
  // The dialog deletes itself once closed: let it go before the program ends.
  const QPointer<QFileDialog> closing(dialog);
  EXPECT_TRUE(WaitUntil([&] { return closing.isNull(); }));
}

// Waits for a run opened from the event loop (a drop, a menu entry) and
// stops it; gives the pass it opened at, or -1.
std::int32_t OpenedRunStopped(long long after) {
  std::int32_t openedAt = -1;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (openedAt >= 0 || ActiveRun() == nullptr || RunNumber() <= after) return;
    openedAt = ActiveRun()->passCount;
    PressStop();
  });
  look.start(20);
  EXPECT_TRUE(WaitUntil([&] { return openedAt >= 0 && !RunInProgress(); }, 10000));
  return openedAt;
}

// A saved run dropped on any of the program's windows opens, paused where
// it was saved; dropped on a field, it opens too and types nothing there.
TEST_F(DesktopEdges, ASavedRunDroppedOnAnyWindowOpens) {
  desktop::SetPace(1000);
  RunAndThen(150, PressStop);
  const TempDir dir;
  const std::string path = (dir / "dropped.json").string();
  formats::WriteSnapshotFile(path, CaptureSnapshot());
  const std::int32_t saved = LastRun.passCount;
  graphs::ShowGraphs();
  desktop::ShowHelp();
  QWidget* const targets[] = {ControlWidget(Form1.Tstars), WindowWidget(Form1.window), WindowWidget(Form2.window),
                              WindowWidget(Form3.window),  graphs::Window(),           desktop::HelpWindow()};
  for (QWidget* target : targets) {
    SCOPED_TRACE(target->window()->windowTitle().toStdString() + " " + target->metaObject()->className());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(OpenedRunStopped(RunNumber()), saved);
    EXPECT_EQ(platform::FieldText(Form1.Tstars).find("dropped"), std::string::npos);
  }
  desktop::HelpWindow()->close();
}

// Open recent, in the display's menu, lists the last five runs opened or
// saved, the latest first; an entry opens its run.
TEST_F(DesktopEdges, OpenRecentListsTheLastFiveRunsOpenedOrSaved) {
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "starsim", "starsim").remove("recent");
  desktop::SetPace(1000);
  RunAndThen(100, PressStop);
  const TempDir dir;
  std::vector<QString> runs;
  for (int k = 1; k <= 7; ++k) {
    runs.push_back(QString::fromStdString((dir / ("run" + std::to_string(k) + ".json")).string()));
    QString error;
    ASSERT_TRUE(desktop::SaveRun(runs.back(), &error)) << error.toStdString();
  }
  QMenu* recent = nullptr;
  for (QMenu* menu : WindowWidget(Form2.window)->findChildren<QMenu*>()) {
    if (menu->title() == "Open recent") recent = menu;
  }
  ASSERT_NE(recent, nullptr);
  const auto listed = [recent] {
    QMetaObject::invokeMethod(recent, "aboutToShow");
    std::vector<QString> entries;
    for (QAction* action : recent->actions()) entries.push_back(action->text().section("  ", 1));
    return entries;
  };
  EXPECT_EQ(listed(), (std::vector<QString>{runs[6], runs[5], runs[4], runs[3], runs[2]}));

  // Opened, a run goes to the top; its entry opens it.
  QString error;
  RunSteps({[] {
             if (ActiveRun() == nullptr) return false;
             PressStop();
             return true;
           }},
           [&] { EXPECT_TRUE(desktop::OpenRun(runs[0], &error)) << error.toStdString(); });
  EXPECT_EQ(listed(), (std::vector<QString>{runs[0], runs[6], runs[5], runs[4], runs[3]}));
  const long long opened = RunNumber();
  recent->actions().at(2)->trigger();  // run 6
  EXPECT_GE(OpenedRunStopped(opened), 0);
  EXPECT_EQ(listed().front(), runs[5]);
}

// A saved run from a named pipe: Open run comes back at once and the
// windows keep working while the pipe's writer takes its time; the run goes
// on, paused, once the writer has sent it whole.
TEST_F(DesktopEdges, ARunFromAPipeOpensWithoutHoldingUpTheWindows) {
  desktop::SetPace(1000);
  RunAndThen(150, PressStop);
  const std::string saved = formats::SnapshotText(CaptureSnapshot());
  const std::int32_t passes = LastRun.passCount;
  const TempDir dir;
  const std::string pipe = (dir / "run.fifo").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  QString error;
  ASSERT_TRUE(desktop::OpenRun(pipe, &error)) << error.toStdString();
  EXPECT_TRUE(desktop::Reading());
  int ticks = 0;  // the event loop goes on while nothing is sent
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    if (fd < 0) return;
    const auto send = [fd](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
    };
    // In two pieces, a moment apart.
    const std::string_view text(saved);
    send(text.substr(0, text.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(text.substr(text.size() / 2));
    ::close(fd);
  });
  // The run goes on inside the event loop: looked at from a timer, which
  // fires in its yields.
  std::int32_t resumedAt = -1;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (ActiveRun() == nullptr || !Schedule().Paused() || resumedAt >= 0) return;
    resumedAt = ActiveRun()->passCount;
    PressStop();
  });
  look.start(20);
  EXPECT_TRUE(WaitUntil([&] { return resumedAt >= 0 && !RunInProgress(); }, 10000));
  writer.join();
  EXPECT_GE(ticks, 20);
  EXPECT_EQ(resumedAt, passes);
  EXPECT_FALSE(desktop::Reading());
}

// A pipe that sends nothing for a while gets a message; Stop reading gives
// it up.
TEST_F(DesktopEdges, APipeThatSendsNothingGetsAMessageAndCanBeGivenUp) {
  const TempDir dir;
  const std::string pipe = (dir / "quiet.fifo").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  desktop::SetQuietSecondsForTesting(0.3);
  QString error;
  ASSERT_TRUE(desktop::OpenRun(pipe, &error)) << error.toStdString();
  QMessageBox* box = nullptr;
  EXPECT_TRUE(WaitUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* open = qobject_cast<QMessageBox*>(widget);
      if (open != nullptr && open->isVisible() && open->text().startsWith("nothing has come from")) box = open;
    }
    return box != nullptr;
  }));
  desktop::SetQuietSecondsForTesting(10);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "nothing has come from '" + pipe + "' for 0.3 seconds");
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == "Stop reading") button->click();
  }
  EXPECT_FALSE(desktop::Reading());
  EXPECT_FALSE(RunInProgress());
}

// Once a run has stopped, the corner says so (with the pace the next run
// takes, if any) until the next run starts.
TEST_F(DesktopEdges, ARunThatHasStoppedSaysSoUntilTheNextStarts) {
  struct Case {
    double rate;
    const char* after;
  };
  for (const Case c : {Case{0, ""}, Case{1000, " \u00b7 1,000 passes/s"}}) {
    desktop::SetPace(c.rate);
    RunAndThen(150, PressStop);
    const QString ended = QString::fromUtf8("run ended at pass %1%2")
                              .arg(QString::fromStdString(platform::GroupedCount(LastRun.passCount)))
                              .arg(QString::fromUtf8(c.after));
    EXPECT_TRUE(WaitUntil([&] { return Overlay() == ended; })) << Overlay().toStdString();
  }
  RunSteps({
      [] { return ActiveRun() != nullptr && Overlay() == "1,000 passes/s"; },
      [] {
        PressStop();
        return true;
      },
  });
}

// At the display's default size the corner's longest text takes two lines
// (or more), broken between its parts; a short one stays on one line.
TEST(DisplayOverlay, TheCornerTextFitsTheDefaultDisplay) {
  platform::qt::DisplayWidget display(312, 279);
  const QString longest = QString::fromUtf8(
      "paused \u00b7 pass 30,300 \u00b7 2,000 passes/s on resume \u00b7 4\u00d7 \u00b7 trails from pass 30,300 "
      "\u00b7 following star 17");
  display.SetOverlayText(longest);
  const QRect area = display.OverlayArea();
  EXPECT_LE(area.right(), display.width() - 1);
  EXPECT_GE(area.height(), 2 * display.fontMetrics().height());
  display.SetOverlayText("2,000 passes/s");
  EXPECT_LT(display.OverlayArea().height(), 2 * display.fontMetrics().height());
}

QAction* DisplayAction(const QString& text) {
  for (QAction* action : WindowWidget(Form2.window)->actions()) {
    if (action->text().startsWith(text)) return action;
  }
  ADD_FAILURE() << "no action " << text.toStdString();
  return nullptr;
}

template <typename Window>
Window* Shown(const std::function<bool(Window*)>& which = [](Window*) { return true; }) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<Window*>(widget);
    if (window != nullptr && window->isVisible() && which(window)) return window;
  }
  return nullptr;
}

// Chooses `path` in the file dialog open now.
void ChooseInDialog(const std::string& path) {
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = Shown<QFileDialog>()) != nullptr; }));
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path));
  QTest::keyClick(name, Qt::Key_Return);
}

// Every file dialog opens in the folder of the file last chosen in one,
// kept with the pace between starts.
TEST_F(DesktopEdges, FileDialogsOpenInTheFolderLastUsed) {
  const TempDir dir;
  const std::string picture = (dir / "picture.png").string();
  DisplayAction("Save picture")->trigger();
  ChooseInDialog(picture);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(picture); }));
  const QString folder = QString::fromStdString(dir.path().string());
  EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, "starsim", "starsim").value("folder").toString(),
            folder);
  EXPECT_EQ(QFileInfo(desktop::DefaultPictureName()).absolutePath(), folder);
  DisplayAction("Open run")->trigger();
  QFileDialog* open = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (open = Shown<QFileDialog>()) != nullptr; }));
  EXPECT_EQ(open->directory().absolutePath(), folder);
  open->reject();
  EXPECT_TRUE(WaitUntil([] { return Shown<QFileDialog>() == nullptr; }));
}

// Open run, Open recent and a drop ask before a run going on is replaced:
// Cancel leaves it going, Replace goes on with the saved run.
TEST_F(DesktopEdges, OpeningARunWhileOneGoesOnAsksFirst) {
  desktop::SetPace(1000);
  RunAndThen(150, PressStop);
  const TempDir dir;
  const std::string path = (dir / "asked.json").string();
  QString error;
  ASSERT_TRUE(desktop::SaveRun(QString::fromStdString(path), &error)) << error.toStdString();
  const std::int32_t saved = LastRun.passCount;
  struct Way {
    const char* name;
    std::function<void()> open;
  };
  const Way ways[] = {
      {"Open run",
       [&] {
         DisplayAction("Open run")->trigger();
         ChooseInDialog(path);
       }},
      {"Open recent",
       [] {
         for (QMenu* menu : WindowWidget(Form2.window)->findChildren<QMenu*>()) {
           if (menu->title() != "Open recent") continue;
           QMetaObject::invokeMethod(menu, "aboutToShow");
           menu->actions().at(0)->trigger();
         }
       }},
      {"a drop",
       [&] {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
         QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(WindowWidget(Form2.window), &enter);
         QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(WindowWidget(Form2.window), &drop);
       }},
  };
  const auto asked = [] {
    return Shown<QMessageBox>([](QMessageBox* box) { return box->text().startsWith("A run is going on."); });
  };
  const auto answer = [&](const char* button) {
    for (QAbstractButton* b : asked()->buttons()) {
      if (b->text() == button) b->click();
    }
    return true;
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    long long running = 0;
    RunSteps({
        [&] {
          running = RunNumber();
          return ActiveRun() != nullptr && ActiveRun()->passCount > 10;
        },
        [&] {
          way.open();
          return true;
        },
        [&] { return asked() != nullptr; },
        [&] { return answer("Cancel"); },
        [&] {
          EXPECT_EQ(RunNumber(), running);
          EXPECT_FALSE(Schedule().Paused());
          way.open();
          return true;
        },
        [&] { return asked() != nullptr; },
        [&] { return answer("Replace"); },
        [&] { return RunNumber() > running && ActiveRun() != nullptr && Schedule().Paused(); },
        [&] {
          EXPECT_EQ(ActiveRun()->passCount, saved);
          PressStop();
          return true;
        },
    });
  }
}

}  // namespace
}  // namespace starsim::testing
