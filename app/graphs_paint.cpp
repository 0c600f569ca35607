/*
 * Draws a finished GraphsLayout with QPainter and computes nothing of its own. PaintGraphs fills
 * the background, then draws the status line, then each panel in turn: title, legend, unit, grid,
 * tick labels, frame, and finally its curves clipped to the plot. After the panels it draws the
 * pass tick labels, the pass caption and the empty-state text. MeasureOf gives the layout the same
 * font metrics this painter later draws with, so the layout's text boxes fit what is drawn.
 */
#include "app/graphs_paint.h"

#include <QColor>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineF>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <algorithm>

namespace starsim::graphs {

namespace {

// Rgb has no alpha byte, so the top byte is set to FF to make the colour opaque (0x0072B2 becomes
// 0xFF0072B2); without it every colour would be fully transparent.
QColor ColourOf(Rgb rgb) { return QColor::fromRgb(0xFF000000u | rgb); }

QRectF RectOf(const Box& box) { return {box.left, box.top, box.width, box.height}; }

void DrawLabel(QPainter& painter, const Label& label, const QFont& font, const QFont& bold) {
  // An empty label leaves the painter's font and pen untouched.
  if (label.text.empty()) return;
  painter.setFont(label.bold ? bold : font);
  painter.setPen(ColourOf(label.colour));
  const Qt::Alignment across = label.align == Align::kLeft    ? Qt::AlignLeft
                               : label.align == Align::kRight ? Qt::AlignRight
                                                              : Qt::AlignHCenter;
  const QString text = QString::fromStdString(label.text);
  if (!label.upright) {
    painter.drawText(RectOf(label.box), static_cast<int>(across | Qt::AlignVCenter), text);
    return;
  }
  // The painter is turned -90 degrees about the box's centre, and the text is drawn in a box of
  // the same size centred on the origin. The box's width therefore runs up the screen.
  // save/restore keeps the turn from reaching later drawing.
  painter.save();
  painter.translate(label.box.left + label.box.width / 2, label.box.top + label.box.height / 2);
  painter.rotate(-90);
  painter.drawText(QRectF(-label.box.width / 2, -label.box.height / 2, label.box.width, label.box.height),
                   static_cast<int>(across | Qt::AlignVCenter), text);
  painter.restore();
}

QPen PenOf(const Stroke& stroke, Shape shape) {
  // Steps are level and upright lines: square ends and corners keep them
  // crisp; lines get round ones.
  QPen pen(ColourOf(stroke.colour), stroke.width, stroke.dashed ? Qt::DashLine : Qt::SolidLine,
           shape == Shape::kSteps ? Qt::SquareCap : Qt::RoundCap,
           shape == Shape::kSteps ? Qt::MiterJoin : Qt::RoundJoin);
  return pen;
}

void DrawCurve(QPainter& painter, const CurveLayout& curve) {
  const QColor colour = ColourOf(curve.stroke.colour);
  // Spans are axis-aligned rectangles, so smoothing would only blur their edges.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const Box& span : curve.spans) painter.fillRect(RectOf(span), colour);
  // Dashed steps take the pen path below, because filled rectangles cannot show dashes.
  if (curve.shape == Shape::kSteps && !curve.stroke.dashed) {
    // Level and upright lines as filled rectangles: the same pixels as a
    // square-ended pen, for a fraction of what stroking a wide polyline of
    // a thousand corners costs.
    const double half = curve.stroke.width / 2;
    for (const std::vector<Point>& piece : curve.pieces) {
      for (std::size_t k = 1; k < piece.size(); ++k) {
        const Point a = piece[k - 1], b = piece[k];
        // Each segment grows by half the width on every side, which matches a square cap. For
        // example, with width 1.5, the segment (10,20)-(30,20) fills (9.25,19.25)-(30.75,20.75).
        // This relies on step segments being level or upright.
        painter.fillRect(QRectF(QPointF(std::min(a.x, b.x) - half, std::min(a.y, b.y) - half),
                                QPointF(std::max(a.x, b.x) + half, std::max(a.y, b.y) + half)),
                         colour);
      }
    }
  } else {
    // Only lines are smoothed; dashed steps stay crisp.
    painter.setRenderHint(QPainter::Antialiasing, curve.shape == Shape::kLine);
    painter.setPen(PenOf(curve.stroke, curve.shape));
    painter.setBrush(Qt::NoBrush);
    for (const std::vector<Point>& piece : curve.pieces) {
      QPolygonF line;
      line.reserve(static_cast<qsizetype>(piece.size()));
      for (const Point& p : piece) line.append(QPointF(p.x, p.y));
      painter.drawPolyline(line);
    }
  }
  if (!curve.markers.empty()) {
    // Markers are always smoothed so the circles look round; the brush is cleared afterwards so
    // later shapes are not filled.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const Point& p : curve.markers) {
      painter.drawEllipse(QPointF(p.x, p.y), curve.markerRadius, curve.markerRadius);
    }
    painter.setBrush(Qt::NoBrush);
  }
}

void DrawPanel(QPainter& painter, const PanelLayout& panel, const GraphsLayout& layout, const QFont& font,
               const QFont& bold) {
  DrawLabel(painter, panel.title, font, bold);
  for (const LegendEntry& entry : panel.legend) {
    // A legend sample always uses the square-capped steps pen, whatever the curve's shape.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(PenOf(entry.stroke, Shape::kSteps));
    painter.drawLine(QPointF(entry.from.x, entry.from.y), QPointF(entry.to.x, entry.to.y));
    DrawLabel(painter, entry.name, font, bold);
  }
  DrawLabel(painter, panel.unit, font, bold);

  // Grid, tick labels and frame: level and upright lines need no smoothing.
  const QRectF plot = RectOf(panel.plot);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(ColourOf(layout.grid), 1));
  // The grid is drawn first, so the frame drawn later covers any grid line lying on the plot's
  // edge.
  for (const Tick& tick : panel.ticks) painter.drawLine(QLineF(plot.left(), tick.at, plot.right(), tick.at));
  for (const double x : panel.gridX) painter.drawLine(QLineF(x, plot.top(), x, plot.bottom()));
  for (const Tick& tick : panel.ticks) DrawLabel(painter, tick.label, font, bold);
  painter.setPen(QPen(ColourOf(layout.frame), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  painter.save();
  // The clip reaches one pixel past the plot, so strokes lying on the frame are not cut in half;
  // restore removes it before the next panel.
  painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
  for (const CurveLayout& curve : panel.curves) DrawCurve(painter, curve);
  painter.restore();
}

}  // namespace

TextMeasure MeasureOf(const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  const QFontMetricsF plain(font), strong(bold);
  // The lambda captures the metrics by value, so it stays usable after the fonts are gone. The
  // text is converted with an explicit length because a string_view need not end in a null.
  return {static_cast<double>(QFontMetrics(font).height()), [plain, strong](std::string_view text, bool isBold) {
            const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            return isBold ? strong.horizontalAdvance(q) : plain.horizontalAdvance(q);
          }};
}

void PaintGraphs(QPainter& painter, const GraphsLayout& layout, const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  painter.fillRect(QRectF(0, 0, layout.width, layout.height), ColourOf(layout.background));
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  DrawLabel(painter, layout.status, font, bold);
  for (const PanelLayout& panel : layout.panels) DrawPanel(painter, panel, layout, font, bold);
  for (const Tick& tick : layout.passTicks) DrawLabel(painter, tick.label, font, bold);
  DrawLabel(painter, layout.passCaption, font, bold);
  DrawLabel(painter, layout.empty, font, bold);
}

}  // namespace starsim::graphs
