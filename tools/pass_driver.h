// Drives a run without a person, through the in-memory toolkit: presses
// Simulate (or goes on with a saved run), sees every yield of the run, and
// presses Stop after a given pass, exactly as a user would at that moment.
// The headless runner, the tests and the benchmarks all drive runs this way.
//
// A fresh run yields twice while it starts (once before the display is
// wiped, once inside the wipe), a resumed run once; then every run yields
// once after each pass. So yield startYields + P of a run is the end of
// pass P, and pressing Stop there ends the run after that pass.
#pragma once

#include <functional>

namespace starsim::drive {

inline constexpr long long kFreshRunStartYields = 2;
inline constexpr long long kResumedRunStartYields = 1;

// Calls `start` (which starts a run and returns when it has stopped) with
// `atYield` seeing every yield of the run, numbered from 1 within it.
// Installs its own yield hook and removes it again before returning.
void DriveYields(const std::function<void()>& start, const std::function<void(long long yieldInRun)>& atYield);

// Presses Simulate once and stops the run after `passes` passes (at least
// 1). `afterPass` (may be empty) is called after every pass with the pass
// number, from inside the run.
void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass = {});

// Goes on with a saved run whose state and windows are already back: runs
// `resume` (which calls ResumeSimulation) through StartRunWith and stops the
// run after `passes` more passes (at least 1), counted from 1 for
// `afterPass` as in RunPasses.
void ResumePasses(const std::function<void()>& resume, long long passes,
                  const std::function<void(long long pass)>& afterPass = {});

}  // namespace starsim::drive
