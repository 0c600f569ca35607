#include "tools/batch_run.h"

#include "engine/state.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"

namespace starsim::batch {

bool DisplaySizeUsable(int width, int height) {
  const float scale = (static_cast<float>(width) + static_cast<float>(height)) / 4.0f;
  return scale > 5.0f;
}

namespace {

// Starts a run with `start` and presses Stop after `passes` passes. The run
// yields `startYields` times before its first pass and once after every
// pass, so yield startYields + P of this run is the end of pass P; pressing
// Stop there ends the run after that pass, exactly as in the desktop program.
void DrivePasses(long long startYields, const std::function<void()>& start, long long passes,
                 const std::function<void(long long pass)>& afterPass) {
  const long long first = platform::memory::YieldCount();
  platform::memory::SetYieldHook([&](long long yieldNumber) {
    const long long pass = yieldNumber - first - startYields;
    if (pass < 1) return;
    if (afterPass) afterPass(pass);
    if (pass == passes) platform::memory::Click(Form1.CommandEnd);
  });
  start();
  platform::memory::SetYieldHook({});
}

}  // namespace

void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass) {
  // A fresh run yields twice while it starts.
  DrivePasses(
      2, [] { platform::memory::Click(Form1.CommandSimulate); }, passes, afterPass);
}

void ResumePasses(const std::function<void()>& resume, long long passes,
                  const std::function<void(long long pass)>& afterPass) {
  // A resumed run yields once before its first pass.
  DrivePasses(
      1, [&resume] { StartRunWith(resume); }, passes, afterPass);
}

}  // namespace starsim::batch
