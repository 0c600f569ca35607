// What the Graphs window draws, as plain data: counts as steps, a single
// row as markers one can see, coinciding curves each still showing, tick
// labels whatever the locale, and a description that stays small however
// long the run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "app/graphs_history.h"
#include "app/graphs_layout.h"
#include "formats/series.h"

namespace starsim::graphs {
namespace {

// A font of fixed width, as far as the layout can tell.
TextMeasure Fixed() {
  return {14, [](std::string_view text, bool bold) { return static_cast<double>(text.size()) * (bold ? 8 : 7); }};
}

formats::SeriesRow Row(long long pass, long long merges, long long replacements, long long escapes) {
  formats::SeriesRow row;
  row.run = 1;
  row.pass = pass;
  row.StarCount = 100;
  row.diagnostics.live = 101;
  row.counts.merges = merges;
  row.counts.replacements = replacements;
  row.counts.escapes = escapes;
  row.diagnostics.kinetic = 100 + static_cast<double>(pass);
  row.diagnostics.potential = -200;
  row.diagnostics.energy = row.diagnostics.kinetic + row.diagnostics.potential;
  row.diagnostics.Lz = 5;
  return row;
}

const CurveLayout& CurveNamed(const GraphsLayout& layout, std::string_view name) {
  for (const PanelLayout& panel : layout.panels) {
    for (const CurveLayout& curve : panel.curves) {
      if (curve.name == name) return curve;
    }
  }
  throw std::runtime_error("no curve " + std::string(name));
}

TEST(GraphsLayout, CountsAreStepsThatRiseWhereTheyChanged) {
  // Rows every 1,000 passes; one merger between the rows of passes 49,001
  // and 50,001.
  History history;
  history.Clear(1);
  for (long long pass = 1; pass <= 100'001; pass += 1000) history.Add(Row(pass, pass > 50'000 ? 1 : 0, 0, 0));
  const GraphsLayout layout = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed());
  const CurveLayout& mergers = CurveNamed(layout, "mergers");
  EXPECT_EQ(mergers.shape, Shape::kSteps);
  ASSERT_EQ(mergers.pieces.size(), 1u);
  int upright = 0;
  double riseAt = 0;
  const auto& line = mergers.pieces.front();
  for (std::size_t k = 1; k < line.size(); ++k) {
    const bool level = line[k].y == line[k - 1].y;
    const bool rises = line[k].x == line[k - 1].x;
    EXPECT_TRUE(level || rises) << "a slope from point " << k - 1;
    if (rises) {
      ++upright;
      riseAt = line[k].x;
    }
  }
  EXPECT_EQ(upright, 1);
  // At the row that saw the merger, not spread over the thousand passes
  // before it.
  const Box plot = layout.panels[1].plot;
  const double expected = plot.left + (50'001.0 - 1) / 100'000.0 * plot.width;
  EXPECT_NEAR(riseAt, expected, 1.0);
  EXPECT_EQ(CurveNamed(layout, "kinetic").shape, Shape::kLine);
}

TEST(GraphsLayout, ASingleRowIsAMarkerOnEveryCurve) {
  History history;
  history.Clear(1);
  history.Add(Row(250, 3, 3, 0));
  const GraphsLayout layout = LayOutGraphs(history, "Run 1", 560, 640, 2, Fixed());
  for (const PanelLayout& panel : layout.panels) {
    for (const CurveLayout& curve : panel.curves) {
      EXPECT_TRUE(curve.pieces.empty()) << curve.name;
      ASSERT_EQ(curve.markers.size(), 1u) << curve.name;
      EXPECT_GE(curve.markerRadius, 3) << curve.name;
      const Point at = curve.markers.front();
      EXPECT_GT(at.x, panel.plot.left) << curve.name;
      EXPECT_LT(at.x, panel.plot.left + panel.plot.width) << curve.name;
      EXPECT_GE(at.y, panel.plot.top) << curve.name;
      EXPECT_LE(at.y, panel.plot.top + panel.plot.height) << curve.name;
    }
  }
}

TEST(GraphsLayout, CurvesThatCoincideStillShowEachOfThem) {
  // Mergers equal replacements, and escapes too, all run long: each curve
  // of a panel is drawn narrower than the one under it by at least a pixel
  // on either side, and a single row's markers likewise.
  History history;
  history.Clear(1);
  for (long long pass = 1; pass <= 50; ++pass) history.Add(Row(pass, pass / 5, pass / 5, pass / 5));
  const GraphsLayout layout = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed());
  for (const PanelLayout& panel : layout.panels) {
    for (std::size_t k = 1; k < panel.curves.size(); ++k) {
      const CurveLayout& under = panel.curves[k - 1];
      const CurveLayout& over = panel.curves[k];
      if (under.shape != Shape::kSteps) continue;  // measured quantities seldom coincide
      EXPECT_GE(under.stroke.width - over.stroke.width, 2.0) << under.name << " under " << over.name;
      EXPECT_GE(under.markerRadius - over.markerRadius, 1.0) << under.name << " under " << over.name;
    }
  }
}

TEST(GraphsLayout, StaysSmallHoweverLongTheRun) {
  History history;
  history.Clear(1);
  for (long long pass = 1; pass <= 2'000'000; pass += 100) {
    history.Add(Row(pass, pass / 1000, pass / 2000, pass / 3000));
  }
  const GraphsLayout layout = LayOutGraphs(history, "Run 1", 560, 640, 2, Fixed());
  for (const PanelLayout& panel : layout.panels) {
    for (const CurveLayout& curve : panel.curves) {
      std::size_t drawn = curve.spans.size() + curve.markers.size();
      for (const auto& piece : curve.pieces) drawn += piece.size();
      // A few points per column of device pixels at most.
      EXPECT_LE(static_cast<double>(drawn), 4 * 2 * panel.plot.width) << curve.name;
    }
  }
}

TEST(GraphsLayout, TickLabelsWhateverTheLocale) {
  struct Case {
    double value, step;
    const char* label;
  };
  const Case cases[] = {
      {12500, 500, "12,500"},
      {1'000'000, 200'000, "1,000,000"},
      {0.25, 0.05, "0.25"},
      {-1.5, 0.5, "-1.5"},
      {1e-13, 0.1, "0.0"},
      {-1e-13, 0.1, "0.0"},
      {3, 1, "3"},
      {1234567890, 1e8, "1.235e+09"},
      {-2e-7, 1e-7, "-2e-07"},
      {0.000003, 0.000001, "0.000003"},
  };
  for (const Case& c : cases) EXPECT_EQ(TickLabel(c.value, c.step), c.label) << c.value << " by " << c.step;
}

TEST(GraphsLayout, BeforeAnyRowItSaysWhatToExpect) {
  const History history;
  const GraphsLayout layout = LayOutGraphs(history, GraphsStatus(0, -1, true, false), 560, 640, 1, Fixed());
  EXPECT_EQ(layout.status.text, "No run yet: press Simulate");
  EXPECT_FALSE(layout.empty.text.empty());
  EXPECT_EQ(GraphsStatus(3, 12345, false, true), "Run 3 \u00b7 pass 12,345 \u00b7 paused");
}

}  // namespace
}  // namespace starsim::graphs
