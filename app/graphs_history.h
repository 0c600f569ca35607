// What the Graphs window remembers of a run: the runner's series rows taken
// now and then, kept in at most a fixed number of intervals of passes, each
// with the lowest and highest value every curve took in it. Memory stays
// flat however long the run goes on, and a spike between two kept rows
// still shows. No toolkit: the tests drive it directly.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "formats/series.h"

namespace starsim::graphs {

// The curves, in the order the window draws them.
enum class Curve : std::size_t {
  kLive,
  kStarCount,
  kMerges,
  kReplacements,
  kEscapes,
  kKinetic,
  kPotential,
  kEnergy,
  kLz,
};
inline constexpr std::size_t kCurveCount = 9;

// A curve's value in a row.
double CurveValue(const formats::SeriesRow& row, Curve curve);

// The rows that fell into one interval of passes.
struct Interval {
  long long index = 0;                     // (pass - first pass of the history) / stride
  formats::SeriesRow first;                // the interval's first row
  formats::SeriesRow last;                 // and its last (the same row when it holds one)
  std::array<double, kCurveCount> low{};   // per curve, the least value of the rows
  std::array<double, kCurveCount> high{};  // and the greatest
  long long rows = 0;
};

class History {
 public:
  // At most `capacity` intervals (at least 2) are kept.
  explicit History(std::size_t capacity = kDefaultCapacity);

  static constexpr std::size_t kDefaultCapacity = 1024;

  // Forgets every row: the next row starts the curves of run `run`.
  void Clear(long long run);
  long long Run() const { return run_; }

  // Adds the row taken after pass `row.pass`; passes must grow from one row
  // to the next (a row for a pass already kept, or an earlier one, is
  // ignored). When the row lies beyond the last interval the history can
  // hold, neighbouring intervals are merged in pairs (the stride doubles)
  // until it fits.
  void Add(const formats::SeriesRow& row);

  bool Empty() const { return intervals_.empty(); }
  const std::vector<Interval>& Intervals() const { return intervals_; }
  // Passes per interval: 1 until the first merge.
  long long Stride() const { return stride_; }
  // Rows added since the last Clear.
  long long RowsAdded() const { return rowsAdded_; }
  // The pass of the last row added, or -1.
  long long LastPass() const { return intervals_.empty() ? -1 : intervals_.back().last.pass; }

  // The series file of the kept rows: the runner's header and columns, then
  // the first and the last row of every interval (one when they are the
  // same), in the order of their passes. Every line is the line the runner's
  // --series writes for that pass of the same run.
  std::string Csv() const;

 private:
  void MergePairs();

  std::size_t capacity_;
  long long run_ = 0;
  long long firstPass_ = 0;
  long long stride_ = 1;
  long long rowsAdded_ = 0;
  std::vector<Interval> intervals_;
};

}  // namespace starsim::graphs
