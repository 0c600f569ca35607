#include "app/graphs_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/pace.h"

namespace starsim::graphs {

namespace {

struct CurveStyle {
  Curve curve;
  const char* name;
  Stroke stroke;
  Shape shape;
};

// One panel: a title, the unit of its vertical axis, its curves. Units:
// m is the star table's mass (an ordinary star starts with 1 / Mass
// Correction), px a display pixel, t the unit of simulated time (a pass is
// 0.01 t).
struct PanelStyle {
  const char* title;
  const char* unit;
  std::vector<CurveStyle> curves;
};

// Colours that stay apart for the common kinds of colour blindness, on white.
constexpr Rgb kBlue = 0x0072B2;
constexpr Rgb kOrange = 0xE69F00;
constexpr Rgb kVermillion = 0xD55E00;
constexpr Rgb kGreen = 0x009E73;
constexpr Rgb kPurple = 0xCC79A7;
constexpr Rgb kBlack = 0x000000;
constexpr Rgb kDarkGrey = 0x808080;

// Counts are steps. Curves that often coincide (the star count and the live
// stars differ by the central star; mergers equal replacements until the end
// count is reached, and escapes are often none like them) are drawn widest
// first, so that each shows as a band around the next.
const std::vector<PanelStyle>& Panels() {
  static const std::vector<PanelStyle> panels = {
      {"Stars",
       "stars",
       {{Curve::kStarCount, "StarCount", {kOrange, 4.5}, Shape::kSteps},
        {Curve::kLive, "live", {kBlue, 1.5}, Shape::kSteps}}},
      {"Events since run start",
       "count",
       {{Curve::kMerges, "mergers", {kVermillion, 5.5}, Shape::kSteps},
        {Curve::kReplacements, "replacements", {kGreen, 3}, Shape::kSteps},
        {Curve::kEscapes, "escapes", {kPurple, 1}, Shape::kSteps}}},
      {"Energy",
       "m\u00b7px\u00b2/t\u00b2",
       {{Curve::kKinetic, "kinetic", {kVermillion, 1.5}, Shape::kLine},
        {Curve::kPotential, "potential", {kBlue, 1.5}, Shape::kLine},
        {Curve::kEnergy, "total", {kBlack, 1.5}, Shape::kLine}}},
      {"Angular momentum", "m\u00b7px\u00b2/t", {{Curve::kLz, "Lz", {kGreen, 1.5}, Shape::kLine}}},
  };
  return panels;
}

constexpr double kMargin = 8;

// A round step (1, 2 or 5 times a power of ten) that cuts `range` into at
// most about `count` pieces.
double NiceStep(double range, int count) {
  const double raw = range / std::max(count, 1);
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normal = raw / magnitude;
  const double factor = normal <= 1 ? 1 : normal <= 2 ? 2 : normal <= 5 ? 5 : 10;
  return factor * magnitude;
}

struct Axis {
  double low = 0, high = 1, step = 1;
  std::vector<double> ticks;
};

// An axis over [low, high] with about `count` ticks; a flat or empty range
// is widened so that it still has a scale. `whole`: steps of at least 1.
Axis MakeAxis(double low, double high, int count, bool whole, bool snap) {
  if (!(std::isfinite(low) && std::isfinite(high)) || low > high) {
    low = 0;
    high = 1;
  }
  if (low == high) {
    const double pad = low == 0 ? 1 : std::fabs(low) * 0.05;
    low -= pad;
    high += pad;
  }
  Axis axis;
  axis.step = NiceStep(high - low, count);
  if (whole) axis.step = std::max(axis.step, 1.0);
  axis.low = snap ? std::floor(low / axis.step) * axis.step : low;
  axis.high = snap ? std::ceil(high / axis.step) * axis.step : high;
  for (double tick = std::ceil(axis.low / axis.step) * axis.step; tick <= axis.high + axis.step * 1e-9;
       tick += axis.step) {
    axis.ticks.push_back(tick);
    if (axis.ticks.size() > 100) break;  // never, with a sane step; a guard against rounding
  }
  return axis;
}

// `magnitude` (below 1e15, whole) in decimal digits with a point before the
// last `decimals` of them.
std::string DigitsWithPoint(long long magnitude, int decimals) {
  const std::string digits = std::to_string(magnitude);
  if (decimals <= 0) return digits;
  const auto places = static_cast<std::size_t>(decimals);
  std::string text;
  if (digits.size() <= places) {
    text.append("0.");
    text.append(places - digits.size(), '0');
    text.append(digits);
  } else {
    text.append(digits, 0, digits.size() - places);
    text.push_back('.');
    text.append(digits, digits.size() - places, places);
  }
  return text;
}

// "1.235e+09", "-2e-07": four significant digits at most.
std::string ExponentText(double value) {
  if (value == 0) return "0";
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  long long mantissa = std::llround(std::fabs(value) / std::pow(10.0, exponent - 3));
  if (mantissa >= 10000) {
    mantissa = (mantissa + 5) / 10;
    ++exponent;
  }
  std::string digits = DigitsWithPoint(mantissa, 3);
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  const int shown = std::abs(exponent);
  std::string text;
  if (value < 0) text.push_back('-');
  text.append(digits);
  text.append(exponent < 0 ? "e-" : "e+");
  if (shown < 10) text.push_back('0');
  text.append(std::to_string(shown));
  return text;
}

// A curve's rows as columns of device pixels, in screen coordinates.
struct Column {
  double x = 0;
  double first = 0, low = 0, high = 0, last = 0;  // screen y: the least value has the greatest y
};
using Piece = std::vector<Column>;

// Adds a point to a polyline, merging a level or upright run into one line.
void AddPoint(std::vector<Point>& line, Point p) {
  if (!line.empty() && line.back().x == p.x && line.back().y == p.y) return;
  if (line.size() >= 2) {
    const Point a = line[line.size() - 2];
    const Point b = line.back();
    const bool level = a.y == b.y && b.y == p.y && a.x <= b.x && b.x <= p.x;
    const bool upright = a.x == b.x && b.x == p.x && ((a.y <= b.y && b.y <= p.y) || (a.y >= b.y && b.y >= p.y));
    if (level || upright) {
      line.back() = p;
      return;
    }
  }
  line.push_back(p);
}

// What the rows of one curve look like on the plot.
void DrawCurve(CurveLayout& out, const std::vector<Piece>& pieces, double devicePixelRatio) {
  const double half = out.stroke.width / 2;
  const auto span = [&](double x, double top, double bottom) {
    out.spans.push_back({x - half, top - half, out.stroke.width, bottom - top + out.stroke.width});
  };
  for (const Piece& piece : pieces) {
    if (piece.size() == 1) {
      // A row on its own would be a dot of a pixel or two: a marker.
      const Column& c = piece.front();
      if (c.low - c.high > 0.5) span(c.x, c.high, c.low);
      out.markers.push_back({c.x, c.last});
      continue;
    }
    if (out.shape == Shape::kSteps) {
      // Level from one column's last value to the next column, then upright
      // through everything the next column held, ending at its last value.
      std::vector<Point> line;
      double y = piece.front().first;
      AddPoint(line, {piece.front().x, y});
      for (const Column& c : piece) {
        AddPoint(line, {c.x, y});
        const double top = std::min(c.high, y);
        const double bottom = std::max(c.low, y);
        // The far end from the last value first, so the line ends there.
        const bool endsLow = c.last - top > bottom - c.last;
        AddPoint(line, {c.x, endsLow ? top : bottom});
        AddPoint(line, {c.x, endsLow ? bottom : top});
        AddPoint(line, {c.x, c.last});
        y = c.last;
      }
      out.pieces.push_back(std::move(line));
      continue;
    }
    // A line: the columns next to each other make upright spans joined to
    // the column before (plain rectangles, which cost next to nothing to
    // fill where stroking thousands of short lines would cost a run more
    // than its passes); columns further apart are joined by lines, gathered
    // into one polyline while they follow each other.
    const double apart = 1.5 / devicePixelRatio;
    for (std::size_t k = 0; k < piece.size(); ++k) {
      const Column& c = piece[k];
      double top = std::min(c.high, c.low);
      double bottom = std::max(c.high, c.low);
      bool onLine = false;
      if (k > 0) {
        const Column& before = piece[k - 1];
        onLine = c.x - before.x > apart;
        if (onLine) {
          const Point from{before.x, before.last};
          if (out.pieces.empty() || out.pieces.back().empty() || out.pieces.back().back().x != from.x ||
              out.pieces.back().back().y != from.y) {
            out.pieces.push_back({from});
          }
          out.pieces.back().push_back({c.x, c.first});
        } else {
          top = std::min(top, before.last);
          bottom = std::max(bottom, before.last);
        }
      }
      if (!onLine || bottom - top > 0.5) span(c.x, top, bottom);
    }
  }
}

PanelLayout LayOutPanel(const History& history, const PanelStyle& style, const Axis& y, const Axis& x, Box plot,
                        double line, double devicePixelRatio, const TextMeasure& measure) {
  PanelLayout panel;
  panel.plot = plot;

  // Title and legend above the plot; the title gives way when the legend
  // needs the room.
  double legendWidth = 0;
  for (const CurveStyle& curve : style.curves) legendWidth += 18 + measure.width(curve.name, false) + 12;
  const double titleWidth = measure.width(style.title, true) + 14;
  const bool titled = titleWidth + legendWidth <= plot.width;
  const double titleTop = plot.top - line - 4;
  if (titled) panel.title = {style.title, {plot.left, titleTop, plot.width, line}, Align::kLeft, true};
  double legend = plot.left + (titled ? titleWidth : 0);
  for (const CurveStyle& curve : style.curves) {
    const double middle = titleTop + line / 2;
    Stroke sample = curve.stroke;
    sample.width = std::clamp(sample.width, 2.5, 5.5);
    const double w = measure.width(curve.name, false);
    panel.legend.push_back(
        {sample, {legend, middle}, {legend + 14, middle}, {curve.name, {legend + 18, titleTop, w + 2, line}}});
    legend += 18 + w + 12;
  }

  // The unit along the vertical axis, read from the bottom up.
  const double unitCentreX = kMargin + line / 2;
  const double plotMiddle = plot.top + plot.height / 2;
  panel.unit = {style.unit,
                {unitCentreX - plot.height / 2, plotMiddle - line / 2, plot.height, line},
                Align::kCenter,
                false,
                true};

  const auto mapX = [&](double pass) { return plot.left + (pass - x.low) / (x.high - x.low) * plot.width; };
  // The values keep a few pixels from the frame, so a wide curve at the
  // axis's end (a count of none) is not hidden in it.
  const double inset = std::min(4.0, plot.height / 4);
  const auto mapY = [&](double value) {
    return plot.top + plot.height - inset - (value - y.low) / (y.high - y.low) * (plot.height - 2 * inset);
  };
  for (const double tick : y.ticks) {
    const double at = mapY(tick);
    panel.ticks.push_back({at, {TickLabel(tick, y.step), {0, at - line / 2, plot.left - 6, line}, Align::kRight}});
  }
  for (const double tick : x.ticks) panel.gridX.push_back(mapX(tick));

  // The column of device pixels a pass falls into, at its middle.
  const auto columnOf = [&](long long pass) {
    return (std::floor(mapX(static_cast<double>(pass)) * devicePixelRatio) + 0.5) / devicePixelRatio;
  };
  for (const CurveStyle& curve : style.curves) {
    CurveLayout out;
    out.name = curve.name;
    out.stroke = curve.stroke;
    out.shape = curve.shape;
    out.markerRadius = curve.stroke.width / 2 + 2.5;
    const auto k = static_cast<std::size_t>(curve.curve);
    std::vector<Piece> pieces(1);
    for (const Interval& interval : history.Intervals()) {
      const double first = CurveValue(interval.first, curve.curve);
      const double last = CurveValue(interval.last, curve.curve);
      if (!(std::isfinite(first) && std::isfinite(last) && std::isfinite(interval.low[k]) &&
            std::isfinite(interval.high[k]))) {
        if (!pieces.back().empty()) pieces.emplace_back();  // a gap where a number was not finite
        continue;
      }
      Piece& piece = pieces.back();
      const double x0 = columnOf(interval.first.pass);
      const double x1 = columnOf(interval.last.pass);
      const double lowY = mapY(interval.low[k]), highY = mapY(interval.high[k]);
      if (!piece.empty() && piece.back().x == x0) {
        Column& c = piece.back();
        c.low = std::max(c.low, lowY);
        c.high = std::min(c.high, highY);
        c.last = mapY(first);
      } else {
        piece.push_back({x0, mapY(first), lowY, highY, mapY(first)});
      }
      if (x1 != x0) {
        // The interval spans columns: its range stands at its first column,
        // its last row at its own.
        const double lastY = mapY(last);
        piece.push_back({x1, lastY, lastY, lastY, lastY});
      } else {
        piece.back().last = mapY(last);
      }
    }
    if (pieces.back().empty()) pieces.pop_back();
    DrawCurve(out, pieces, devicePixelRatio);
    panel.curves.push_back(std::move(out));
  }
  return panel;
}

}  // namespace

std::string TickLabel(double value, double step) {
  if (!std::isfinite(value)) return "";
  if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0" from rounding
  if (std::fabs(value) >= 1e9 || !(step >= 1e-6)) return ExponentText(value);
  const int decimals = step >= 1 ? 0 : std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
  // Below 1e9 with at most six decimals: the scaled value is a whole number
  // below 1e15, held exactly.
  const long long scaled = std::llround(std::fabs(value) * std::pow(10.0, decimals));
  std::string plain;
  if (value < 0 && scaled != 0) plain.push_back('-');
  plain.append(DigitsWithPoint(scaled, decimals));
  return platform::GroupThousands(plain);
}

std::string GraphsStatus(long long run, long long lastPass, bool stopped, bool paused) {
  if (run == 0) return "No run yet: press Simulate";
  std::string text = "Run " + std::to_string(run);
  if (lastPass >= 0) text += " \u00b7 pass " + platform::GroupedCount(lastPass);
  if (stopped) {
    text += " \u00b7 stopped";
  } else if (paused) {
    text += " \u00b7 paused";
  }
  return text;
}

GraphsLayout LayOutGraphs(const History& history, std::string_view status, double width, double height,
                          double devicePixelRatio, const TextMeasure& measure) {
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1;
  GraphsLayout out;
  out.width = width;
  out.height = height;
  const double line = measure.lineHeight;
  out.status = {std::string(status), {kMargin, kMargin, width - 2 * kMargin, line}};

  // The passes along the bottom, shared by every panel.
  const std::vector<Interval>& intervals = history.Intervals();
  const double firstPass = intervals.empty() ? 0 : static_cast<double>(intervals.front().first.pass);
  const double lastPass = intervals.empty() ? 1 : static_cast<double>(intervals.back().last.pass);

  const std::vector<PanelStyle>& panels = Panels();
  const double top = std::round(kMargin + line + kMargin / 2);
  const double bottom = height - kMargin - 2 * line - 4;
  const double panelHeight = std::max(1.0, std::floor((bottom - top) / static_cast<double>(panels.size())));
  const double plotHeight = std::max(1.0, std::floor(panelHeight - line - 8));

  // The vertical axes first: the widest tick label sets the left margin.
  std::vector<Axis> axes;
  double labelWidth = 0;
  for (const PanelStyle& panel : panels) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const Interval& interval : intervals) {
      for (const CurveStyle& curve : panel.curves) {
        const auto k = static_cast<std::size_t>(curve.curve);
        if (std::isfinite(interval.low[k])) low = std::min(low, interval.low[k]);
        if (std::isfinite(interval.high[k])) high = std::max(high, interval.high[k]);
      }
    }
    const bool wholeSteps = panel.curves.front().shape == Shape::kSteps;  // counts
    const int ticks = std::max(2, static_cast<int>(plotHeight / (2 * line)));
    axes.push_back(MakeAxis(low, high, ticks, wholeSteps, true));
    for (const double tick : axes.back().ticks) {
      labelWidth = std::max(labelWidth, measure.width(TickLabel(tick, axes.back().step), false));
    }
  }
  const double left = std::ceil(kMargin + line + 4 + labelWidth + 6);
  // Room on the right for half of the widest pass label, centred on its tick.
  const double right = std::floor(width - kMargin - measure.width(TickLabel(std::max(lastPass, 1000.0), 1), false) / 2);
  const double plotWidth = std::max(1.0, right - left);
  const double passLabel = measure.width("00,000,000", false) + 16;
  const Axis x = MakeAxis(firstPass, lastPass, std::max(2, static_cast<int>(plotWidth / passLabel)), true, false);

  for (std::size_t k = 0; k < panels.size(); ++k) {
    const double panelTop = top + static_cast<double>(k) * panelHeight;
    const Box plot{left, panelTop + line + 4, plotWidth, plotHeight};
    out.panels.push_back(LayOutPanel(history, panels[k], axes[k], x, plot, line, devicePixelRatio, measure));
  }

  // The pass axis under the last panel.
  const Box& last = out.panels.back().plot;
  const double axisTop = last.top + last.height + 2;
  for (const double tick : x.ticks) {
    const double at = left + (tick - x.low) / (x.high - x.low) * plotWidth;
    const std::string label = TickLabel(tick, x.step);
    const double w = measure.width(label, false);
    out.passTicks.push_back({at, {label, {at - w, axisTop, 2 * w, line}, Align::kCenter}});
  }
  out.passCaption = {"pass", {left, axisTop + line, plotWidth, line}, Align::kCenter};
  if (intervals.empty()) {
    out.empty = {"The curves start with a run's first pass.",
                 {left, top, plotWidth, panelHeight},
                 Align::kCenter,
                 false,
                 false,
                 kDarkGrey};
  }
  return out;
}

}  // namespace starsim::graphs
