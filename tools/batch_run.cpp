#include "tools/batch_run.h"

#include "engine/state.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"

namespace starsim::batch {

bool DisplaySizeUsable(int width, int height) {
  const float scale = (static_cast<float>(width) + static_cast<float>(height)) / 4.0f;
  return scale > 5.0f;
}

void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass) {
  // A run yields twice while it starts and once after every pass, so yield
  // 2 + P of this run is the end of pass P. Pressing Stop there ends the run
  // after that pass, exactly as in the desktop program.
  constexpr long long kStartYields = 2;
  const long long start = platform::memory::YieldCount();
  platform::memory::SetYieldHook([&](long long yieldNumber) {
    const long long pass = yieldNumber - start - kStartYields;
    if (pass < 1) return;
    if (afterPass) afterPass(pass);
    if (pass == passes) platform::memory::Click(Form1.CommandEnd);
  });
  platform::memory::Click(Form1.CommandSimulate);
  platform::memory::SetYieldHook({});
}

}  // namespace starsim::batch
