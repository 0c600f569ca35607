#include <cmath>
#include <limits>

#include "engine/state.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim {

namespace {

double FieldNumber(platform::Field field) { return platform::TextToNumber(platform::FieldText(field)); }

float WholeSeconds() { return static_cast<float>(platform::Floor(static_cast<double>(platform::ClockSeconds()))); }

// Eccentricities below this would overflow the placement's local
// eccentricity to infinity and leave no finite launch speed; at this value
// the launch speeds are already vanishingly small.
constexpr double kLowestEccentricity = -1.0e300;

// The context of the run whose passes are going on, for those that look at a
// run from outside it (the yield's pace, saving a run).
const RunContext* g_activeRun = nullptr;
long long g_runNumber = 0;

}  // namespace

const RunContext* ActiveRun() { return g_activeRun; }
long long RunNumber() { return g_runNumber; }

namespace {

void StopRun(RunContext& context) {
  platform::SetButtonCaption(Form1.CommandEnd, "End");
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
    if (newSecond) platform::SetFieldText(Form1.Tcycle, platform::NumberToSignedText(context.passCount));
    AdvanceStars(context);
    if (newSecond) {
      ShowClosestApproach(context);
      context.lastSecond = context.thisSecond;
    }
    platform::Yield();
    if (Sim.StopRequested == 1) {
      StopRun(context);
      return;
    }
  }
}

}  // namespace

void RunSimulation() {
  SimulationState& s = Sim;
  RunContext context{};
  Counts = RunCounts{};
  ++g_runNumber;

  platform::ShowWindow(Form2.window);
  platform::ShowWindow(Form3.window);
  platform::SetButtonCaption(Form1.CommandEnd, "Stop");
  platform::SetFieldText(Form1.Tiprint[1], "1");
  platform::SetFieldText(Form1.Tjprint[1], "1");
  platform::SetFieldText(Form1.Trmin[1], "1");
  platform::SetFieldBackColor(Form1.Tiprint[1], platform::FieldBackColor(Form1.Trmin[1]));
  platform::SetFieldBackColor(Form1.Tjprint[1], platform::FieldBackColor(Form1.Trmin[1]));
  platform::Yield();
  ClearDisplay();

  context.dispW = platform::DrawWidth(Form2.window);
  context.dispH = platform::DrawHeight(Form2.window);
  s.OrbitRadiusMax = (context.dispW + context.dispH) / 4.0f;
  s.ColorBlack = platform::PaletteColor(0);
  s.ColorWhite = platform::PaletteColor(15);
  s.Pi = 4.0 * std::atan(1.0);

  s.StarCountStart = FieldNumber(Form1.Tstars);
  s.StarCount = s.StarCountStart;
  s.StarCountEnd = platform::RoundToInt16(FieldNumber(Form1.Tiend));
  if (s.StarCountEnd < 1) s.StarCountEnd = 1;
  if (s.StarCount == 0) s.StarCount = 10;
  if (s.StarCount > MaxStars) s.StarCount = MaxStars;
  s.Eccentricity = FieldNumber(Form1.Tecc);
  if (s.Eccentricity > 0.9) s.Eccentricity = 0.9;
  if (s.Eccentricity < kLowestEccentricity) s.Eccentricity = kLowestEccentricity;
  s.MassCorrection = FieldNumber(Form1.Tmcor);
  if (s.MassCorrection < 1) {
    s.MassCorrection = 1;
    platform::SetFieldText(Form1.Tmcor, platform::NumberToSignedText(1));
  }

  s.StarX[0] = 300;
  s.StarY[0] = 200;
  s.StarVX[0] = 0;
  s.StarVY[0] = 0;
  for (int k = 1; k <= MaxStars; ++k) s.StarMass[static_cast<std::size_t>(k)] = 1.0 / s.MassCorrection;
  s.StarMass[0] = 1000;
  UpdateTable();
  for (int k = 1; k <= MaxStars; ++k) PlaceStar(k);
  s.Limit = platform::RoundToInt16(FieldNumber(Form1.Tlimit));
  context.dt = 0.01;
  context.lastSecond = WholeSeconds();

  RepeatPasses(context);
}

void ResumeSimulation(const RunContext& saved) {
  RunContext context = saved;
  ++g_runNumber;
  platform::ShowWindow(Form2.window);
  platform::ShowWindow(Form3.window);
  platform::SetButtonCaption(Form1.CommandEnd, "Stop");
  // The run stands between two passes, as when it was saved: one yield
  // there (where a pause holds it), and a stop asked for in it ends the run
  // before any pass.
  g_activeRun = &context;
  platform::Yield();
  if (Sim.StopRequested == 1) {
    StopRun(context);
    return;
  }
  RepeatPasses(context);
}

}  // namespace starsim
