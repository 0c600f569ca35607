// What the engine tells the outside during a run, and what it asks of it.
//
// The engine never sees a window. Everything a run shows (the windows
// appearing, the Stop caption, the Cycle count, the closest pair, a merger,
// the table's rows, the plotted points) and the one thing it reads from
// outside (the run's settings, at run start) go through these functions, in
// the order the run does them. They are declared here and defined once, by
// the program around the engine (windows/engine_reports.cpp), and resolved
// at link time as the toolkit is: no virtual call, no table of functions in
// the pass.
//
// None of them may change the star table. Only RunStarting, PassEnded and
// RunResuming give the event loop its turn (where Stop, Simulate, Clear and
// Limit edits run); the others return without yielding.
#pragma once

#include <cstdint>

namespace starsim::report {

// The run's settings as the program holds them when a run starts: the
// display's drawable size in pixels and the numbers in the five input
// fields ("# of stars Start", "# of stars End", "Eccentricity", "Mass
// Correction", "Limit"), uncorrected.
struct RunSettings {
  float dispW = 0, dispH = 0;
  double stars = 0, end = 0, eccentricity = 0, massCorrection = 0, limit = 0;
};

// A run starts: its windows show, the stop control reads "Stop", the
// collision report is reset, the event loop has a turn and the display is
// wiped. Then the run reads its settings.
void RunStarting();
RunSettings ReadRunSettings();
// The mass correction read was below 1 and the run uses 1: the field shows it.
void MassCorrectionRaised();

// A fresh run is set up (settings read, every star placed, ActiveRun() set)
// and its first pass follows at once. No event loop runs here: a driver
// that looks at runs from their start (the Python module) sees the run
// before its first pass. The stars live now (0 to StarCount) are the run's
// first: the program names them here.
void RunSetUp();

// A saved run goes on: its windows show and the stop control reads "Stop".
void RunResuming();

// The star counts or a mass of stars 0 to 31 changed: the table is written
// anew (at run start, after every merger).
void TableChanged();
// Star k (below 32) was placed while StarCountStart does (shown) or does not
// (hidden) reach it, or (hidden) was removed by a merger.
void TableRowShown(int k, bool shown);

// The pass count, at the first pass of a new second of the clock.
void CycleCount(std::int32_t passCount);
// The closest pair of the latest pass (i <= j) and its distance, once a second.
void ClosestPair(int i, int j, double r);
// Stars lo < hi collided at distance r; lo survives (reported before the merge).
void Merger(int lo, int hi, double r);

// Where stars go between slots and come into a run, for those who follow a
// star over time (the program's star ids). Each fires at the event only,
// never in a pass that has none, and none of them reads or changes what the
// pass computes.
//
// Why a star was put on a fresh orbit during a run.
enum class Placement : unsigned char {
  Escape,       // it strayed too far: the same star, put back
  Replacement,  // a new star in the slot of one absorbed by a merger
};
// Star k has just been placed (PlaceStar) for `why`.
void StarPlaced(int k, Placement why);
// A merged star moved down: slots a and b were exchanged whole.
void SlotsExchanged(int a, int b);
// A merger's gap was closed: the star in slot `from` (the highest live one)
// was copied into slot `to`, and slot `from` no longer takes part (when they
// are the same slot, the absorbed star's slot simply closed).
void StarMovedIntoGap(int from, int to);
// A star moved and is drawn at (x, y) display pixels in colour number
// `colourNumber` (0 to 15, BodyColor's index).
void PointPlotted(int colourNumber, float x, float y);

// A pass is over (or a resumed run stands before its next one): the event
// loop has its turn, where pace and pause may hold the run.
void PassEnded();
// The run stopped: the stop control reads "End" again.
void RunStopped();

}  // namespace starsim::report
