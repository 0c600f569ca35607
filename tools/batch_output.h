// The headless runner's pieces that do not depend on its command line:
// driving one run through the in-memory toolkit, the JSON dump of the state
// a run left, the PNG of the display surface, and writing files so that a
// failure never leaves a half-written file behind.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime.h"

namespace starsim::batch {

// Thrown when an output file cannot be written; the message names the file.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The display window needs an orbit radius scale above 5 pixels, or no star
// could ever be placed. The scale is computed as the engine computes it:
// (width + height) / 4 in 32-bit floats.
bool DisplaySizeUsable(int width, int height);

// Presses Simulate once and stops the run after `passes` passes (at least 1),
// as a user pressing Stop at the right moment would. `afterPass` (may be
// empty) is called after every pass with the pass number, from inside the
// run. Installs its own yield hook and removes it again before returning.
void RunPasses(long long passes, const std::function<void(long long pass)>& afterPass);

// The state after the last run: the settings, the last run's counters and
// closest approach, the result fields, the table rows shown and all star
// slots. Non-finite numbers come out as null.
nlohmann::json BuildDump();

// The dump as written to the file: compact, keys sorted, one line.
std::string DumpText(const nlohmann::json& dump);

// An 8-bit RGB PNG of a 0x00RRGGBB, row-major pixel buffer.
std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels);

// Writes `bytes` to a temporary file next to `path`, then renames it over
// `path`. On failure the temporary file is removed, `path` is untouched and
// OutputError is thrown.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace starsim::batch
