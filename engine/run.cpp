#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

#include "engine/exact_trig.h"
#include "engine/report.h"
#include "engine/state.h"

namespace starsim {

namespace {

float WholeSeconds() { return static_cast<float>(platform::Floor(static_cast<double>(platform::ClockSeconds()))); }

// Eccentricities below this would overflow the placement's local
// eccentricity to infinity and leave no finite launch speed; at this value
// the launch speeds are already vanishingly small.
constexpr double kLowestEccentricity = -1.0e300;

// The context of the run whose passes are going on, for those that look at a
// run from outside it (the yield's pace, saving a run).
thread_local constinit const RunContext* g_activeRun = nullptr;
thread_local constinit long long g_runNumber = 0;

}  // namespace

const RunContext* ActiveRun() { return g_activeRun; }
long long RunNumber() { return g_runNumber; }

namespace {

void StopRun(RunContext& context) {
  report::RunStopped();
  Sim.StopRequested = 0;
  LastRun = context;
  g_activeRun = nullptr;
}

// The passes of a run, until a stop is asked for.
void RepeatPasses(RunContext& context) {
  g_activeRun = &context;
  for (;;) {
    context.rmin = rminStart;
    context.phase = context.phase + 1;
    // A run of more than 2^31 - 1 passes keeps showing the largest count
    // rather than overflowing.
    if (context.passCount < std::numeric_limits<std::int32_t>::max()) context.passCount = context.passCount + 1;
    if (context.phase > 500) context.phase = 0;
    context.thisSecond = WholeSeconds();
    const bool newSecond = context.thisSecond != context.lastSecond;
    if (newSecond) report::CycleCount(context.passCount);
    AdvanceStars(context);
    if (newSecond) {
      ShowClosestApproach(context);
      context.lastSecond = context.thisSecond;
    }
    report::PassEnded();
    if (Sim.StopRequested == 1) {
      StopRun(context);
      return;
    }
  }
}

// The run start that Simulate and a setup share, then the passes. `given`
// holds a setup's slots 0 to N; without it the stars are placed as Simulate
// places them.
void StartRun(const std::span<const StarRow>* given) {
  SimulationState& s = Sim;
  RunContext context{};
  Counts = RunCounts{};
  ++g_runNumber;

  report::RunStarting();
  const report::RunSettings settings = report::ReadRunSettings();
  context.dispW = settings.dispW;
  context.dispH = settings.dispH;
  s.OrbitRadiusMax = (context.dispW + context.dispH) / 4.0f;
  s.Pi = kPi;

  // A setup brings its own count: N stars beside slot 0, taken as it is
  // (0 stays 0) rather than from the stars field.
  const std::size_t rows = given != nullptr ? std::min(given->size(), static_cast<std::size_t>(StarSlots)) : 0;
  const double setupCount = rows > 0 ? static_cast<double>(rows - 1) : 0.0;
  s.StarCountStart = given != nullptr ? setupCount : settings.stars;
  s.StarCount = s.StarCountStart;
  s.StarCountEnd = platform::RoundToInt16(settings.end);
  if (s.StarCountEnd < 1) s.StarCountEnd = 1;
  if (given == nullptr) {
    if (s.StarCount == 0) s.StarCount = 10;
    if (s.StarCount > MaxStars) s.StarCount = MaxStars;
  }
  s.Eccentricity = settings.eccentricity;
  if (s.Eccentricity > 0.9) s.Eccentricity = 0.9;
  if (s.Eccentricity < kLowestEccentricity) s.Eccentricity = kLowestEccentricity;
  s.MassCorrection = settings.massCorrection;
  if (s.MassCorrection < 1) {
    s.MassCorrection = 1;
    report::MassCorrectionRaised();
  }

  if (given == nullptr) {
    s.StarX[0] = 300;
    s.StarY[0] = 200;
    s.StarVX[0] = 0;
    s.StarVY[0] = 0;
    for (std::size_t k = 1; k <= MaxStars; ++k) s.StarMass[k] = 1.0 / s.MassCorrection;
    s.StarMass[0] = 1000;
  } else {
    // Slots 0 to N as the setup gives them (slot 0 too: it is not put at
    // its usual place); the slots above stand still at 0 with the start
    // mass, for the stars that may replace merged ones.
    for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
      const StarRow row = k < rows ? (*given)[k] : StarRow{0, 0, 0, 0, 1.0 / s.MassCorrection};
      s.StarX[k] = row.x;
      s.StarY[k] = row.y;
      s.StarVX[k] = row.vx;
      s.StarVY[k] = row.vy;
      s.StarMass[k] = row.mass;
    }
  }
  report::TableChanged();
  if (given == nullptr) {
    for (int k = 1; k <= MaxStars; ++k) PlaceStar(k);
  } else {
    // The rows the placement would have shown, in its order; the generator
    // draws nothing.
    for (int k = 1; k < ListedStars; ++k) report::TableRowShown(k, k <= s.StarCountStart);
  }
  s.Limit = platform::RoundToInt16(settings.limit);
  context.dt = 0.01;
  context.lastSecond = WholeSeconds();

  g_activeRun = &context;
  report::RunSetUp();
  RepeatPasses(context);
}

}  // namespace

void RunSimulation() { StartRun(nullptr); }

void RunSimulationFrom(std::span<const StarRow> stars) { StartRun(&stars); }

void ResumeSimulation(const RunContext& saved) {
  RunContext context = saved;
  ++g_runNumber;
  report::RunResuming();
  // The run stands between two passes, as when it was saved: one turn of
  // the event loop there (where a pause holds it), and a stop asked for in
  // it ends the run before any pass.
  g_activeRun = &context;
  report::PassEnded();
  if (Sim.StopRequested == 1) {
    StopRun(context);
    return;
  }
  RepeatPasses(context);
}

}  // namespace starsim
