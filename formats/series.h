// Time series of a run as CSV: one row of counters and diagnostics after
// chosen passes, what starsim-batch --series writes.
#pragma once

#include <chrono>
#include <string>

#include "engine/diagnostics.h"
#include "engine/state.h"
#include "formats/output_file.h"

namespace starsim::formats {

// One row: where in the runs it was taken, the star counts and counters of
// the run, the closest approach of the pass, and the diagnostics.
struct SeriesRow {
  long long run = 0;   // 1 for the first run
  long long pass = 0;  // the pass just made, 1 for the first
  double StarCount = 0;
  double StarCountStart = 0;
  RunCounts counts;  // since the run started
  double rmin = 0;   // closest distance of the pass (1000 when no pair came closer)
  Diagnostics diagnostics;
};

// The row for the state as it stands between two passes of the run in
// progress (its context gives rmin; between runs the last run's does).
// Reads only: taking a row changes nothing.
SeriesRow TakeSeriesRow(long long run, long long pass);

// The header line, naming the columns in their order:
// run, pass, StarCount, live, StarCountStart, merges, replacements, removals,
// escapes, rmin, mass, px, py, Lz, kinetic, potential, energy.
std::string SeriesHeader();

// One row as a CSV line. run, pass, live and the counts are written as
// integers; every other column in the shortest form that reads back as the
// identical double ("0.1", "-0", "1e-300", "1000"), "inf", "-inf" or "nan"
// when not finite; whatever the process locale.
std::string SeriesLine(const SeriesRow& row);

// A series file written as a stream: the header at once, then a line per
// Append. Lines are gathered and handed to the file in pieces of about 64 KiB,
// and at least once a second while rows come, so a reader of a pipe follows
// the run; Commit writes the rest and finishes the file. Destroyed without a
// Commit, it leaves nothing behind (see OutputFile). Throws Error.
class SeriesWriter {
 public:
  explicit SeriesWriter(std::string path);
  void Append(const SeriesRow& row);
  void Commit();

 private:
  void Flush();

  OutputFile file_;
  std::string pending_;
  std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace starsim::formats
