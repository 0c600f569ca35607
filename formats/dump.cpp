#include "formats/dump.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "engine/state.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/table_window.h"

namespace starsim::formats {

nlohmann::json BuildDump() {
  using nlohmann::json;
  const SimulationState& s = Sim;
  const RunContext& run = LastRun;

  json dump = json::object();
  // The seed the random history started from (a resumed run's is the saved
  // run's).
  dump["seed"] = platform::RandomSeed();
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
      {"merges", Counts.merges},
      {"replacements", Counts.replacements},
      {"removals", Counts.removals},
      {"escapes", Counts.escapes},
  };

  dump["fields"] = {
      {"Tstars", platform::FieldText(Form1.Tstars)},         {"Timax", platform::FieldText(Form1.Timax)},
      {"Tiend", platform::FieldText(Form1.Tiend)},           {"Tmcor", platform::FieldText(Form1.Tmcor)},
      {"Tiprint(1)", platform::FieldText(Form1.Tiprint[1])}, {"Tjprint(1)", platform::FieldText(Form1.Tjprint[1])},
      {"Trmin(1)", platform::FieldText(Form1.Trmin[1])},
  };

  json rows = json::array();
  for (const platform::Field& field : Form3.Text1) rows.push_back(platform::IsControlVisible(field));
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
