// Recording the display as an animated GIF on Qt Widgets under the offscreen
// platform: the file of a seeded run is the headless runner's --gif of the
// same run and --every, byte for byte, and the run computes the same bits;
// passes made while paused give no frame; the corner and the menu say that
// a recording goes on.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/desktop.h"
#include "app/record_animation.h"
#include "desktop_fixture.h"
#include "files_fixture.h"
#include "platform/qt/form_widgets.h"
#include "platform/runtime.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"

namespace starsim::testing {
namespace {

class Record : public ::testing::Test {
 protected:
  void SetUp() override { stars_ = platform::FieldText(Form1.Tstars); }
  void TearDown() override {
    QString ignored;
    desktop::record::Stop(&ignored);
    if (Schedule().Paused()) desktop::TogglePause();
    Schedule().SetRate(0, platform::MonotonicSeconds());
    platform::SetFieldText(Form1.Tstars, stars_);
    EXPECT_FALSE(RunInProgress());
  }
  std::string stars_;
};

long long Pass() { return ActiveRun() != nullptr ? ActiveRun()->passCount : -1; }

TEST_F(Record, TheFileIsTheRunnersGifOfTheSameRunAndTheRunComputesTheSameBits) {
  platform::SeedRandom(5489);
  platform::SetFieldText(Form1.Tstars, "100");
  Schedule().SetRate(0, platform::MonotonicSeconds());
  const TempDir dir;
  const fs::path recorded = dir / "desktop.gif";
  QString error;
  ASSERT_TRUE(desktop::record::Start(QString::fromStdString(recorded.string()), {7, 20}, &error))
      << error.toStdString();
  std::string corner, command;
  // Stopped at a pass that is no multiple of 7: the last frame is its own.
  RunSteps({[] { return Pass() >= 80 && Pass() % 7 != 0; },
            [&] {
              corner = platform::qt::DisplayWidgetOf(Form2.window)->OverlayText().toStdString();
              command = desktop::record::CommandText().toStdString();
              PressStop();
              return true;
            }});
  EXPECT_FALSE(desktop::record::Recording());  // the run's end wrote the file
  EXPECT_EQ(corner.rfind("\u25CF REC ", 0), 0u) << corner;
  EXPECT_EQ(command, "Stop recording");
  const long long passes = LastRun.passCount;
  const nlohmann::json desktop = DumpOfRun();

  const Outcome runner = RunBatch({"--stars", "100", "--passes", std::to_string(passes), "--every", "7", "--fps", "20",
                                   "--width", std::to_string(static_cast<int>(LastRun.dispW)), "--height",
                                   std::to_string(static_cast<int>(LastRun.dispH)), "--gif",
                                   (dir / "runner.gif").string(), "--dump", (dir / "dump.json").string(), "--quiet"});
  ASSERT_EQ(runner.status, 0) << runner.err;
  const std::string gif = ReadFile(recorded);
  EXPECT_GT(gif.size(), 1000u);
  EXPECT_TRUE(gif == ReadFile(dir / "runner.gif")) << "the recorded animation differs from the runner's";

  const nlohmann::json batch = nlohmann::json::parse(ReadFile(dir / "dump.json"));
  for (const char* key : {"stars", "StarCount", "StarCountStart", "counts", "passCount", "rmin", "OrbitRadiusMax"}) {
    EXPECT_EQ(desktop[key], batch[key]) << key;
  }
}

TEST_F(Record, PassesMadeWhilePausedGiveNoFrameAndStopWritesTheFile) {
  platform::SetFieldText(Form1.Tstars, "30");
  Schedule().SetRate(200, platform::MonotonicSeconds());
  const TempDir dir;
  const fs::path recorded = dir / "paused.gif";
  QString error;
  ASSERT_TRUE(desktop::record::Start(QString::fromStdString(recorded.string()), {1, 25}, &error))
      << error.toStdString();
  long long framesWhenPaused = -1, pausedAt = -1, framesAfterSteps = -1, framesBeforeStop = -1, passesBeforeStop = -1;
  bool stopped = false;
  RunSteps({[] { return Pass() >= 10; },
            [&] {
              desktop::TogglePause();
              pausedAt = Pass();
              framesWhenPaused = desktop::record::Frames();
              return true;
            },
            [&] {
              // Three steps, one at a time.
              if (Pass() < pausedAt + 3) {
                desktop::Step();
                return false;
              }
              framesAfterSteps = desktop::record::Frames();
              desktop::TogglePause();
              return true;
            },
            [&] { return Pass() >= pausedAt + 13; },
            [&] {
              framesBeforeStop = desktop::record::Frames();
              passesBeforeStop = Pass();
              stopped = desktop::record::Stop(&error);
              PressStop();
              return true;
            }});
  ASSERT_TRUE(stopped) << error.toStdString();
  EXPECT_EQ(framesWhenPaused, pausedAt);  // a frame after every pass up to the pause
  EXPECT_EQ(framesAfterSteps, framesWhenPaused);
  EXPECT_EQ(framesBeforeStop, passesBeforeStop - 3);
  // The file holds those frames: the header's 13 + 96 + 19 bytes, then one
  // frame after another, each led by its graphic control extension.
  const std::string gif = ReadFile(recorded);
  ASSERT_GE(gif.size(), 128u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(gif.back(), ';');
  EXPECT_FALSE(desktop::record::Recording());
}

}  // namespace
}  // namespace starsim::testing
