// The JSON dump of the state a run left: what starsim-batch --dump writes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace starsim::formats {

// The state after the last run: the random generator's seed, the settings,
// the last run's counters and closest approach, the result fields, the table
// rows shown and all star slots. Non-finite numbers come out as null.
nlohmann::json BuildDump();

// The dump as written to the file: compact, keys sorted, one line.
std::string DumpText(const nlohmann::json& dump);

}  // namespace starsim::formats
