// What the Graphs window draws, as plain data: counts as steps, a single
// row as markers one can see, coinciding curves each still showing, tick
// labels whatever the locale, and a description that stays small however
// long the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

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

// Rows at `passes`, every curve's value rising with the pass.
History RowsAt(const std::vector<long long>& passes) {
  History history;
  history.Clear(1);
  for (const long long pass : passes) history.Add(Row(pass, 0, 0, 0));
  return history;
}

std::vector<std::string> PassLabels(const GraphsLayout& layout) {
  std::vector<std::string> labels;
  for (const Tick& tick : layout.passTicks) labels.push_back(tick.label.text);
  return labels;
}

TEST(GraphsLayout, ALogarithmicPassAxisGivesEachPowerOfTenTheSameRoom) {
  std::vector<long long> passes{1};
  for (long long pass = 1000; pass <= 100'000; pass += 1000) passes.push_back(pass);
  const History history = RowsAt(passes);
  const GraphsLayout layout = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed(), {.logarithmic = true});
  const PassScale& scale = layout.passScale;
  EXPECT_TRUE(scale.logarithmic);
  struct Case {
    double pass, share;  // of the plot's width from its left edge
  };
  for (const Case& c :
       {Case{1, 0}, Case{10, 0.2}, Case{1000, 0.6}, Case{31'622.776601683792, 0.9}, Case{1e5, 1}, Case{0, 0}}) {
    EXPECT_NEAR(scale.XOf(c.pass), scale.left + c.share * scale.width, 1e-9) << c.pass;
    if (c.pass >= 1) {
      EXPECT_NEAR(scale.PassAt(scale.XOf(c.pass)), c.pass, c.pass * 1e-12) << c.pass;
    }
  }
  EXPECT_EQ(PassLabels(layout), (std::vector<std::string>{"1", "10", "100", "1,000", "10,000", "100,000"}));
  for (const PanelLayout& panel : layout.panels) {
    ASSERT_EQ(panel.gridX.size(), 6u);
    EXPECT_NEAR(panel.gridX[2], scale.XOf(100), 1e-9);
  }
  EXPECT_EQ(layout.passCaption.text, "pass (logarithmic)");
}

TEST(GraphsLayout, ALogarithmicAxisWithinADecadeStillHasTicksThatDoNotRunIntoEachOther) {
  struct Case {
    long long first, last;
    std::vector<std::string> some;  // labels it must have
  };
  const std::vector<Case> cases = {
      {200, 800, {"200", "500"}},                           // no power of ten: every multiple
      {30, 5000, {"100", "1,000", "50", "500"}},            // two powers of ten: 2 and 5 times them too
      {1, 4'000'000, {"1", "100", "10,000", "1,000,000"}},  // every second power of ten
  };
  for (const Case& c : cases) {
    const History history = RowsAt({c.first, (c.first + c.last) / 2, c.last});
    const GraphsLayout layout = LayOutGraphs(history, "Run 1", 400, 640, 1, Fixed(), {.logarithmic = true});
    const std::vector<std::string> labels = PassLabels(layout);
    EXPECT_GE(labels.size(), 3u) << c.first;
    for (const std::string& label : c.some) {
      EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end())
          << label << " from " << c.first << ": " << ::testing::PrintToString(labels);
    }
    // In order along the axis, within the plot, and apart.
    for (std::size_t k = 0; k < layout.passTicks.size(); ++k) {
      const Tick& tick = layout.passTicks[k];
      EXPECT_GE(tick.at, layout.passScale.left - 1e-9);
      EXPECT_LE(tick.at, layout.passScale.left + layout.passScale.width + 1e-9);
      if (k == 0) continue;
      const Tick& before = layout.passTicks[k - 1];
      EXPECT_GT(tick.at - before.at, (tick.label.box.width + before.label.box.width) / 4) << tick.label.text;
    }
  }
}

TEST(GraphsLayout, ADragChoosesTheRangeOfPassesUnderItAndTheAxesFitThatRange) {
  std::vector<long long> passes;
  for (long long pass = 0; pass <= 10'000; pass += 100) passes.push_back(pass);
  const History history = RowsAt(passes);
  const GraphsLayout linear = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed());
  const GraphsLayout logarithmic = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed(), {.logarithmic = true});
  const PassScale& scale = linear.passScale;
  const double right = scale.left + scale.width;
  struct Case {
    const GraphsLayout* layout;
    double from, to;     // x
    double first, last;  // the passes chosen; 0 and 0: none (a click)
  };
  const std::vector<Case> cases = {
      {&linear, scale.XOf(2000), scale.XOf(4000), 2000, 4000},
      {&linear, scale.XOf(4000), scale.XOf(2000), 2000, 4000},  // right to left
      {&linear, scale.left - 50, right + 50, 0, 10'000},        // beyond the plot: its edges
      {&linear, scale.XOf(5000), scale.XOf(5000) + 2, 0, 0},    // a click
      {&linear, scale.XOf(5000), scale.XOf(5000) + 4, 5000, scale.PassAt(scale.XOf(5000) + 4)},
      {&logarithmic, logarithmic.passScale.XOf(10), logarithmic.passScale.XOf(1000), 10, 1000},
  };
  for (const Case& c : cases) {
    const PassView view = ZoomedTo(*c.layout, {}, c.from, c.to);
    if (c.last == 0) {
      EXPECT_FALSE(view.Zoomed()) << c.from;
      continue;
    }
    // Whole passes, the drag's ends rounded outwards.
    EXPECT_EQ(view.from, std::floor(view.from));
    EXPECT_NEAR(view.from, c.first, 1.0 + 1e-9) << c.from;
    EXPECT_NEAR(view.to, c.last, 1.0 + 1e-9) << c.from;
    EXPECT_LE(view.from, c.first + 1e-9);
  }

  // The range laid out: the pass axis over it, the energy's axis fitting
  // the kinetic energy there (100 + pass), the curves reaching both edges.
  const PassView range{.from = 2000, .to = 4000};
  const GraphsLayout zoomed = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed(), range);
  EXPECT_EQ(zoomed.passScale.low, 2000);
  EXPECT_EQ(zoomed.passScale.high, 4000);
  EXPECT_EQ(zoomed.passTicks.front().label.text, "2,000");
  EXPECT_EQ(zoomed.passTicks.back().label.text, "4,000");
  // (-200 to 10,100 over every pass: up to 15,000 in steps of 5,000.)
  EXPECT_EQ(linear.panels[2].ticks.back().label.text, "15,000");
  EXPECT_EQ(zoomed.panels[2].ticks.back().label.text, "6,000");
  EXPECT_EQ(zoomed.passCaption.text, "pass \u00b7 Home shows all");
  const CurveLayout& kinetic = CurveNamed(zoomed, "kinetic");
  double least = 1e9, most = -1e9;
  for (const Box& span : kinetic.spans) {
    least = std::min(least, span.left);
    most = std::max(most, span.left + span.width);
  }
  for (const auto& piece : kinetic.pieces) {
    for (const Point& p : piece) {
      least = std::min(least, p.x);
      most = std::max(most, p.x);
    }
  }
  EXPECT_LE(least, zoomed.passScale.left);
  EXPECT_GE(most, zoomed.passScale.left + zoomed.passScale.width);

  // Zoom in takes the middle half; zoom out twice as much, every pass once
  // that covers them.
  const PassView in = ZoomedIn(linear, {});
  EXPECT_NEAR(in.from, 2500, 1.0 + 1e-9);
  EXPECT_NEAR(in.to, 7500, 1.0 + 1e-9);
  const GraphsLayout half = LayOutGraphs(history, "Run 1", 560, 640, 1, Fixed(), in);
  EXPECT_FALSE(ZoomedOut(half, in, history).Zoomed());
  const PassView out = ZoomedOut(zoomed, range, history);
  EXPECT_NEAR(out.from, 1000, 1.0 + 1e-9);
  EXPECT_NEAR(out.to, 5000, 1.0 + 1e-9);
}

}  // namespace
}  // namespace starsim::graphs
