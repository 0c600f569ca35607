// A run started from a setup (formats/setup.h) instead of Simulate's placed
// stars, and the reverse: the stars of a run taken out as a setup.
#pragma once

#include "formats/setup.h"

namespace starsim {

// Puts a setup in place as the run's start, the way a saved run is put
// back: it checks the setup (formats::CheckSetup), sizes the display to the
// setup's width and height (keeping its picture for the way back), seeds
// the random generator with the setup's seed (afresh: it has drawn nothing),
// and types End, Eccentricity, Mass Correction and Limit into their fields,
// each as the shortest text that reads back as the setup's number (the
// Limit field without its change handler, which would set Limit and wipe
// the display now). Throws formats::Error when the setup is refused or the
// display cannot take its size, with the state, the windows, the picture and
// the generator as they were; after that nothing can fail.
//
// The run then starts with RunSimulationFrom(setup.stars), which reads the
// fields and the display like any run start. Do both inside StartRunWith,
// so that a run in progress ends after its pass first:
//
//   StartRunWith([setup] {
//     try {
//       ApplySetup(setup);
//     } catch (const formats::Error& e) {
//       /* report e.what(); no run */
//       return;
//     }
//     RunSimulationFrom(setup.stars);
//   });
//
// The start function must not let the exception escape. A setup read from
// a file is best read (formats::ReadSetupFile, ParseSetup) before that, so
// that a refused file leaves the running run alone.
void ApplySetup(const formats::Setup& setup);

// The stars of the run in progress between two passes (ActiveRun()), else
// of the last run (LastRun), as a setup that starts a run from them: the
// live slots 0 to StarCount (its integer part; slot 0 alone when it is
// below 1), the run's End, Eccentricity, Mass Correction and Limit as the
// run holds them (corrected), its display size (dispW x dispH) and the
// generator's seed; no name, title or description. Reads the live state
// only. Throws formats::Error when there is nothing to take (no run yet, a
// run still starting) or the stars are not a setup (a display below 40
// pixels, a value beyond formats::kSetupValueMost).
formats::Setup CaptureSetup();

}  // namespace starsim
