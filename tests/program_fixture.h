// A fresh program for every test: the in-memory toolkit, a zeroed state, the
// random generator at its seed and the three windows created as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "engine/state.h"
#include "platform/toolkit_memory.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim::testing {

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    platform::memory::Reset();
    platform::ResetRandomForTesting();
    platform::SetClockForTesting(nullptr);
    Sim = SimulationState{};
    Counts = RunCounts{};
    LastRun = RunContext{};
    StartProgram();
  }
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  // Presses Simulate and stops the run after `passes` passes (0: `atYield`
  // stops it). `atYield` sees
  // every yield of the run: yields 1 and 2 belong to run start, yield 2 + p
  // ends pass p.
  static void Run(int passes, const std::function<void(long long yieldInRun)>& atYield = {}) {
    drive::DriveYields([] { platform::memory::Click(Form1.CommandSimulate); },
                       [&](long long inRun) {
                         if (atYield) atYield(inRun);
                         if (passes > 0 && inRun == drive::kFreshRunStartYields + passes) {
                           platform::memory::Click(Form1.CommandEnd);
                         }
                       });
  }

  static void Type(platform::Field field, const char* text) { platform::memory::Type(field, text); }
  static std::string Text(platform::Control control) { return platform::memory::Info(control).text; }
};

}  // namespace starsim::testing
