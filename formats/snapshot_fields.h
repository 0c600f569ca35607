// The one list of the numbers a snapshot holds, by key, in the order the
// file writes them. The writer, the reader, the checks and the copying to
// and from the live state all walk these lists, so a new value is one line
// here (and a member of the same name in each record).
//
// Each function calls visit(key, member...) once per entry, with that
// member of every record passed: one record to write or read it, two to copy
// it from one to the other. Snapshot shares the names of SimulationState
// (the settings and the star arrays); RunContext and RunCounts are the
// engine's own records. The member's type says how the file holds it: a
// double or float as a number (a float must be one exactly), an integer as
// a whole number in its type's range.
#pragma once

namespace starsim::formats {

// The run's settings besides the star table.
template <typename Visit, typename... Records>
void ForEachSetting(Visit&& visit, Records&... records) {
  visit("StarCount", records.StarCount...);
  visit("StarCountStart", records.StarCountStart...);
  visit("StarCountEnd", records.StarCountEnd...);
  visit("Eccentricity", records.Eccentricity...);
  visit("MassCorrection", records.MassCorrection...);
  visit("Limit", records.Limit...);
  visit("OrbitRadiusMax", records.OrbitRadiusMax...);
}

// The star table, a column per array: "stars" holds slot k as
// [StarX, StarY, StarVX, StarVY, StarMass].
template <typename Visit, typename... Records>
void ForEachStarArray(Visit&& visit, Records&... records) {
  visit("StarX", records.StarX...);
  visit("StarY", records.StarY...);
  visit("StarVX", records.StarVX...);
  visit("StarVY", records.StarVY...);
  visit("StarMass", records.StarMass...);
}

// The run's working values between two passes, under "run".
template <typename Visit, typename... Contexts>
void ForEachRunValue(Visit&& visit, Contexts&... contexts) {
  visit("phase", contexts.phase...);
  visit("passCount", contexts.passCount...);
  visit("rmin", contexts.rmin...);
  visit("imin", contexts.imin...);
  visit("jmin", contexts.jmin...);
  visit("dt", contexts.dt...);
  visit("dispW", contexts.dispW...);
  visit("dispH", contexts.dispH...);
  visit("lastSecond", contexts.lastSecond...);
  visit("thisSecond", contexts.thisSecond...);
}

// What happened in the run so far, under "counts".
template <typename Visit, typename... Counts>
void ForEachCount(Visit&& visit, Counts&... counts) {
  visit("merges", counts.merges...);
  visit("replacements", counts.replacements...);
  visit("removals", counts.removals...);
  visit("escapes", counts.escapes...);
}

}  // namespace starsim::formats
