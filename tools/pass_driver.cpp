#include "tools/pass_driver.h"

#include "platform/toolkit_memory.h"
#include "windows/control_window.h"

namespace starsim::drive {

void DriveYields(const std::function<void()>& start, const std::function<void(long long yieldInRun)>& atYield) {
  const long long first = platform::memory::YieldCount();
  platform::memory::SetYieldHook([&](long long yieldNumber) { atYield(yieldNumber - first); });
  start();
  platform::memory::SetYieldHook({});
}

namespace {

// Stops the run started by `start` after `passes` passes.
void DrivePasses(long long startYields, const std::function<void()>& start, long long passes,
                 const std::function<void(long long pass)>& afterPass) {
  DriveYields(start, [&](long long yieldInRun) {
    const long long pass = yieldInRun - startYields;
    if (pass < 1) return;
    if (afterPass) afterPass(pass);
    if (pass == passes) platform::memory::Click(Form1.CommandEnd);
  });
}

}  // namespace

void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass) {
  DrivePasses(
      kFreshRunStartYields, [] { platform::memory::Click(Form1.CommandSimulate); }, passes, afterPass);
}

void ResumePasses(const std::function<void()>& resume, long long passes,
                  const std::function<void(long long pass)>& afterPass) {
  DrivePasses(
      kResumedRunStartYields, [&resume] { StartRunWith(resume); }, passes, afterPass);
}

}  // namespace starsim::drive
