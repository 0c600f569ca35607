#include "windows/control_window.h"

#include <functional>
#include <utility>

#include "engine/state.h"
#include "platform/pace.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim {

thread_local constinit ControlWindow Form1;

namespace {

// Simulate pressed during a run asks for a restart: the running pass ends,
// then a fresh run starts from the fields as they stand. Runs never nest.
thread_local constinit bool g_runInProgress = false;
thread_local constinit bool g_restartRequested = false;
// A run to start in place of a fresh one (a saved run going on).
thread_local std::function<void()> g_nextRun;

// A run stops within a few milliseconds of Stop, and the caption turns back
// to "End" at once: the second click of a quick double click on Stop would
// then quit the program. A press of End that soon after a Stop is taken as
// part of the same gesture and ignored.
constexpr double kStopEchoSeconds = 0.5;
thread_local constinit double g_lastStopPress = -1e300;

platform::Field Field(platform::Rect rect, const char* text, int tabIndex) {
  return platform::CreateField(Form1.window, rect, text, tabIndex);
}
platform::Label Label(platform::Rect rect, const char* caption) {
  return platform::CreateLabel(Form1.window, rect, caption);
}
platform::Button Button(platform::Rect rect, const char* caption, int tabIndex) {
  return platform::CreateButton(Form1.window, rect, caption, tabIndex);
}

void CreateControlWindow() {
  ControlWindow& f = Form1;
  f.window = platform::CreateFormWindow("Control Form", 4680, 3210);
  // Created in tab-index order, so the focus chain follows it.
  f.CommandSimulate = Button({480, 240, 975, 375}, "Simulate", 0);
  f.Timax = Field({3600, 840, 735, 285}, "0", 1);
  f.Limax = Label({120, 840, 1335, 255}, "# of stars Start");
  f.Tiend = Field({1560, 1200, 735, 285}, "1", 3);
  f.Liend = Label({120, 1200, 1215, 255}, "# of stars End");
  f.Tecc = Field({1560, 1560, 735, 285}, "0", 5);
  f.Lecc = Label({480, 1560, 975, 255}, "Eccentricity");
  f.Tmcor = Field({1560, 1920, 735, 285}, "1", 7);
  f.Lmcor = Label({120, 1920, 1215, 255}, "Mass Correction");
  f.Tstars = Field({1560, 840, 735, 285}, "10", 9);
  f.Lstars = Label({2520, 840, 975, 255}, "# of stars");
  f.CommandEnd = Button({1800, 240, 975, 375}, "End", 11);
  f.Tcycle = Field({3600, 1200, 735, 285}, "1", 12);
  f.Lcycle = Label({2640, 1200, 615, 255}, "Cycle");
  f.Tlimit = Field({3600, 1560, 735, 285}, "1", 14);
  f.Llimit = Label({2640, 1560, 615, 255}, "Limit");
  f.Tiprint[0] = Field({360, 2280, 735, 285}, "1", 16);
  f.Tjprint[0] = Field({1560, 2280, 735, 285}, "1", 17);
  f.Trmin[0] = Field({3000, 2280, 735, 285}, "1", 18);
  f.CommandClear = Button({3240, 240, 975, 375}, "Clear", 19);
  f.Label1[0] = Label({120, 2280, 255, 255}, "i");
  f.Label1[1] = Label({1320, 2280, 255, 255}, "j");
  f.Label1[2] = Label({2760, 2280, 255, 255}, "R");
  f.Trmin[1] = Field({3000, 2760, 735, 285}, "1", 23);
  f.Tjprint[1] = Field({360, 2760, 735, 285}, "1", 24);
  f.Tiprint[1] = Field({1560, 2760, 735, 285}, "1", 25);
  f.Label1[3] = Label({2400, 2760, 615, 255}, "R col");
  f.Label1[4] = Label({1320, 2760, 255, 255}, "j");
  f.Label1[5] = Label({120, 2760, 255, 255}, "i");

  platform::OnClick(f.CommandSimulate, CommandSimulate_Click);
  platform::OnClick(f.CommandEnd, CommandEnd_Click);
  platform::OnClick(f.CommandClear, CommandClear_Click);
  platform::OnChange(f.Tlimit, Tlimit_Change);
  platform::OnClose(f.window, Form_Unload);
}

// The yield between two passes may hold the next pass back (pace, pause);
// a stop, a restart or quitting must end such a wait at once.
bool BetweenPasses() { return ActiveRun() != nullptr; }
bool RunMustWake() { return Sim.StopRequested != 0 || platform::TerminateRequested(); }

}  // namespace

