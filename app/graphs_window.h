// The Graphs window: the run's star counts, events, energies and angular
// momentum over its passes, drawn live beside the animation. An extra
// top-level window, not one of the three.
//
// Its numbers are the headless runner's series rows (formats::TakeSeriesRow,
// the same diagnostics). The program keeps them for the run going on from
// its first pass, whether or not the window is open, so the window shows the
// whole run whenever it is opened: a row at the run's first pass, then one
// between two passes at most ten times a second (fewer where taking one costs
// more than a hundredth of the time), and only when the run has moved on.
// Taking a row only reads the state: a run computes the same bits with or
// without it.
#pragma once

#include <QString>
#include <QWidget>

#include "app/graphs_layout.h"
#include "app/graphs_recorder.h"

namespace starsim::graphs {

// Starts keeping the rows of every run from its first pass (call once, after
// StartProgram): sets the pace's hook at the first yield between two passes
// of every run to RunBegan. A program with more to do there calls RunBegan
// from a hook of its own.
void Install();
void RunBegan();

// Whether rows are taken at all (on by Install; the benchmark compares a
// run with and without them).
void KeepHistory(bool keep);

// Opens the window (creating it on first use, beside the table window and
// within the screen), or raises it when open.
void ShowGraphs();

// The display was wiped with Clear: the curves start again from the run's
// current pass.
void RestartCurves();

// The window, or nullptr before it was first opened.
QWidget* Window();

// The passes its pass axis shows (every pass, or the range a drag chose;
// Home shows all again, L turns the axis logarithmic) and where they lie
// across the window, as last drawn.
PassView ShownPasses();
PassScale ShownScale();

// Takes a row now if one is due: the run stands between two passes (or has
// stopped) and has moved on since the last row. (Rows are taken at most ten
// times a second; the tests call this to take one at a pass of their
// choosing.)
void SampleNow();

// What the window's menu saves: the window's picture as PNG, and the kept
// rows as the runner's series CSV. False, and the reason (naming the file),
// when the file cannot be written or, for the data, before any run has
// made a pass.
bool SaveGraph(const QString& path, QString* error);
bool SaveData(const QString& path, QString* error);

}  // namespace starsim::graphs
