#include "app/graphs_paint.h"

#include <QColor>
#include <QFontMetrics>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/pace.h"

namespace starsim::graphs {

namespace {

struct CurveStyle {
  Curve curve;
  const char* name;
  QRgb colour;
  // A curve that often equals the one drawn after it is drawn wider, so
  // that it shows on both sides of it.
  double width = 1.5;
};

// What the intervals falling into one column of pixels add up to, in screen
// coordinates.
struct Column {
  bool used = false;
  double x = 0;
  double first = 0, low = 0, high = 0, last = 0;
};

constexpr int kMargin = 8;

// One panel: a title, the unit of its vertical axis, its curves. Units:
// m is the star table's mass (an ordinary star starts with 1 / Mass
// Correction), px a display pixel, t the unit of simulated time (a pass is
// 0.01 t).
struct Panel {
  const char* title;
  const char* axis;
  std::vector<CurveStyle> curves;
};

// Colours that stay apart for the common kinds of colour blindness, on white.
constexpr QRgb kBlue = 0x0072B2;
constexpr QRgb kOrange = 0xE69F00;
constexpr QRgb kVermillion = 0xD55E00;
constexpr QRgb kGreen = 0x009E73;
constexpr QRgb kPurple = 0xCC79A7;
constexpr QRgb kBlack = 0x000000;

const std::vector<Panel>& Panels() {
  static const std::vector<Panel> panels = {
      {"Stars", "stars", {{Curve::kStarCount, "StarCount", kOrange, 4.0}, {Curve::kLive, "live", kBlue}}},
      {"Events since run start",
       "count",
       {{Curve::kMerges, "mergers", kVermillion},
        {Curve::kReplacements, "replacements", kGreen},
        {Curve::kEscapes, "escapes", kPurple}}},
      {"Energy",
       "m\u00b7px\u00b2/t\u00b2",
       {{Curve::kKinetic, "kinetic", kVermillion},
        {Curve::kPotential, "potential", kBlue},
        {Curve::kEnergy, "total", kBlack}}},
      {"Angular momentum", "m\u00b7px\u00b2/t", {{Curve::kLz, "Lz", kGreen}}},
  };
  return panels;
}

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

std::string ToChars(double value, std::chars_format format, int precision) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
  return std::string(buffer.data(), result.ptr);
}

// A tick's label, whatever the process locale: as many decimals as the step
// needs, the whole part grouped by thousands; very large or very small
// values in exponent form.
QString TickLabel(double value, double step) {
  if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0" from rounding
  if (std::fabs(value) >= 1e9 || step < 1e-6) {
    return QString::fromStdString(ToChars(value, std::chars_format::general, 4));
  }
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return QString::fromStdString(platform::GroupThousands(ToChars(value, std::chars_format::fixed, decimals)));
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

// One panel: title and legend, the unit up its side, grid, tick labels,
// frame and curves.
void PaintPanel(QPainter& painter, const QFont& font, const History& history, const Panel& panel, const Axis& y,
                QRect plot, const Axis& x) {
  const QFontMetrics metrics(font);
  const int line = metrics.height();

  // Title and legend above the plot; the title gives way when the legend
  // needs the room.
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  int legendWidth = 0;
  for (const CurveStyle& style : panel.curves) legendWidth += 18 + metrics.horizontalAdvance(style.name) + 12;
  const int titleWidth = boldMetrics.horizontalAdvance(panel.title) + 14;
  const bool titled = titleWidth + legendWidth <= plot.width();
  const int titleTop = plot.top() - line - 4;
  painter.setPen(Qt::black);
  if (titled) {
    painter.setFont(bold);
    painter.drawText(QRect(plot.left(), titleTop, plot.width(), line), Qt::AlignLeft | Qt::AlignVCenter, panel.title);
  }
  painter.setFont(font);
  int legend = plot.left() + (titled ? titleWidth : 0);
  for (const CurveStyle& style : panel.curves) {
    const int middle = titleTop + line / 2;
    painter.setPen(QPen(QColor::fromRgb(style.colour), std::max(style.width, 2.5)));
    painter.drawLine(legend, middle, legend + 14, middle);
    painter.setPen(Qt::black);
    const int w = metrics.horizontalAdvance(style.name);
    painter.drawText(QRect(legend + 18, titleTop, w + 2, line), Qt::AlignLeft | Qt::AlignVCenter, style.name);
    legend += 18 + w + 12;
  }

  // The unit along the vertical axis, read from the bottom up.
  painter.save();
  painter.translate(kMargin + line / 2.0, plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-plot.height() / 2.0, -line / 2.0, plot.height(), line), Qt::AlignCenter, panel.axis);
  painter.restore();

  const auto mapX = [&](double pass) { return plot.left() + (pass - x.low) / (x.high - x.low) * plot.width(); };
  const auto mapY = [&](double value) { return plot.bottom() - (value - y.low) / (y.high - y.low) * plot.height(); };

  // Grid, tick labels and frame: upright and level lines need no smoothing.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(225, 225, 225), 1));
  for (const double tick : y.ticks) {
    painter.drawLine(QPointF(plot.left(), mapY(tick)), QPointF(plot.right(), mapY(tick)));
  }
  for (const double tick : x.ticks) {
    painter.drawLine(QPointF(mapX(tick), plot.top()), QPointF(mapX(tick), plot.bottom()));
  }
  painter.setPen(Qt::black);
  for (const double tick : y.ticks) {
    painter.drawText(QRectF(0, mapY(tick) - line / 2.0, plot.left() - 6, line), Qt::AlignRight | Qt::AlignVCenter,
                     TickLabel(tick, y.step));
  }
  painter.setPen(QPen(Qt::gray, 1));
  painter.drawRect(plot);

  // The curves. The intervals that fall into one column of pixels make one
  // upright span from their least to their greatest value (joined to the
  // column before), so a spike between two kept rows shows; columns further
  // apart are joined by a line. A long run keeps about as many intervals as
  // the plot has columns: spans are plain rectangles, which cost the run
  // next to nothing, where stroking thousands of short lines would cost it
  // more than its passes.
  painter.save();
  painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
  for (const CurveStyle& style : panel.curves) {
    const QColor colour = QColor::fromRgb(style.colour);
    painter.setPen(QPen(colour, style.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto k = static_cast<std::size_t>(style.curve);
    const double half = style.width / 2;
    Column column;
    bool joined = false;  // a column before this one to join to
    double beforeX = 0, beforeY = 0;
    // The lines between columns further apart, gathered into one polyline
    // while they follow each other (one call draws them all).
    QPolygonF joins;
    const auto drawJoins = [&] {
      if (joins.size() > 1) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawPolyline(joins);
      }
      joins.clear();
    };
    const auto finish = [&] {
      if (!column.used) return;
      double top = std::min(column.high, column.low);
      double bottom = std::max(column.high, column.low);
      const bool onLine = joined && column.x - beforeX > 1.5;
      if (onLine) {
        if (joins.isEmpty() || joins.back() != QPointF(beforeX, beforeY)) {
          drawJoins();
          joins.append(QPointF(beforeX, beforeY));
        }
        joins.append(QPointF(column.x, column.first));
      } else if (joined) {
        top = std::min(top, beforeY);
        bottom = std::max(bottom, beforeY);
      }
      if (!onLine || bottom - top > 0.5) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(column.x - half, top - half, style.width, bottom - top + style.width), colour);
      }
      joined = true;
      beforeX = column.x;
      beforeY = column.last;
      column.used = false;
    };
    for (const Interval& interval : history.Intervals()) {
      const double first = CurveValue(interval.first, style.curve);
      const double last = CurveValue(interval.last, style.curve);
      if (!(std::isfinite(first) && std::isfinite(last) && std::isfinite(interval.low[k]) &&
            std::isfinite(interval.high[k]))) {
        finish();
        drawJoins();
        joined = false;  // a gap where a number was not finite
        continue;
      }
      // The column of the interval's first row and of its last; screen y
      // grows downwards, so the least value has the greatest y.
      const double x0 = std::floor(mapX(static_cast<double>(interval.first.pass))) + 0.5;
      const double x1 = std::floor(mapX(static_cast<double>(interval.last.pass))) + 0.5;
      const double lowY = mapY(interval.low[k]), highY = mapY(interval.high[k]);
      if (column.used && column.x == x0) {
        column.low = std::max(column.low, lowY);
        column.high = std::min(column.high, highY);
        column.last = mapY(first);
      } else {
        finish();
        column = Column{true, x0, mapY(first), lowY, highY, mapY(first)};
      }
      if (x1 != x0) {
        // The interval spans columns: its range stands at its first column,
        // its last row at its own.
        finish();
        column = Column{true, x1, mapY(last), mapY(last), mapY(last), mapY(last)};
      } else {
        column.last = mapY(last);
      }
    }
    finish();
    drawJoins();
  }
  painter.restore();
}

}  // namespace

