// The display's view on Qt Widgets under the offscreen platform: at scale 1
// the picture itself, zoomed and reset while paused, a star named by a
// click and followed, and a run the same bits whatever the view does.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/star_box.h"
#include "app/view_stars.h"
#include "desktop_fixture.h"
#include "formats/snapshot.h"
#include "platform/view.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/table_window.h"

namespace starsim::testing {
namespace {

platform::qt::DisplayWidget* Display() { return platform::qt::DisplayWidgetOf(Form2.window); }

QImage Shown() { return Display()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QImage Picture() { return platform::qt::DisplayImage(Form2.window).convertToFormat(QImage::Format_RGB32); }

// The box of the star chosen in the display, while it shows.
desktop::StarBox* Box() {
  auto* box = dynamic_cast<desktop::StarBox*>(Display()->findChild<QFrame*>("starBox"));
  return box != nullptr && box->isVisible() ? box : nullptr;
}
QString BoxText() { return Box() != nullptr ? Box()->Text() : QString(); }

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    Display()->ResetView();
    desktop::SetPace(0);
  }
  void TearDown() override {
    Display()->ResetView();
    desktop::SetPace(0);
    if (Schedule().Paused()) desktop::TogglePause();
    EXPECT_FALSE(RunInProgress());
  }
};

// A run paused after a few dozen passes: `paused`, steps polled from inside
// its yields (each true when done), then Stop.
void WhilePaused(std::vector<std::function<bool()>> paused) {
  std::vector<std::function<bool()>> steps{
      [] { return ActiveRun() != nullptr && ActiveRun()->passCount > 30; },
      [] {
        desktop::TogglePause();
        return true;
      },
  };
  steps.insert(steps.end(), paused.begin(), paused.end());
  steps.push_back([] {
    PressStop();
    return true;
  });
  RunSteps(steps);
}

// A step of RunSteps that makes `passes` passes, one at a time, while paused.
std::function<bool()> Passes(int passes) {
  auto target = std::make_shared<std::int32_t>(-1);
  auto stepped = std::make_shared<std::int32_t>(-1);
  return [=] {
    const std::int32_t now = ActiveRun()->passCount;
    if (*target < 0) *target = now + passes;
    if (now >= *target) return true;
    if (*stepped != now) {
      desktop::Step();
      *stepped = now;
    }
    return false;
  };
}

QPoint WindowPoint(platform::view::Point picture) {
  const platform::view::Point at = Display()->View().ToWindow(picture);
  return {static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y))};
}

platform::view::Point StarAt(int slot) {
  const RunContext& run = *ActiveRun();
  const auto i = static_cast<std::size_t>(slot);
  return platform::view::StarInPicture(Sim.StarX[i], Sim.StarY[i], Sim.StarX[0], Sim.StarY[0], run.dispW, run.dispH);
}

// The star farthest from every other (ties to the lower slot), within the
// picture and away from its edges.
int LoneStar() {
  const RunContext& run = *ActiveRun();
  int best = -1;
  double bestGap = -1;
  for (int i = 1; i <= static_cast<int>(Sim.StarCount); ++i) {
    const platform::view::Point at = StarAt(i);
    if (at.x < 20 || at.y < 20 || at.x > run.dispW - 20 || at.y > run.dispH - 20) continue;
    double gap = 1e300;
    for (int j = 0; j <= static_cast<int>(Sim.StarCount); ++j) {
      if (j == i) continue;
      const platform::view::Point other = StarAt(j);
      gap = std::min(gap, std::hypot(other.x - at.x, other.y - at.y));
    }
    if (gap > bestGap) {
      bestGap = gap;
      best = i;
    }
  }
  return best;
}

TEST_F(View, AtScaleOneTheViewIsThePicturePixelForPixel) {
  RunSteps({[] {
    if (ActiveRun() == nullptr || ActiveRun()->passCount < 200) return false;
    PressStop();
    return true;
  }});
  EXPECT_FALSE(Display()->ViewShown());
  const QImage picture = Picture();
  EXPECT_EQ(Shown(), picture);
  // Save view writes what the view shows: here the picture; zoomed, the
  // view at the window's size.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString error;
  ASSERT_TRUE(desktop::SaveView(folder.filePath("view.png"), &error)) << error.toStdString();
  EXPECT_EQ(QImage(folder.filePath("view.png")).convertToFormat(QImage::Format_RGB32), picture);
  Display()->ZoomViewAt(QPointF(Display()->width() / 2.0, Display()->height() / 2.0), 8);
  ASSERT_TRUE(desktop::SaveView(folder.filePath("zoomed.png"), &error)) << error.toStdString();
  const QImage zoomed = QImage(folder.filePath("zoomed.png")).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(zoomed.size(), Display()->size() * Display()->devicePixelRatioF());
  // What the window shows below the overlay's line.
  const QRect belowOverlay(0, 30, zoomed.width(), zoomed.height() - 30);
  EXPECT_EQ(zoomed.copy(belowOverlay), Shown().copy(belowOverlay));
  EXPECT_EQ(Picture(), picture);
}

