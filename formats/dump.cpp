#include "formats/dump.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace starsim::formats {

nlohmann::json BuildDump(const DumpSource& source) {
  using nlohmann::json;
  const SimulationState& s = source.state;
  const RunContext& run = source.run;

  json dump = json::object();
  // The seed the random history started from (a resumed run's is the saved
  // run's).
  dump["seed"] = source.seed;
  dump["passCount"] = run.passCount;
  dump["StarCount"] = s.StarCount;
  dump["StarCountStart"] = s.StarCountStart;
  dump["StarCountEnd"] = s.StarCountEnd;
  dump["Limit"] = s.Limit;
  dump["Eccentricity"] = s.Eccentricity;
  dump["MassCorrection"] = s.MassCorrection;
  dump["OrbitRadiusMax"] = static_cast<double>(s.OrbitRadiusMax);
  dump["rmin"] = run.rmin;
  // The pair is unordered, and the engine puts it in increasing order only on
  // the passes that update the result fields, which depends on the wall
  // clock. Written smaller index first, the dump stays the same on every run.
  dump["imin"] = std::min(run.imin, run.jmin);
  dump["jmin"] = std::max(run.imin, run.jmin);

  dump["counts"] = {
      {"merges", source.counts.merges},
      {"replacements", source.counts.replacements},
      {"removals", source.counts.removals},
      {"escapes", source.counts.escapes},
  };

  json fields = json::object();
  for (const auto& [name, text] : source.fields) fields[name] = text;
  dump["fields"] = std::move(fields);

  json rows = json::array();
  for (const bool shown : source.rowsShown) rows.push_back(shown);
  dump["rows"] = std::move(rows);

  json stars = json::array();
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    stars.push_back(json::array({s.StarX[k], s.StarY[k], s.StarVX[k], s.StarVY[k], s.StarMass[k]}));
  }
  dump["stars"] = std::move(stars);
  return dump;
}

std::string DumpText(const nlohmann::json& dump) {
  // Field texts are whatever was typed; bytes that are not UTF-8 are replaced
  // rather than failing the whole dump.
  return dump.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace starsim::formats
