// The page's Graphs window, the program's side: the rows every run keeps
// (app/graphs_recorder, as on the desktop) and what the window draws of
// them (app/graphs_layout) handed to graphs.js as JSON, which paints it on
// a canvas as it stands. Nothing is laid out unless the window asks, and it
// asks only while open. Nothing here changes what a pass computes.
#include "graphs.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/graphs_layout.h"
#include "app/graphs_recorder.h"

namespace starsim::page_graphs {

namespace {

// graphs.js: start the recorder's timer; measure a text in the window's font.
EM_JS(void, page_graphs_run_began, (int delayMs), { Module.graphs.runBegan(delayMs); });
EM_JS(double, page_graphs_text_width, (const char* text, int bold),
      { return Module.graphs.measure(UTF8ToString(text), bold); });

// Changes with every change of the rows, so that the window lays out again
// only when they or the status line changed.
long long g_version = 0;
long long g_paintedVersion = -1;
std::string g_paintedStatus;
// The last text handed to the page.
std::string g_text;
// Which passes the window shows (a range a drag or the zoom keys chose, for
// the run they were chosen in) and the layout last drawn, whose pass axis
// a drag is measured against.
graphs::PassView g_view;
long long g_viewRun = -1;
graphs::GraphsLayout g_layout;

const char* Keep(std::string text) {
  g_text = std::move(text);
  return g_text.c_str();
}

void TakeRowNow() {
  if (graphs::TakeRow()) ++g_version;
}

using nlohmann::json;

json BoxJson(const graphs::Box& box) { return {box.left, box.top, box.width, box.height}; }

json LabelJson(const graphs::Label& label) {
  if (label.text.empty()) return nullptr;
  return {{"text", label.text},
          {"box", BoxJson(label.box)},
          {"align", label.align == graphs::Align::kLeft    ? "left"
                    : label.align == graphs::Align::kRight ? "right"
                                                           : "center"},
          {"bold", label.bold},
          {"upright", label.upright},
          {"colour", label.colour}};
}

json StrokeJson(const graphs::Stroke& stroke) {
  return {{"colour", stroke.colour}, {"width", stroke.width}, {"dashed", stroke.dashed}};
}

// Points as flat [x0, y0, x1, y1, ...]: a long curve stays a short text.
json PointsJson(const std::vector<graphs::Point>& points) {
  json flat = json::array();
  for (const graphs::Point& p : points) {
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  return flat;
}

json TicksJson(const std::vector<graphs::Tick>& ticks) {
  json out = json::array();
  for (const graphs::Tick& tick : ticks) out.push_back({{"at", tick.at}, {"label", LabelJson(tick.label)}});
  return out;
}

json CurveJson(const graphs::CurveLayout& curve) {
  json pieces = json::array();
  for (const auto& piece : curve.pieces) pieces.push_back(PointsJson(piece));
  json spans = json::array();
  for (const graphs::Box& span : curve.spans) spans.push_back(BoxJson(span));
  return {{"name", curve.name},
          {"stroke", StrokeJson(curve.stroke)},
          {"steps", curve.shape == graphs::Shape::kSteps},
          {"pieces", pieces},
          {"spans", spans},
          {"markers", PointsJson(curve.markers)},
          {"markerRadius", curve.markerRadius}};
}

json PanelJson(const graphs::PanelLayout& panel) {
  json legend = json::array();
  for (const graphs::LegendEntry& entry : panel.legend) {
    legend.push_back({{"stroke", StrokeJson(entry.stroke)},
                      {"from", {entry.from.x, entry.from.y}},
                      {"to", {entry.to.x, entry.to.y}},
                      {"name", LabelJson(entry.name)}});
  }
  json curves = json::array();
  for (const graphs::CurveLayout& curve : panel.curves) curves.push_back(CurveJson(curve));
  return {{"title", LabelJson(panel.title)},
          {"legend", legend},
          {"unit", LabelJson(panel.unit)},
          {"plot", BoxJson(panel.plot)},
          {"ticks", TicksJson(panel.ticks)},
          {"gridX", panel.gridX},
          {"curves", curves}};
}

json LayoutJson(const graphs::GraphsLayout& layout) {
  json panels = json::array();
  for (const graphs::PanelLayout& panel : layout.panels) panels.push_back(PanelJson(panel));
  const graphs::PassScale& scale = layout.passScale;
  return {{"width", layout.width},
          {"height", layout.height},
          {"passScale", {{"left", scale.left}, {"width", scale.width}, {"low", scale.low}, {"high", scale.high}}},
          {"logarithmic", scale.logarithmic},
          {"zoomed", g_view.Zoomed()},
          {"background", layout.background},
          {"grid", layout.grid},
          {"frame", layout.frame},
          {"status", LabelJson(layout.status)},
          {"panels", panels},
          {"passTicks", TicksJson(layout.passTicks)},
          {"passCaption", LabelJson(layout.passCaption)},
          {"empty", LabelJson(layout.empty)}};
}

// A size from the page that is no size (NaN, negative, absurd) is brought
// into a range the layout takes.
double Within(double value, double least, double most) {
  return std::isfinite(value) ? std::clamp(value, least, most) : least;
}

// The view changed: the window draws again.
void Viewed(const graphs::PassView& view) {
  if (view.logarithmic == g_view.logarithmic && view.from == g_view.from && view.to == g_view.to) return;
  g_view = view;
  ++g_version;
}

}  // namespace

void RunBegan() {
  TakeRowNow();
  page_graphs_run_began(graphs::kSampleIntervalMs);
}

void Cleared() {
  // The passes chosen before lie before the curves' new start.
  g_view.from = g_view.to = 0;
  graphs::ForgetRows();
  TakeRowNow();
  ++g_version;
}

}  // namespace starsim::page_graphs

using namespace starsim::page_graphs;

extern "C" {

// The recorder's tick, from the page's timer (which fires only inside the
// run's yields or while idle, so between two passes): takes a row if the run
// has moved on. Returns the milliseconds until the next tick, or 0 once a
// run that has ended has given its last row.
EMSCRIPTEN_KEEPALIVE int starsim_graphs_record(int windowOpen) {
  TakeRowNow();
  if (!starsim::graphs::RunGoingOn()) return 0;
  return starsim::graphs::NextRowIntervalMs(windowOpen != 0);
}

// Whether the window's picture is out of date: the rows or the status line
// (a pause, a stop) changed since it was last laid out.
EMSCRIPTEN_KEEPALIVE int starsim_graphs_stale() {
  return g_version != g_paintedVersion || starsim::graphs::CurrentStatus() != g_paintedStatus ? 1 : 0;
}

// What the window draws on an area of width x height CSS pixels, at
// `pixelRatio` device pixels to one, as JSON (app/graphs_layout.h, the same
// names); texts are measured by the page in its font.
EMSCRIPTEN_KEEPALIVE const char* starsim_graphs_layout(double width, double height, double pixelRatio,
                                                       double lineHeight) {
  width = Within(width, 1, 16384);
  height = Within(height, 1, 16384);
  pixelRatio = Within(pixelRatio, 0.25, 8);
  lineHeight = Within(lineHeight, 4, 100);
  g_paintedVersion = g_version;
  g_paintedStatus = starsim::graphs::CurrentStatus();
  if (starsim::graphs::Kept().Run() != g_viewRun) {
    // A range of another run's passes means nothing in this one.
    g_viewRun = starsim::graphs::Kept().Run();
    g_view.from = g_view.to = 0;
  }
  const starsim::graphs::TextMeasure measure{lineHeight, [](std::string_view text, bool bold) {
                                               const std::string copy(text);
                                               return page_graphs_text_width(copy.c_str(), bold ? 1 : 0);
                                             }};
  g_layout = starsim::graphs::LayOutGraphs(starsim::graphs::Kept(), g_paintedStatus, width, height, pixelRatio, measure,
                                           g_view);
  return Keep(LayoutJson(g_layout).dump());
}

// The view's commands, from the window's keys, buttons and drags; each
// makes the window stale when it changed what it shows. A drag goes from x
// `from` to x `to` (CSS pixels in the canvas) across the plots last drawn.
EMSCRIPTEN_KEEPALIVE void starsim_graphs_logarithmic(int on) {
  starsim::graphs::PassView view = g_view;
  view.logarithmic = on != 0;
  Viewed(view);
}
EMSCRIPTEN_KEEPALIVE void starsim_graphs_drag(double from, double to) {
  Viewed(starsim::graphs::ZoomedTo(g_layout, g_view, from, to));
}
EMSCRIPTEN_KEEPALIVE void starsim_graphs_zoom(int in) {
  Viewed(in != 0 ? starsim::graphs::ZoomedIn(g_layout, g_view)
                 : starsim::graphs::ZoomedOut(g_layout, g_view, starsim::graphs::Kept()));
}
EMSCRIPTEN_KEEPALIVE void starsim_graphs_show_all() {
  starsim::graphs::PassView view = g_view;
  view.from = view.to = 0;
  Viewed(view);
}
// The pass under x (CSS pixels) on the pass axis last drawn.
EMSCRIPTEN_KEEPALIVE double starsim_graphs_pass_at(double x) { return g_layout.passScale.PassAt(x); }

// What the last paint took (layout included), for the recorder's pace.
EMSCRIPTEN_KEEPALIVE void starsim_graphs_painted(double milliseconds) { starsim::graphs::NotePaint(milliseconds); }

// Save data: the kept rows as the runner's series CSV; a null pointer
// before any run has made a pass, and starsim_graphs_nothing() says so.
EMSCRIPTEN_KEEPALIVE const char* starsim_graphs_csv() {
  return starsim::graphs::Kept().Empty() ? nullptr : Keep(starsim::graphs::Kept().Csv());
}
EMSCRIPTEN_KEEPALIVE const char* starsim_graphs_nothing() { return starsim::graphs::kNothingToSave; }

// The window opens: a row now if one is due, as the desktop's does.
EMSCRIPTEN_KEEPALIVE void starsim_graphs_opened() { TakeRowNow(); }

}  // extern "C"
