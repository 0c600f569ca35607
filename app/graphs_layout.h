// What the Graphs window draws, as plain data: four panels over the run's
// passes (stars, events, energy, angular momentum), each with its title,
// legend, unit, ticks, grid and frame, and the curves as polylines, upright
// spans and markers in logical pixels; the shared pass axis below them and
// the status line above. No toolkit: a painter (QPainter on the desktop, a
// canvas in the page) draws it as it stands, and the tests look at it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/graphs_history.h"

namespace starsim::graphs {

using Rgb = std::uint32_t;  // 0xRRGGBB

struct Point {
  double x = 0, y = 0;
};

// A rectangle: its top left corner and size, logical pixels.
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};

enum class Align { kLeft, kCenter, kRight };

// A line of text, vertically centred in `box` and aligned in it as asked.
// Upright text is turned a quarter to the left (it reads from the bottom
// up) about the centre of `box`, whose width is then the text's length
// along the turned line.
struct Label {
  std::string text;  // UTF-8; empty: nothing to draw
  Box box;
  Align align = Align::kLeft;
  bool bold = false;
  bool upright = false;
  Rgb colour = 0x000000;
};

// How a curve is stroked.
struct Stroke {
  Rgb colour = 0;
  double width = 1.5;  // logical pixels
  bool dashed = false;
};

// A count changes in whole steps and is drawn as steps (level between two
// rows, upright where it changed); a measured quantity as a line.
enum class Shape { kLine, kSteps };

struct CurveLayout {
  std::string name;
  Stroke stroke;
  Shape shape = Shape::kLine;
  // Polylines in drawing order; a curve breaks where a value was not
  // finite. A line's are drawn smoothed, steps' (level and upright lines
  // only) are not.
  std::vector<std::vector<Point>> pieces;
  // Upright spans, filled in the stroke's colour: the least to the greatest
  // value of the rows that fall into one column of device pixels, so a
  // spike between two kept rows still shows.
  std::vector<Box> spans;
  // Rows that stand alone (a single row, or one between two gaps): a filled
  // circle each, large enough to see.
  std::vector<Point> markers;
  double markerRadius = 3;
};

struct LegendEntry {
  Stroke stroke;
  Point from, to;  // the sample of the stroke
  Label name;
};

struct Tick {
  double at = 0;  // y of a value tick, x of a pass tick
  Label label;
};

struct PanelLayout {
  Label title;  // empty where the legend needs the room
  std::vector<LegendEntry> legend;
  Label unit;                 // upright, along the left edge
  Box plot;                   // the plotting area: frame, grid; the curves are clipped to it, a pixel more all round
  std::vector<Tick> ticks;    // level grid lines across the plot, labels to its left
  std::vector<double> gridX;  // upright grid lines at the pass ticks
  // In drawing order: a curve drawn first is wider, so that where a later
  // one coincides with it, both still show.
  std::vector<CurveLayout> curves;
};

// Which passes the shared pass axis shows, and how: every pass kept or a
// range chosen by a drag, spaced evenly or by their logarithm (which gives
// a run's eventful start the room its quiet end would take).
struct PassView {
  bool logarithmic = false;
  // The range of passes chosen; from >= to: every pass kept. The range
  // stays as the run goes on.
  double from = 0, to = 0;
  bool Zoomed() const { return to > from; }
};

// The pass axis as laid out: where a pass falls across the plots and which
// pass lies under an x (what a drag across the plots chose).
struct PassScale {
  double low = 0, high = 1;  // the passes at the plots' left and right edges
  bool logarithmic = false;
  double left = 0, width = 1;  // the plots' left edge and width
  double XOf(double pass) const;
  double PassAt(double x) const;
};

struct GraphsLayout {
  double width = 0, height = 0;
  PassScale passScale;
  Rgb background = 0xFFFFFF;
  Rgb grid = 0xE1E1E1;
  Rgb frame = 0xA0A0A4;
  Label status;
  std::vector<PanelLayout> panels;
  std::vector<Tick> passTicks;  // under the last panel
  Label passCaption;
  Label empty;  // before any row: what to expect
};

// How the painter's font measures text.
struct TextMeasure {
  double lineHeight = 14;
  std::function<double(std::string_view text, bool bold)> width;
};

// Lays out the graphs of `history` on an area of width x height logical
// pixels of a screen with `devicePixelRatio` device pixels to one, with
// `status` above the panels. Costs little however long the history: the
// intervals that fall into one column of device pixels become one.
// `view` says which passes the axis shows, and how.
GraphsLayout LayOutGraphs(const History& history, std::string_view status, double width, double height,
                          double devicePixelRatio, const TextMeasure& measure, const PassView& view = {});

// The range of passes a drag from x `from` to x `to` across the plots of
// `layout` chose: whole passes, at least two apart. The view unchanged when
// the drag was too short to mean a range (a click).
PassView ZoomedTo(const GraphsLayout& layout, PassView view, double from, double to);

// The middle half of what `layout` shows (zoom in), or twice as much about
// its middle (zoom out, every pass once it covers them): the keyboard's way
// to a range.
PassView ZoomedIn(const GraphsLayout& layout, PassView view);
PassView ZoomedOut(const GraphsLayout& layout, PassView view, const History& history);

// The status line: "No run yet: press Simulate", or "Run 3 · pass 12,345"
// with " · paused" or " · stopped" (no pass before the run's first row).
std::string GraphsStatus(long long run, long long lastPass, bool stopped, bool paused);

// A tick's label, whatever the process locale: as many decimals as the step
// needs, the whole part grouped by thousands ("12,500", "0.25", "-1.5");
// very large or very small values in exponent form ("1.235e+09").
std::string TickLabel(double value, double step);

}  // namespace starsim::graphs
