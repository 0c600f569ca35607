// The JSON dump of the state a run left: what starsim-batch --dump writes.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/state.h"

namespace starsim::formats {

// What a dump holds: the random generator's seed, the state, the last run's
// context and counts, and what the windows show of them (result and count
// fields by name, the table rows shown).
struct DumpSource {
  std::uint32_t seed = 0;
  const SimulationState& state;
  const RunContext& run;
  const RunCounts& counts;
  std::vector<std::pair<std::string, std::string>> fields;
  std::array<bool, ListedStars> rowsShown{};
};

// The seed, the settings, the last run's counters and closest approach, the
// fields, the rows shown and all star slots. Non-finite numbers come out as
// null.
nlohmann::json BuildDump(const DumpSource& source);

// The dump as written to the file: compact, keys sorted, one line.
std::string DumpText(const nlohmann::json& dump);

}  // namespace starsim::formats
