#include "tools/pass_driver.h"

#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/setup_run.h"

namespace starsim::drive {

std::optional<std::string> CheckDisplaySize(int width, int height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < kLeastDisplaySide || width > kMostDisplaySide || height < kLeastDisplaySide ||
      height > kMostDisplaySide) {
    return "a display of " + size + " pixels: each side must be 1 to 16384 pixels";
  }
  // The scale as the engine computes it: (width + height) / 4 in 32-bit floats.
  const float scale = (static_cast<float>(width) + static_cast<float>(height)) / 4.0f;
  if (!(scale > 5.0f)) {
    return "a display of " + size +
           " pixels is too small: (width + height) / 4 must be more than 5, or no star can be placed";
  }
  return std::nullopt;
}

void SetUpProgram(const RunSetup& setup) {
  StartProgram();
  if (setup.seed) platform::SeedRandom(*setup.seed);
  platform::memory::SetDisplaySize(Form2.window, setup.width, setup.height);
  const auto type = [](platform::Field field, const std::optional<std::string>& text) {
    if (text) platform::memory::Type(field, *text);
  };
  type(Form1.Tstars, setup.stars);
  type(Form1.Tiend, setup.end);
  type(Form1.Tecc, setup.ecc);
  type(Form1.Tmcor, setup.mcor);
  type(Form1.Tlimit, setup.limit);
}

void DriveYields(const std::function<void()>& start, const std::function<void(long long yieldInRun)>& atYield) {
  const long long first = platform::memory::YieldCount();
  platform::memory::SetYieldHook([&](long long yieldNumber) { atYield(yieldNumber - first); });
  start();
  platform::memory::SetYieldHook({});
}

namespace {

// Stops the run started by `start` after `passes` passes. `atLastStartYield`
// sees the last yield before the first pass.
void DrivePasses(long long startYields, const std::function<void()>& start, long long passes,
                 const std::function<void(long long pass)>& afterPass,
                 const std::function<void()>& atLastStartYield = {}) {
  DriveYields(start, [&](long long yieldInRun) {
    const long long pass = yieldInRun - startYields;
    if (pass == 0 && atLastStartYield) atLastStartYield();
    if (pass < 1) return;
    if (afterPass) afterPass(pass);
    if (pass == passes) platform::memory::Click(Form1.CommandEnd);
  });
}

}  // namespace

void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass,
               const std::function<void()>& beforeFirstPass) {
  // A fresh run's last start yield comes before its set-up (inside the wipe
  // of the display): the set-up itself tells when it is done.
  OnRunSetUp(beforeFirstPass);
  DrivePasses(
      kFreshRunStartYields, [] { platform::memory::Click(Form1.CommandSimulate); }, passes, afterPass);
  OnRunSetUp({});
}

void SetupPasses(const formats::Setup& setup, long long passes, const std::function<void(long long pass)>& afterPass,
                 const std::function<void()>& beforeFirstPass) {
  // Put in place first, here, where nothing runs: a refusal then leaves the
  // start function nothing to throw.
  ApplySetup(setup);
  OnRunSetUp(beforeFirstPass);
  DrivePasses(
      kFreshRunStartYields, [&setup] { StartRunWith([&setup] { RunSimulationFrom(setup.stars); }); }, passes,
      afterPass);
  OnRunSetUp({});
}

void ResumePasses(const std::function<void()>& resume, long long passes,
                  const std::function<void(long long pass)>& afterPass, const std::function<void()>& beforeFirstPass) {
  DrivePasses(
      kResumedRunStartYields, [&resume] { StartRunWith(resume); }, passes, afterPass, beforeFirstPass);
}

}  // namespace starsim::drive