void StartProgram() {
  g_runInProgress = false;
  g_restartRequested = false;
  g_nextRun = nullptr;
  g_lastStopPress = -1e300;
  platform::pace::Schedule() = platform::PassSchedule{};
  platform::pace::SetGate(BetweenPasses, RunMustWake, RunNumber);
  // Before any window is on screen no frame is known: once the window system
  // tells one, the windows are placed again so that their frames abut.
  platform::OnFrameKnown(PlaceWindows);
  CreateControlWindow();
  Form_Load();
  platform::ShowWindow(Form1.window);
  platform::SetFocus(Form1.CommandSimulate);
}

void Form_Load() {
  CreateDisplayWindow();
  CreateTableWindow();
  PlaceWindows();
}

void PlaceWindows() {
  platform::SetWindowLeft(Form1.window, 0);
  platform::SetWindowLeft(Form2.window, platform::WindowOuterWidth(Form1.window));
  platform::SetWindowLeft(Form3.window, platform::WindowOuterWidth(Form2.window) + platform::WindowLeft(Form2.window));
  platform::SetWindowTop(Form1.window, 0);
  platform::SetWindowTop(Form2.window, 0);
  platform::SetWindowTop(Form3.window, 0);
}

namespace {

// Runs until no restart is asked for: each round is a fresh run, or the run
// handed to StartRunWith.
void RunRounds() {
  g_runInProgress = true;
  do {
    g_restartRequested = false;
    if (g_nextRun) {
      const std::function<void()> next = std::move(g_nextRun);
      g_nextRun = nullptr;
      next();
    } else {
      RunSimulation();
    }
  } while (g_restartRequested && !platform::TerminateRequested());
  g_runInProgress = false;
}

}  // namespace

void CommandSimulate_Click() {
  // A press queued behind End (or the control window's close) in the same
  // round of events must not start a run nobody can stop any more.
  if (platform::TerminateRequested()) return;
  g_nextRun = nullptr;
  if (g_runInProgress) {
    g_restartRequested = true;
    Sim.StopRequested = 1;
    return;
  }
  RunRounds();
}

void StartRunWith(std::function<void()> start) {
  if (platform::TerminateRequested()) return;
  g_nextRun = std::move(start);
  if (g_runInProgress) {
    g_restartRequested = true;
    Sim.StopRequested = 1;
    return;
  }
  RunRounds();
}

void CommandEnd_Click() {
  if (platform::ButtonCaption(Form1.CommandEnd) == "Stop") {
    // Stop means stop, also when a restart was asked for just before.
    g_restartRequested = false;
    g_nextRun = nullptr;
    Sim.StopRequested = 1;
    g_lastStopPress = platform::MonotonicSeconds();
    // A pause belongs to the run it holds: Stop ends both (the run's wait
    // ends at once), and no later run finds itself paused.
    platform::pace::Schedule().Resume(g_lastStopPress);
    return;
  }
  if (platform::MonotonicSeconds() - g_lastStopPress < kStopEchoSeconds) return;
  platform::Terminate();
}

void CommandClear_Click() { ClearDisplay(); }

void Tlimit_Change() {
  const double value = platform::TextToNumber(platform::FieldText(Form1.Tlimit));
  if (value > 0) {
    Sim.Limit = platform::RoundToInt16(value);
    ClearDisplay();
  }
}

void Form_Unload() {
  // Quit cleanly: a running simulation finishes its pass and returns, then
  // the toolkit's main loop ends the program.
  g_restartRequested = false;
  g_nextRun = nullptr;
  if (g_runInProgress) Sim.StopRequested = 1;
  platform::Terminate();
}

bool RunInProgress() { return g_runInProgress; }

}  // namespace starsim
