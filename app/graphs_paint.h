// The Graphs window's painter: draws the plain description of the graphs
// (app/graphs_layout.h) with QPainter, as it stands.
#pragma once

#include <QFont>
#include <QPainter>

#include "app/graphs_layout.h"

namespace starsim::graphs {

// How `font` (and its bold form) measures text, for LayOutGraphs.
TextMeasure MeasureOf(const QFont& font);

// Draws `layout` from the painter's origin. Costs a few milliseconds however
// long the history (the layout holds at most a few points per column).
void PaintGraphs(QPainter& painter, const GraphsLayout& layout, const QFont& font);

}  // namespace starsim::graphs
