// The Graphs window: the run's star counts, events, energies and angular
// momentum over its passes, drawn live beside the animation. An extra
// top-level window, not one of the three.
//
// Its numbers are the headless runner's series rows (formats::TakeSeriesRow,
// the same diagnostics): a row is taken between two passes at most ten times
// a second while the window is open, and only when the run has moved on, so
// an open window costs a run little and a closed one nothing at all. Taking
// a row only reads the state: a run computes the same bits with the window
// open or closed.
#pragma once

#include <QString>
#include <QWidget>

#include "app/graphs_history.h"

namespace starsim::graphs {

// Opens the window (creating it on first use, beside the table window and
// within the screen), or raises it when open.
void ShowGraphs();

// The display was wiped with Clear: the curves start again from the run's
// current pass.
void RestartCurves();

// A run is about to start (Simulate was pressed, a saved run is opened): its
// curves begin at its first pass, not at the next row taken.
void RunComing();

// The window, or nullptr before it was first opened.
QWidget* Window();

// What the window keeps of the run.
const History& Kept();

// Takes a row now if one is due: the window is open, the run stands between
// two passes (or has stopped) and has moved on since the last row. (The
// window's own timer takes rows at most ten times a second; the tests call
// this to take one at a pass of their choosing.)
void SampleNow();

// What the window's menu saves: the window's picture as PNG, and the kept
// rows as the runner's series CSV. False, and the reason (naming the file),
// when the file cannot be written.
bool SaveGraph(const QString& path, QString* error);
bool SaveData(const QString& path, QString* error);

}  // namespace starsim::graphs