TEST_F(View, WhilePausedZoomingChangesWhatIsShownAndResetViewShowsThePictureAgain) {
  WhilePaused({[] {
    const QImage before = Shown();
    const QImage picture = Picture();
    const std::int32_t pass = ActiveRun()->passCount;
    const QPointF centre(Display()->width() / 2.0, Display()->height() / 2.0);
    for (const int scale : {2, 8, 64}) {
      if (scale == 2) {
        // Two notches of the wheel.
        QWheelEvent wheel(centre, Display()->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Display(), &wheel);
      } else {
        Display()->ZoomViewAt(centre, scale / Display()->View().Scale());
      }
      EXPECT_DOUBLE_EQ(Display()->View().Scale(), scale);
      EXPECT_TRUE(Display()->ViewShown());
      EXPECT_NE(Shown(), before) << scale;
      EXPECT_TRUE(Display()->OverlayText().contains(QString::fromUtf8("%1\u00d7 \u00b7 trails from pass %2")
                                                        .arg(scale)
                                                        .arg(QString::fromStdString(platform::GroupedCount(pass)))))
          << Display()->OverlayText().toStdString();
      EXPECT_EQ(Picture(), picture);  // the run's picture is untouched
      Activate(Display());            // the display's keys are its window's
      QTest::keyClick(Display(), Qt::Key_Home);
      // The picture itself, or on a screen of more device pixels per pixel
      // the whole view as it was shown, trails sharp at the screen's
      // resolution: never the picture drawn anew in blocks.
      EXPECT_EQ(Display()->ViewShown(), Display()->devicePixelRatioF() != 1.0);
      EXPECT_EQ(Shown(), before) << scale;
    }
    return true;
  }});
}

TEST_F(View, AClickOnAStarNamesItAndFollowKeepsItAtTheCentre) {
  for (const double scale : {1.0, 8.0}) {
    int star = -1;
    WhilePaused({
        [&] {
          star = LoneStar();
          EXPECT_GT(star, 0);
          // From the whole picture (the last round left it zoomed on
          // another star), so that the star is in the window.
          Display()->ResetView();
          const platform::view::Point at = Display()->View().ToWindow(StarAt(star));
          Display()->ZoomViewAt(QPointF(at.x, at.y), scale);
          QTest::mouseClick(Display(), Qt::LeftButton, {}, WindowPoint(StarAt(star)));
          EXPECT_TRUE(BoxText().startsWith(QString::fromUtf8("Star %1 \u00b7 mass ").arg(star)))
              << BoxText().toStdString() << " scale " << scale;
          Activate(Display());
          QTest::keyClick(Display(), Qt::Key_F);
          EXPECT_TRUE(Display()->OverlayText().contains(QString("following star %1").arg(star)));
          return true;
        },
        Passes(5),
        [&] {
          const platform::view::Point at = Display()->View().ToWindow(StarAt(star));
          return std::hypot(at.x - Display()->width() / 2.0, at.y - Display()->height() / 2.0) < 1;
        },
        [] {
          // A drag lets it go.
          const QPoint middle(Display()->width() / 2, Display()->height() / 2);
          QTest::mousePress(Display(), Qt::LeftButton, {}, middle);
          QTest::mouseMove(Display(), middle + QPoint(30, 20));
          QTest::mouseRelease(Display(), Qt::LeftButton, {}, middle + QPoint(30, 20));
          EXPECT_FALSE(Display()->OverlayText().contains("following"));
          return true;
        },
    });
  }
}

// The slot a box names ("Star 17 · mass ...").
int BoxSlot() { return BoxText().section(' ', 1, 1).toInt(); }

// The box and its Follow button stand within the display.
void ExpectBoxWithinTheDisplay(const char* what) {
  ASSERT_NE(Box(), nullptr) << what;
  const QRect window = Display()->rect();
  EXPECT_TRUE(window.contains(Box()->geometry()))
      << what << " box " << Box()->x() << "," << Box()->y() << " " << Box()->width() << "x" << Box()->height();
  for (const QWidget* button : Box()->findChildren<QPushButton*>()) {
    EXPECT_TRUE(window.contains(QRect(button->mapTo(Display(), QPoint(0, 0)), button->size()))) << what;
  }
}

