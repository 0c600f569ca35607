// The headless runner's run driving, apart from its command line: what
// display size can place stars, and one run through the in-memory toolkit.
#pragma once

#include <functional>

namespace starsim::batch {

// The display window needs an orbit radius scale above 5 pixels, or no star
// could ever be placed. The scale is computed as the engine computes it:
// (width + height) / 4 in 32-bit floats.
bool DisplaySizeUsable(int width, int height);

// Presses Simulate once and stops the run after `passes` passes (at least 1),
// as a user pressing Stop at the right moment would. `afterPass` (may be
// empty) is called after every pass with the pass number, from inside the
// run. Installs its own yield hook and removes it again before returning.
void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass);

// Goes on with a saved run whose state and windows are already back: runs
// `resume` (which calls ResumeSimulation) through StartRunWith and stops the
// run after `passes` more passes (at least 1), counted from 1 for
// `afterPass` as in RunPasses.
void ResumePasses(const std::function<void()>& resume, long long passes,
                  const std::function<void(long long pass)>& afterPass);

}  // namespace starsim::batch
