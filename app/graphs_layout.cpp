#include "app/graphs_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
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

// The intervals a panel draws: those in the passes shown, and a neighbour
// on either side so that the curves run on to the plot's edges.
struct Shown {
  std::vector<Interval>::const_iterator begin, end;
};

PanelLayout LayOutPanel(const Shown& shown, const PanelStyle& style, const Axis& y, const PassScale& scale,
                        const std::vector<double>& passTicks, Box plot, double line, double devicePixelRatio,
                        const TextMeasure& measure) {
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
  for (const double tick : passTicks) panel.gridX.push_back(scale.XOf(tick));

  // The column of device pixels a pass falls into, at its middle.
  const auto columnOf = [&](long long pass) {
    return (std::floor(scale.XOf(static_cast<double>(pass)) * devicePixelRatio) + 0.5) / devicePixelRatio;
  };
  for (const CurveStyle& curve : style.curves) {
    CurveLayout out;
    out.name = curve.name;
    out.stroke = curve.stroke;
    out.shape = curve.shape;
    out.markerRadius = curve.stroke.width / 2 + 2.5;
    const auto k = static_cast<std::size_t>(curve.curve);
    std::vector<Piece> pieces(1);
    for (auto it = shown.begin; it != shown.end; ++it) {
      const Interval& interval = *it;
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

bool IsPowerOfTen(double value) {
  if (!(value >= 1) || !std::isfinite(value)) return false;
  while (value >= 10 && std::fmod(value, 10) == 0) value /= 10;
  return value == 1;
}

// The ticks of a logarithmic pass axis over [low, high] (low at least 1):
// the powers of ten; 2 and 5 times them too where fewer than three show;
// every whole multiple where even those are fewer than three.
std::vector<double> LogTicks(double low, double high) {
  static const std::vector<std::vector<double>> kMultiples = {{1}, {1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  std::vector<double> ticks;
  for (const std::vector<double>& multiples : kMultiples) {
    ticks.clear();
    for (double decade = 1; decade <= high && ticks.size() < 200; decade *= 10) {
      for (const double m : multiples) {
        const double tick = decade * m;
        if (tick >= low && tick <= high) ticks.push_back(tick);
      }
    }
    if (ticks.size() >= 3) break;
  }
  return ticks;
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
                          double devicePixelRatio, const TextMeasure& measure, const PassView& view) {
  if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1;
  GraphsLayout out;
  out.width = width;
  out.height = height;
  const double line = measure.lineHeight;
  out.status = {std::string(status), {kMargin, kMargin, width - 2 * kMargin, line}};

  // The passes along the bottom, shared by every panel: every pass kept, or
  // the range chosen. The vertical axes fit the intervals in that range.
  const std::vector<Interval>& intervals = history.Intervals();
  const bool zoomed = view.Zoomed() && std::isfinite(view.from) && std::isfinite(view.to);
  double firstPass = intervals.empty() ? 0 : static_cast<double>(intervals.front().first.pass);
  double lastPass = intervals.empty() ? 1 : static_cast<double>(intervals.back().last.pass);
  auto inBegin = intervals.begin(), inEnd = intervals.end();
  if (zoomed) {
    firstPass = view.from;
    lastPass = view.to;
    inBegin = std::partition_point(intervals.begin(), intervals.end(),
                                   [&](const Interval& i) { return static_cast<double>(i.last.pass) < view.from; });
    inEnd = std::partition_point(inBegin, intervals.end(),
                                 [&](const Interval& i) { return static_cast<double>(i.first.pass) <= view.to; });
  }
  const Shown shown{inBegin == intervals.begin() ? inBegin : std::prev(inBegin),
                    inEnd == intervals.end() ? inEnd : std::next(inEnd)};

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
    for (auto it = inBegin; it != inEnd; ++it) {
      for (const CurveStyle& curve : panel.curves) {
        const auto k = static_cast<std::size_t>(curve.curve);
        if (std::isfinite(it->low[k])) low = std::min(low, it->low[k]);
        if (std::isfinite(it->high[k])) high = std::max(high, it->high[k]);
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

  PassScale& scale = out.passScale;
  scale.left = left;
  scale.width = plotWidth;
  scale.logarithmic = view.logarithmic;
  std::vector<double> passTicks;
  double passStep = 1;
  if (view.logarithmic) {
    // Pass 0 (and anything below 1) stands at pass 1, the axis's least.
    scale.low = std::max(1.0, firstPass);
    scale.high = std::max(lastPass, scale.low);
    if (scale.high <= scale.low * (1 + 1e-9)) {
      scale.high = scale.low * 2;
      scale.low = std::max(1.0, scale.low / 2);
    }
    passTicks = LogTicks(scale.low, scale.high);
  } else {
    const Axis x = MakeAxis(firstPass, lastPass, std::max(2, static_cast<int>(plotWidth / passLabel)), true, false);
    scale.low = x.low;
    scale.high = x.high;
    passTicks = x.ticks;
    passStep = x.step;
  }

  // The pass axis's labels, under the last panel; on a logarithmic axis
  // those that would run into another give way, the powers of ten last.
  std::vector<Tick> labels;
  for (const double tick : passTicks) {
    const double at = scale.XOf(tick);
    const std::string label = TickLabel(tick, passStep);
    const double w = measure.width(label, false);
    labels.push_back({at, {label, {at - w, 0, 2 * w, line}, Align::kCenter}});
  }
  if (view.logarithmic) {
    std::vector<bool> keep(labels.size(), false);
    std::vector<std::pair<double, double>> taken;  // the spans of the labels kept
    const auto fits = [&](const Tick& t) {
      const double half = t.label.box.width / 4 + 6;  // half the text, and a gap
      return std::none_of(taken.begin(), taken.end(), [&](const std::pair<double, double>& span) {
        return t.at - half < span.second && t.at + half > span.first;
      });
    };
    const auto take = [&](std::size_t k) {
      keep[k] = true;
      const double half = labels[k].label.box.width / 4 + 6;
      taken.emplace_back(labels[k].at - half, labels[k].at + half);
    };
    // Every power of ten, or every second, third... where they crowd, so
    // that those labelled stay evenly apart; then the others where they fit.
    std::vector<std::size_t> decades;
    for (std::size_t k = 0; k < labels.size(); ++k) {
      if (IsPowerOfTen(passTicks[k])) decades.push_back(k);
    }
    for (std::size_t stride = 1; stride <= decades.size(); ++stride) {
      taken.clear();
      std::fill(keep.begin(), keep.end(), false);
      bool all = true;
      for (std::size_t d = 0; d < decades.size() && all; d += stride) {
        all = fits(labels[decades[d]]);
        if (all) take(decades[d]);
      }
      if (all) break;
    }
    for (std::size_t k = 0; k < labels.size(); ++k) {
      if (!keep[k] && fits(labels[k])) take(k);
    }
    std::vector<double> keptTicks;
    std::vector<Tick> keptLabels;
    for (std::size_t k = 0; k < labels.size(); ++k) {
      if (!keep[k]) continue;
      keptTicks.push_back(passTicks[k]);
      keptLabels.push_back(labels[k]);
    }
    passTicks = std::move(keptTicks);
    labels = std::move(keptLabels);
  }

  for (std::size_t k = 0; k < panels.size(); ++k) {
    const double panelTop = top + static_cast<double>(k) * panelHeight;
    const Box plot{left, panelTop + line + 4, plotWidth, plotHeight};
    out.panels.push_back(
        LayOutPanel(shown, panels[k], axes[k], scale, passTicks, plot, line, devicePixelRatio, measure));
  }

  const Box& last = out.panels.back().plot;
  const double axisTop = last.top + last.height + 2;
  for (Tick& tick : labels) {
    tick.label.box.top = axisTop;
    out.passTicks.push_back(std::move(tick));
  }
  std::string caption = view.logarithmic ? "pass (logarithmic)" : "pass";
  if (zoomed) caption += " \u00b7 Home shows all";
  out.passCaption = {caption, {left, axisTop + line, plotWidth, line}, Align::kCenter};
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

double PassScale::XOf(double pass) const {
  if (logarithmic) {
    const double from = std::log10(low);
    return left + (std::log10(std::max(pass, 1.0)) - from) / (std::log10(high) - from) * width;
  }
  return left + (pass - low) / (high - low) * width;
}

double PassScale::PassAt(double x) const {
  const double along = (x - left) / width;
  if (logarithmic) {
    const double from = std::log10(low);
    return std::pow(10.0, from + along * (std::log10(high) - from));
  }
  return low + along * (high - low);
}

PassView ZoomedTo(const GraphsLayout& layout, PassView view, double from, double to) {
  constexpr double kLeastDrag = 4;  // logical pixels: less is a click
  const PassScale& scale = layout.passScale;
  if (!(std::isfinite(from) && std::isfinite(to)) || std::fabs(to - from) < kLeastDrag) return view;
  const double edge = scale.left + scale.width;
  double first = std::floor(scale.PassAt(std::clamp(std::min(from, to), scale.left, edge)));
  double last = std::ceil(scale.PassAt(std::clamp(std::max(from, to), scale.left, edge)));
  if (!(std::isfinite(first) && std::isfinite(last))) return view;
  if (last - first < 2) {
    const double middle = std::floor((first + last) / 2);
    first = middle - 1;
    last = middle + 1;
  }
  view.from = std::max(0.0, first);
  view.to = std::max(view.from + 1, last);
  return view;
}

PassView ZoomedIn(const GraphsLayout& layout, PassView view) {
  const PassScale& scale = layout.passScale;
  return ZoomedTo(layout, view, scale.left + scale.width / 4, scale.left + scale.width * 3 / 4);
}

PassView ZoomedOut(const GraphsLayout& layout, PassView view, const History& history) {
  if (!view.Zoomed()) return view;
  const PassScale& scale = layout.passScale;
  const double from = std::floor(scale.PassAt(scale.left - scale.width / 2));
  const double to = std::ceil(scale.PassAt(scale.left + scale.width * 3 / 2));
  const bool all = history.Empty() || (from <= static_cast<double>(history.Intervals().front().first.pass) &&
                                       to >= static_cast<double>(history.LastPass()));
  if (all || !(std::isfinite(from) && std::isfinite(to))) {
    view.from = view.to = 0;
  } else {
    view.from = std::max(0.0, from);
    view.to = std::max(view.from + 2, to);
  }
  return view;
}

}  // namespace starsim::graphs