// Where the box of the star in `slot` belongs: beside its star, as the
// page places it too.
QPoint BoxPlace(int slot) {
  const platform::view::Point star = Display()->View().ToWindow(StarAt(slot));
  const platform::view::Point at =
      view_stars::BoxPlace(star, Box()->width(), Box()->height(), Display()->width(), Display()->height());
  return {static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y))};
}

TEST_F(View, NAndShiftNChooseTheStarsInTurnAndEachBoxStaysWithinTheDisplay) {
  WhilePaused({[] {
    // Every star on the picture, by slot, then the central star.
    std::vector<int> expected;
    for (int slot = 1; slot <= static_cast<int>(Sim.StarCount); ++slot) {
      const platform::view::Point at = StarAt(slot);
      if (Sim.StarMass[static_cast<std::size_t>(slot)] > 0 && at.x >= 0 && at.y >= 0 && at.x < ActiveRun()->dispW &&
          at.y < ActiveRun()->dispH) {
        expected.push_back(slot);
      }
    }
    expected.push_back(0);
    Activate(Display());
    std::vector<int> chosen;
    while (chosen.size() < expected.size()) {
      QTest::keyClick(Display(), Qt::Key_N);
      chosen.push_back(BoxSlot());
      ExpectBoxWithinTheDisplay(qPrintable(BoxText()));
    }
    EXPECT_EQ(chosen, expected);
    QTest::keyClick(Display(), Qt::Key_N, Qt::ShiftModifier);
    EXPECT_EQ(BoxSlot(), expected[expected.size() - 2]);
    return true;
  }});
}

TEST_F(View, TheStarsBoxMovesWithItsStarAndGoesWhileItIsOutOfView) {
  int star = -1;
  WhilePaused({
      [&] {
        star = LoneStar();
        QTest::mouseClick(Display(), Qt::LeftButton, {}, WindowPoint(StarAt(star)));
        return BoxSlot() == star;
      },
      Passes(40),
      [&] { return Box() != nullptr && Box()->pos() == BoxPlace(star); },
      [&] {
        // Zoomed far into the opposite corner: the star is out of view.
        const platform::view::Point at = StarAt(star);
        const QPointF far(at.x < ActiveRun()->dispW / 2 ? Display()->width() - 1 : 0,
                          at.y < ActiveRun()->dispH / 2 ? Display()->height() - 1 : 0);
        Display()->ZoomViewAt(far, 64);
        return true;
      },
      [] { return Box() == nullptr; },
      [] {
        Display()->ResetView();
        return true;
      },
      [&] { return Box() != nullptr && Box()->pos() == BoxPlace(star); },
  });
}

