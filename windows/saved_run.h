// Taking the run out of the windows into the file formats' plain records,
// and putting a saved run back into the state and the windows.
#pragma once

#include <nlohmann/json.hpp>

#include "formats/snapshot.h"

namespace starsim {

// The state between two passes: of the run in progress (ActiveRun()), else
// of the last run (LastRun), with the star ids, the generator, every field
// and cell and the picture. Reads the live state only. Throws formats::Error when there
// is nothing to save (no run yet, or a run still starting) or the state
// cannot be saved (a field text longer than formats::kFieldTextMostBytes, a
// display smaller than formats::kDisplayLeast).
formats::Snapshot CaptureSnapshot();

// Puts a snapshot back: the state, the counts, LastRun, the star ids, the
// random generator and its seed, the fields' texts and colours (without
// running the Limit field's change handler), the table rows shown, the
// display's size and picture. It checks the snapshot first and throws formats::Error, with the
// live state, windows and generator as they were, when it is refused or the
// display cannot take its size; after that nothing can fail.
//
// The run then goes on with ResumeSimulation(snapshot.context). Do both
// inside StartRunWith, so that a run in progress ends after its pass first
// (a run still starting would otherwise overwrite what was put back):
//
//   StartRunWith([snapshot] {
//     try {
//       ApplySnapshot(snapshot);
//     } catch (const formats::Error& e) {
//       /* report e.what(); no run */
//       return;
//     }
//     ResumeSimulation(snapshot.context);
//   });
//
// The start function must not let the exception escape.
void ApplySnapshot(const formats::Snapshot& snapshot);

// The dump of the state, with what the windows show of it
// (formats::BuildDump): between two passes of the run in progress with its
// context (ActiveRun()), the same as when the run stops there; otherwise
// what the last run left.
nlohmann::json DumpOfRun();

}  // namespace starsim
