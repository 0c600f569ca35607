// What a run keeps for its graphs, whoever draws them (the desktop's Graphs
// window, the page's): the runner's series rows (formats::TakeSeriesRow) of
// the run going on from its first pass, taken between two passes at most
// ten times a second, fewer where a row (and the paints of an open window)
// would cost more than a small share of the time. The caller's timer asks
// for a row; this decides whether one is due and how long to wait for the
// next. Taking a row only reads the state: a run computes the same bits
// with or without it. No toolkit.
#pragma once

#include <string>

#include "app/graphs_history.h"

namespace starsim::graphs {

// At most ten rows a second, at least one.
inline constexpr int kSampleIntervalMs = 100;
inline constexpr int kLongestIntervalMs = 1000;
// While open, a window's status line follows a pause or a stop this often,
// and its curves are drawn again at most this often: rows come up to ten
// times a second, and a drawing of each would cost a fast run more than it
// shows.
inline constexpr int kStatusRefreshMs = 250;

// What Save data says before any run has made a pass.
inline constexpr const char* kNothingToSave = "There is nothing to save yet: the curves begin with a run's first pass.";

// What the program keeps of the run.
const History& Kept();

// Whether a run is going on (paused, waiting or setting up included).
bool RunGoingOn();

// Takes the row of the pass the run stands at (the run going on, between
// two passes, or the last one once stopped) if it has moved on since the
// last row; a new run starts the curves afresh. A run still setting up
// stands between two states: no row then. True when the history changed.
bool TakeRow();

// Clear: the curves start again from the run's current pass (no row taken).
void ForgetRows();

// The status line for the rows kept ("Run 3 · pass 12,345 · paused").
std::string CurrentStatus();

// What the last paint of an open window took, in milliseconds.
void NotePaint(double milliseconds);

// How long to wait for the next row: the last row is at most 1 % of the
// time, and with the window open rows and paints at most 3 %; between
// kSampleIntervalMs and kLongestIntervalMs.
int NextRowIntervalMs(bool windowOpen);

}  // namespace starsim::graphs
