// What the Graphs window keeps of a run: every row while they fit, then
// intervals of passes holding each curve's least and greatest value, never
// more than a fixed number of them, however long the run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "app/graphs_history.h"
#include "formats/series.h"

namespace starsim::graphs {
namespace {

// A row whose numbers follow the pass, so that any of them can be checked.
formats::SeriesRow RowAt(long long pass, double energy = 0) {
  formats::SeriesRow row;
  row.run = 1;
  row.pass = pass;
  row.StarCount = static_cast<double>(1000 - pass % 1000);
  row.counts.merges = pass / 3;
  row.diagnostics.live = static_cast<int>(pass % 1000);
  row.diagnostics.energy = energy;
  row.diagnostics.Lz = static_cast<double>(pass) * 0.5;
  return row;
}

constexpr std::size_t kEnergy = static_cast<std::size_t>(Curve::kEnergy);

TEST(GraphsHistory, KeepsEveryRowWhileTheyFitAndWritesThemAsTheRunnersLines) {
  History history(16);
  history.Clear(3);
  std::string expected = formats::SeriesHeader();
  for (long long pass = 5; pass < 15; ++pass) {
    history.Add(RowAt(pass, static_cast<double>(pass)));
    expected += formats::SeriesLine(RowAt(pass, static_cast<double>(pass)));
  }
  EXPECT_EQ(history.Run(), 3);
  EXPECT_EQ(history.Intervals().size(), 10u);
  EXPECT_EQ(history.Stride(), 1);
  EXPECT_EQ(history.Csv(), expected);
  EXPECT_EQ(history.LastPass(), 14);

  // A row for a pass already kept, or an earlier one, changes nothing.
  history.Add(RowAt(14, 99));
  history.Add(RowAt(3, 99));
  EXPECT_EQ(history.RowsAdded(), 10);
  EXPECT_EQ(history.Csv(), expected);

  // A new run starts again from wherever its first row is.
  history.Clear(4);
  EXPECT_TRUE(history.Empty());
  history.Add(RowAt(1'000'000));
  EXPECT_EQ(history.Intervals().front().index, 0);
  EXPECT_EQ(history.LastPass(), 1'000'000);
}

TEST(GraphsHistory, StaysWithinItsCapacityOverTenMillionPassesAndKeepsEverySpike) {
  constexpr std::size_t kCapacity = History::kDefaultCapacity;
  History history;
  history.Clear(1);
  const std::size_t reserved = history.Intervals().capacity();
  constexpr long long kPasses = 10'000'000;
  constexpr long long kSpike = 5'000'003, kDip = 7'777'777;
  std::size_t most = 0;
  for (long long pass = 1; pass <= kPasses; ++pass) {
    const double energy = pass == kSpike ? 1e9 : pass == kDip ? -1e9 : std::sin(static_cast<double>(pass) * 1e-5);
    history.Add(RowAt(pass, energy));
    if (history.Intervals().size() > most) most = history.Intervals().size();
  }
  EXPECT_LE(most, kCapacity);
  // Memory is taken once: the intervals never outgrew what was reserved.
  EXPECT_EQ(history.Intervals().capacity(), reserved);
  EXPECT_EQ(history.RowsAdded(), kPasses);
  EXPECT_LE(static_cast<double>(kPasses) / static_cast<double>(history.Stride()), static_cast<double>(kCapacity));

  bool spike = false, dip = false;
  long long previous = 0;
  for (const Interval& interval : history.Intervals()) {
    EXPECT_GT(interval.first.pass, previous);
    EXPECT_LE(interval.first.pass, interval.last.pass);
    previous = interval.last.pass;
    // The kept rows lie within their interval's range, the spike within its.
    EXPECT_LE(interval.low[kEnergy], interval.first.diagnostics.energy);
    EXPECT_GE(interval.high[kEnergy], interval.last.diagnostics.energy);
    spike = spike || (interval.high[kEnergy] == 1e9 && interval.first.pass <= kSpike && kSpike <= interval.last.pass);
    dip = dip || (interval.low[kEnergy] == -1e9 && interval.first.pass <= kDip && kDip <= interval.last.pass);
  }
  EXPECT_TRUE(spike);
  EXPECT_TRUE(dip);
  EXPECT_EQ(history.LastPass(), kPasses);

  // The data file: the first and the last row of every interval, in order.
  std::istringstream lines(history.Csv());
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) ++count;
  EXPECT_LE(count, 1 + 2 * kCapacity);
  EXPECT_GE(count, 1 + history.Intervals().size());
}

TEST(GraphsHistory, ANumberThatIsNotFiniteHidesNoOther) {
  History history(4);
  history.Clear(1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (long long pass = 1; pass <= 40; ++pass) history.Add(RowAt(pass, pass == 2 ? nan : static_cast<double>(pass)));
  EXPECT_LE(history.Intervals().size(), 4u);
  EXPECT_EQ(history.Intervals().front().low[kEnergy], 1);
  EXPECT_EQ(history.Intervals().back().high[kEnergy], 40);
}

}  // namespace
}  // namespace starsim::graphs