void PaintGraphs(QPainter& painter, QSize size, const QFont& font, const History& history, const QString& status) {
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int line = metrics.height();

  painter.setPen(Qt::black);
  painter.drawText(QRect(kMargin, kMargin, size.width() - 2 * kMargin, line), Qt::AlignLeft | Qt::AlignVCenter, status);

  // The passes along the bottom, shared by every panel.
  const std::vector<Interval>& intervals = history.Intervals();
  const double firstPass = intervals.empty() ? 0 : static_cast<double>(intervals.front().first.pass);
  const double lastPass = intervals.empty() ? 1 : static_cast<double>(intervals.back().last.pass);

  const std::vector<Panel>& panels = Panels();
  const int top = kMargin + line + kMargin / 2;
  const int bottom = size.height() - kMargin - 2 * line - 4;
  const int panelHeight = std::max(1, (bottom - top) / static_cast<int>(panels.size()));
  const int plotHeight = std::max(1, panelHeight - line - 8);

  // The vertical axes first: the widest tick label sets the left margin.
  std::vector<Axis> axes;
  int labelWidth = 0;
  for (const Panel& panel : panels) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const Interval& interval : intervals) {
      for (const CurveStyle& style : panel.curves) {
        const auto k = static_cast<std::size_t>(style.curve);
        if (std::isfinite(interval.low[k])) low = std::min(low, interval.low[k]);
        if (std::isfinite(interval.high[k])) high = std::max(high, interval.high[k]);
      }
    }
    const bool counts = panel.curves.front().curve <= Curve::kEscapes;
    axes.push_back(MakeAxis(low, high, std::max(2, plotHeight / (2 * line)), counts, true));
    for (const double tick : axes.back().ticks) {
      labelWidth = std::max(labelWidth, metrics.horizontalAdvance(TickLabel(tick, axes.back().step)));
    }
  }
  const int left = kMargin + line + 4 + labelWidth + 6;
  // Room on the right for half of the widest pass label, centred on its tick.
  const int right = size.width() - kMargin - metrics.horizontalAdvance(TickLabel(std::max(lastPass, 1000.0), 1)) / 2;
  const int plotWidth = std::max(1, right - left);
  const int passLabel = metrics.horizontalAdvance("00,000,000") + 16;
  const Axis x = MakeAxis(firstPass, lastPass, std::max(2, plotWidth / passLabel), true, false);

  for (std::size_t k = 0; k < panels.size(); ++k) {
    const int panelTop = top + static_cast<int>(k) * panelHeight;
    const QRect plot(left, panelTop + line + 4, plotWidth, plotHeight);
    PaintPanel(painter, font, history, panels[k], axes[k], plot, x);
  }

  // The pass axis under the last panel.
  const int axisTop = top + static_cast<int>(panels.size() - 1) * panelHeight + line + 4 + plotHeight + 2;
  painter.setPen(Qt::black);
  for (const double tick : x.ticks) {
    const double at = left + (tick - x.low) / (x.high - x.low) * plotWidth;
    const QString label = TickLabel(tick, x.step);
    const int w = metrics.horizontalAdvance(label);
    painter.drawText(QRect(static_cast<int>(at) - w, axisTop, 2 * w, line), Qt::AlignHCenter | Qt::AlignTop, label);
  }
  painter.drawText(QRect(left, axisTop + line, plotWidth, line), Qt::AlignHCenter | Qt::AlignTop, "pass");

  if (intervals.empty()) {
    painter.setPen(Qt::darkGray);
    painter.drawText(QRect(left, top, plotWidth, panelHeight), Qt::AlignCenter,
                     "The curves start with a run's passes.");
  }
}

}  // namespace starsim::graphs
