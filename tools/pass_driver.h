// Drives a run without a person, through the in-memory toolkit: presses
// Simulate (or goes on with a saved run), sees every yield of the run, and
// presses Stop after a given pass, exactly as a user would at that moment.
// The headless runner, the Python module, the tests and the benchmarks all
// drive runs this way.
//
// A fresh run, from Simulate or from a setup, yields twice while it starts
// (once before the display is wiped, once inside the wipe), a resumed run
// once; then every run yields once after each pass. So yield startYields + P of a run is the end of
// pass P, and pressing Stop there ends the run after that pass.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "formats/setup.h"

namespace starsim::drive {

inline constexpr long long kFreshRunStartYields = 2;
inline constexpr long long kResumedRunStartYields = 1;
// A pass count no run reaches: the run goes on until something presses Stop.
inline constexpr long long kUntilStopped = std::numeric_limits<long long>::max();

// What a run starts from, as the runner's command line gives it: the texts
// typed into the five input fields (only those given: the others keep the
// fields' own texts), the display's size in pixels and the random
// generator's seed (none: the generator's default, 5489).
struct RunSetup {
  std::optional<std::string> stars, end, ecc, mcor, limit;
  int width = 312;
  int height = 279;
  std::optional<std::uint32_t> seed;
};
inline constexpr int kLeastDisplaySide = 1;
inline constexpr int kMostDisplaySide = 16384;

// What is wrong with a display of width x height pixels, or nothing: each
// side 1 to 16384, and an orbit radius scale above 5 pixels, or no star
// could ever be placed.
std::optional<std::string> CheckDisplaySize(int width, int height);

// Starts the program on this thread (its windows, fields and pace afresh),
// seeds the generator when a seed is given, sizes the display and types the
// given texts into the fields, as a user would.
void SetUpProgram(const RunSetup& setup);

// Calls `start` (which starts a run and returns when it has stopped) with
// `atYield` seeing every yield of the run, numbered from 1 within it.
// Installs its own yield hook and removes it again before returning.
void DriveYields(const std::function<void()>& start, const std::function<void(long long yieldInRun)>& atYield);

// Presses Simulate once and stops the run after `passes` passes (at least
// 1; kUntilStopped: when something else presses Stop). `afterPass` (may be
// empty) is called after every pass with the pass number, from inside the
// run; `beforeFirstPass` (may be empty) once the run is set up, right before
// its first pass.
void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass = {},
               const std::function<void()>& beforeFirstPass = {});

// Starts a run from `setup` in place of Simulate (windows/setup_run.h:
// ApplySetup, then RunSimulationFrom through StartRunWith) and stops it after
// `passes` passes, as RunPasses does, with the same yields and hooks.
// Throws formats::Error from ApplySetup, before anything changed, when the
// setup is refused or the display cannot take its size.
void SetupPasses(const formats::Setup& setup, long long passes,
                 const std::function<void(long long pass)>& afterPass = {},
                 const std::function<void()>& beforeFirstPass = {});

// Goes on with a saved run whose state and windows are already back: runs
// `resume` (which calls ResumeSimulation) through StartRunWith and stops the
// run after `passes` more passes (at least 1), counted from 1 for
// `afterPass` as in RunPasses; `beforeFirstPass` at the run's yield before
// its first pass.
void ResumePasses(const std::function<void()>& resume, long long passes,
                  const std::function<void(long long pass)>& afterPass = {},
                  const std::function<void()>& beforeFirstPass = {});

}  // namespace starsim::drive
