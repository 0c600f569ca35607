// The simulation's shared records and the engine's procedures.
//
// One SimulationState holds the star table and the run settings; each run
// owns a RunContext with its working values. Both are plain records: the
// procedures below reach the state directly and take the context by
// reference.
//
// The state, like every record a run reads or writes (the windows, the
// toolkit's fields and picture, the random generator, the pace), is one per
// thread: a process may hold several runs at once, each on a thread of its
// own (the Python module gives each run one), and none sees another's. The
// desktop program, the headless runner and the page run on one thread and
// see one state, as always.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/runtime.h"

namespace starsim {

inline constexpr int MaxStars = 1000;
inline constexpr int StarSlots = MaxStars + 1;  // slots 0 to 1000, slot 0 the central star
// Stars 0 to 31 are listed in the table: placement and removal report
// their rows shown or hidden.
inline constexpr int ListedStars = 32;

// The arrays are aligned for the vector sweep of the gravity step.
using StarArray = std::array<double, StarSlots>;

struct SimulationState {
  // Star table, display pixels (y up) and pixels per unit of simulated time.
  alignas(64) StarArray StarX{};
  alignas(64) StarArray StarY{};
  alignas(64) StarArray StarVX{};
  alignas(64) StarArray StarVY{};
  // Mass; StarMass * MassCorrection is the mass in start masses of an
  // ordinary star (1 for a star that never merged, 2 after one merger).
  alignas(64) StarArray StarMass{};

  double StarCount = 0;           // highest live star index (may hold a fraction, then its integer part counts)
  double StarCountStart = 0;      // stars started so far: Tstars as read, +1 per replacement
  std::int16_t StarCountEnd = 0;  // replacements stop when StarCountStart reaches this; at least 1
  double Eccentricity = 0;        // at most 0.9; no lower bound beyond keeping speeds finite
  double MassCorrection = 0;      // at least 1; an ordinary star starts with mass 1 / MassCorrection
  std::int16_t Limit = 0;         // plot threshold in start masses (rounded mass count)
  float OrbitRadiusMax = 0;       // (dispW + dispH) / 4 in 32-bit floats; escape beyond twice this
  double Pi = 0;
  int StopRequested = 0;  // 1: end the run after the current pass
};

struct RunContext {
  int phase = 0;               // 1..500, then 0: a cycle of 501 passes
  std::int32_t passCount = 0;  // passes begun in this run; stays at its maximum instead of overflowing
  double rmin = 0;             // closest distance found in the current pass (1000 at its head)
  int imin = 0, jmin = 0;      // the pair that gave rmin; kept across passes
  double dt = 0;               // time step, 0.01
  float dispW = 0, dispH = 0;  // display drawable size in pixels, read at run start
  float lastSecond = 0;        // whole seconds since midnight at the last report
  float thisSecond = 0;        // whole seconds since midnight at the head of this pass
};

// The state record of this thread's run.
extern thread_local constinit SimulationState Sim;

// What happened in the current (or last) run, for reports and tests: the
// counts start at 0 at every run start.
struct RunCounts {
  long long merges = 0;
  long long replacements = 0;  // merged star replaced by a new one
  long long removals = 0;      // the last star moved into the gap
  long long escapes = 0;       // strayed star put back on an orbit
};
extern thread_local constinit RunCounts Counts;

// A copy of the last run's context, taken when the run returns, for the
// headless runner's report.
extern thread_local constinit RunContext LastRun;

inline constexpr double rminStart = 1000.0;

// A star's mass in start masses, rounded to the nearest 32-bit integer
// (halves to even); saturates instead of overflowing for huge masses.
std::int32_t MassCount(int k);

void RunSimulation();

// One star of a run's start, in the star table's units: position (display
// pixels, y up), velocity (pixels per unit of simulated time) and mass as
// StarMass holds it (1000 for the usual central star, 1 / MassCorrection for
// an ordinary one).
struct StarRow {
  double x = 0, y = 0, vx = 0, vy = 0, mass = 0;
};

// A run from given stars (a setup) instead of placed ones: `stars` holds
// slots 0 to N, slot 0 first, N from 0 to 1000 (formats::CheckSetup: finite,
// at most 1e50 in size, masses above 0). Everything else is Simulate's run
// start (RunSimulation): the windows, the wipe, the display's size and
// OrbitRadiusMax, End, Eccentricity, Mass Correction and Limit read from the
// fields and corrected, the same reports in the same order, the passes until
// a stop. Except that slots 0 to N take the given position, velocity and
// mass (slot 0 is not moved to its usual place); slots above N stand at 0,
// at rest, with the start mass 1 / MassCorrection; StarCount =
// StarCountStart = N (the stars field is not read, and shows N); table rows
// 1 to 31 are shown up to N; and no star is placed, so the random generator
// draws nothing before the first pass (escapes and replacements draw from it
// as in any run). Rows beyond slot 1000 are ignored; no rows at all is a run
// of slot 0 alone at rest with the start mass.
void RunSimulationFrom(std::span<const StarRow> stars);
// The context of the run in progress once its set-up is done (so, from the
// end of its set-up to its return), or nullptr: between runs and during a
// run's set-up.
const RunContext* ActiveRun();
// The number of the run going on, or of the last one: 1 for the first run of
// the process, one more at every run start, a saved run gone on with
// included; 0 before any run. Lets an observer tell one run from the next.
long long RunNumber();
// Goes on with a run that was saved between two passes: the state, the
// counts, the random generator and the windows already hold what was saved;
// `context` is the run's context as it was. The display and table windows
// show, the caption reads "Stop", the run yields once before its next pass (a pause holds it there), then its
// passes go on until a stop, as in any run.
void ResumeSimulation(const RunContext& context);
void PlaceStar(int i);
void AdvanceStars(RunContext& context);
// The plain sweep, step by step; AdvanceStars gives the same bits faster.
void AdvanceStarsReference(RunContext& context);
void MergeStars(int i, int j, double r);
void PromoteMergedStar(int k);
void ShowClosestApproach(RunContext& context);
void PlotStar(int i, RunContext& context);

}  // namespace starsim
