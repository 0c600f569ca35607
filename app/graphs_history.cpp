/*
 * Bins series rows into intervals by (pass - first pass) / stride, keeping each interval's first
 * and last rows and each curve's low and high. Add extends the last interval or appends a new one.
 * When a row's index would reach capacity, MergePairs doubles the stride and folds neighbours. Csv
 * writes back each interval's first and last rows.
 */
#include "app/graphs_history.h"

#include <algorithm>
#include <cmath>

namespace starsim::graphs {

namespace {

std::array<double, kCurveCount> Values(const formats::SeriesRow& row) {
  std::array<double, kCurveCount> values{};
  // Assumes the Curve enumerators run 0 to kCurveCount - 1 in order.
  for (std::size_t k = 0; k < kCurveCount; ++k) values[k] = CurveValue(row, static_cast<Curve>(k));
  return values;
}

}  // namespace

double CurveValue(const formats::SeriesRow& row, Curve curve) {
  switch (curve) {
    case Curve::kLive:
      return static_cast<double>(row.diagnostics.live);
    case Curve::kStarCount:
      return row.StarCount;
    case Curve::kMerges:
      return static_cast<double>(row.counts.merges);
    case Curve::kReplacements:
      return static_cast<double>(row.counts.replacements);
    case Curve::kEscapes:
      return static_cast<double>(row.counts.escapes);
    case Curve::kKinetic:
      return row.diagnostics.kinetic;
    case Curve::kPotential:
      return row.diagnostics.potential;
    case Curve::kEnergy:
      return row.diagnostics.energy;
    case Curve::kLz:
      return row.diagnostics.Lz;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

// A capacity of 0 or 1 becomes 2.
History::History(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 2)) {
  // Never more than this: the memory is taken once.
  intervals_.reserve(capacity_);
}

void History::Clear(long long run) {
  run_ = run;
  firstPass_ = 0;
  stride_ = 1;
  rowsAdded_ = 0;
  intervals_.clear();
}

void History::Add(const formats::SeriesRow& row) {
  // Checked against the last row kept, so a repeated or earlier pass is dropped.
  if (!intervals_.empty() && row.pass <= intervals_.back().last.pass) return;
  if (intervals_.empty()) {
    // The first row sets the origin: its interval has index 0.
    firstPass_ = row.pass;
    stride_ = 1;
  }
  const auto indexOf = [&] { return (row.pass - firstPass_) / stride_; };
  while (static_cast<std::size_t>(indexOf()) >= capacity_) MergePairs();
  const long long index = indexOf();
  ++rowsAdded_;
  const std::array<double, kCurveCount> values = Values(row);
  // Passes only grow, so only the last interval can share the row's index.
  if (!intervals_.empty() && intervals_.back().index == index) {
    Interval& interval = intervals_.back();
    interval.last = row;
    for (std::size_t k = 0; k < kCurveCount; ++k) {
      // fmin and fmax pass over a NaN, so one bad value hides no other.
      interval.low[k] = std::fmin(interval.low[k], values[k]);
      interval.high[k] = std::fmax(interval.high[k], values[k]);
    }
    ++interval.rows;
    return;
  }
  Interval interval;
  interval.index = index;
  interval.first = row;
  interval.last = row;
  interval.low = values;
  interval.high = values;
  interval.rows = 1;
  intervals_.push_back(interval);
}

void History::MergePairs() {
  stride_ *= 2;
  std::size_t kept = 0;
  // Compacts in place: `kept` never passes `k`, and each entry is copied before its slot can be
  // overwritten.
  for (std::size_t k = 0; k < intervals_.size(); ++k) {
    Interval interval = intervals_[k];
    interval.index /= 2;
    // Indices rise, so a halved index can only match the last interval kept: 2 and 3 both become 1
    // and fold together.
    if (kept > 0 && intervals_[kept - 1].index == interval.index) {
      Interval& into = intervals_[kept - 1];
      into.last = interval.last;
      for (std::size_t c = 0; c < kCurveCount; ++c) {
        into.low[c] = std::fmin(into.low[c], interval.low[c]);
        into.high[c] = std::fmax(into.high[c], interval.high[c]);
      }
      into.rows += interval.rows;
    } else {
      intervals_[kept++] = interval;
    }
  }
  intervals_.resize(kept);
}

std::string History::Csv() const {
  std::string text = formats::SeriesHeader();
  for (const Interval& interval : intervals_) {
    text += formats::SeriesLine(interval.first);
    // An interval of one row writes one line.
    if (interval.last.pass != interval.first.pass) text += formats::SeriesLine(interval.last);
  }
  return text;
}

}  // namespace starsim::graphs
