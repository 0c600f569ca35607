// What the Graphs window draws: four panels over the run's passes (stars,
// events, energy, angular momentum), each with its title, legend, unit and
// axes, the curves drawn from the kept intervals.
#pragma once

#include <QFont>
#include <QPainter>
#include <QSize>
#include <QString>

#include "app/graphs_history.h"

namespace starsim::graphs {

// Draws the graphs of `history` over an area of `size`, with `status` (the
// run, its pass, paused or stopped) above the panels. Costs a few
// milliseconds however long the history: the intervals that fall into one
// column of pixels are drawn as one.
void PaintGraphs(QPainter& painter, QSize size, const QFont& font, const History& history, const QString& status);

}  // namespace starsim::graphs