TEST_F(View, CtrlPlusAndMinusZoomAboutTheCentreAndTheMenuFollowsAndStops) {
  int star = -1;
  QAction* follow = nullptr;
  for (QAction* action : Display()->actions()) {
    if (action->shortcut() == QKeySequence(Qt::Key_F)) follow = action;
  }
  ASSERT_NE(follow, nullptr);
  WhilePaused({
      [&] {
        Activate(Display());
        const double rate = Schedule().Rate();
        struct Press {
          Qt::Key key;
          double scale;
        };
        for (const Press press : {Press{Qt::Key_Plus, 2}, Press{Qt::Key_Equal, 4}, Press{Qt::Key_Minus, 2},
                                  Press{Qt::Key_Minus, 1}, Press{Qt::Key_Minus, 1}}) {
          QTest::keyClick(Display(), press.key, Qt::ControlModifier);
          EXPECT_EQ(Display()->View().Scale(), press.scale);
          EXPECT_EQ(Display()->View().Centre().x, Display()->View().AreaWidth() / 2.0);
          EXPECT_EQ(Display()->View().Centre().y, Display()->View().AreaHeight() / 2.0);
        }
        EXPECT_EQ(Schedule().Rate(), rate);  // + and - without Ctrl are the pace's
        EXPECT_FALSE(follow->isEnabled());
        star = LoneStar();
        QTest::mouseClick(Display(), Qt::LeftButton, {}, WindowPoint(StarAt(star)));
        EXPECT_EQ(follow->text(), QString("Follow star %1").arg(star));
        follow->trigger();
        EXPECT_EQ(Box(), nullptr);  // the corner names the star followed
        EXPECT_EQ(follow->text(), "Stop following");
        QTest::keyClick(Display(), Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_EQ(Display()->View().Scale(), 8);
        return true;
      },
      Passes(5),
      [&] {
        const platform::view::Point at = Display()->View().ToWindow(StarAt(star));
        return std::hypot(at.x - Display()->width() / 2.0, at.y - Display()->height() / 2.0) < 1;
      },
      [&] {
        EXPECT_TRUE(Display()->OverlayText().contains(QString("following star %1").arg(star)));
        QTest::keyClick(Display(), Qt::Key_F);
        EXPECT_FALSE(Display()->OverlayText().contains("following"));
        EXPECT_EQ(follow->text(), QString("Follow star %1").arg(star));
        return true;
      },
  });
}

// A cell of the table window chooses its slot's star (a click, or Tab into
// it) and stays the table's: its text, colours, focus and typing.
TEST_F(View, ACellOfTheTableChoosesItsSlotsStar) {
  WhilePaused({[] {
    QWidget* table = platform::qt::WindowWidget(Form3.window);
    Activate(table);
    const auto cell = [](int k) {
      return qobject_cast<QLineEdit*>(platform::qt::ControlWidget(Form3.Text1[static_cast<std::size_t>(k)]));
    };
    for (const int k : {2, 0, 1}) {
      QLineEdit* field = cell(k);
      const QString text = field->text();
      const QPalette colours = field->palette();
      QTest::mouseClick(field, Qt::LeftButton);
      EXPECT_EQ(BoxSlot(), k) << BoxText().toStdString();
      EXPECT_TRUE(field->hasFocus()) << k;
      EXPECT_EQ(field->text(), text);
      EXPECT_EQ(field->palette().color(QPalette::Base), colours.color(QPalette::Base));
      EXPECT_EQ(field->palette().color(QPalette::Text), colours.color(QPalette::Text));
    }
    QTest::keyClick(cell(1), Qt::Key_Tab);
    EXPECT_TRUE(cell(2)->hasFocus());
    EXPECT_EQ(BoxSlot(), 2);
    QTest::keyClicks(cell(2), "7");
    EXPECT_TRUE(cell(2)->text().endsWith("7")) << cell(2)->text().toStdString();
    return true;
  }});
}

struct Outcome {
  std::string dump;
  QImage picture;
};

// Opens the saved run `path` (paused), does `view` to the view, makes 20
// passes one at a time and stops: the dump and the picture it leaves.
Outcome TwentyPassesOf(const QString& path, const std::function<void()>& view) {
  QString error;
  bool opened = false;
  bool ran = false;
  RunSteps({
               [&] { return ran = ActiveRun() != nullptr && Schedule().Paused(); },
               [&] {
                 view();
                 return true;
               },
               Passes(20),
               [] {
                 PressStop();
                 return true;
               },
           },
           [&] {
             QTimer::singleShot(0, [&] { opened = desktop::OpenRun(path, &error); });
             EXPECT_TRUE(WaitUntil([&] { return opened && ran && !RunInProgress(); }, 20000)) << error.toStdString();
           });
  return {DumpOfRun().dump(), Picture()};
}

TEST_F(View, ARunZoomedAndFollowedGivesTheSameDumpAndPictureAsWithout) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("run.json");
  RunSteps({[&] {
    if (ActiveRun() == nullptr || ActiveRun()->passCount < 100) return false;
    QString error;
    EXPECT_TRUE(desktop::SaveRun(path, &error)) << error.toStdString();
    PressStop();
    return true;
  }});
  const Outcome plain = TwentyPassesOf(path, [] {});
  struct Case {
    const char* what;
    double scale;
    bool follow;
  };
  for (const Case c : {Case{"zoomed", 8, false}, Case{"zoomed and following", 4, true}}) {
    const Outcome viewed = TwentyPassesOf(path, [&] {
      const int star = LoneStar();
      const platform::view::Point at = Display()->View().ToWindow(StarAt(star));
      Display()->ZoomViewAt(QPointF(at.x, at.y), c.scale);
      if (c.follow) {
        QTest::mouseClick(Display(), Qt::LeftButton, {}, WindowPoint(StarAt(star)));
        Activate(Display());
        QTest::keyClick(Display(), Qt::Key_F);
        EXPECT_TRUE(Display()->OverlayText().contains("following")) << c.what;
      }
    });
    EXPECT_EQ(viewed.dump, plain.dump) << c.what;
    EXPECT_EQ(viewed.picture, plain.picture) << c.what;
    QTemporaryDir saved;
    QString error;
    ASSERT_TRUE(desktop::SavePicture(saved.filePath("p.png"), &error)) << error.toStdString();
    EXPECT_EQ(QImage(saved.filePath("p.png")).convertToFormat(QImage::Format_RGB32), plain.picture) << c.what;
  }
}

}  // namespace
}  // namespace starsim::testing
