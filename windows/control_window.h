// Form1, "Control Form": the run parameters, the results and the buttons.
#pragma once

#include <array>
#include <functional>

#include "platform/toolkit.h"

namespace starsim {

struct ControlWindow {
  platform::Window window;
  platform::Button CommandSimulate, CommandEnd, CommandClear;
  platform::Label Limax, Lstars, Liend, Lcycle, Lecc, Llimit, Lmcor;
  platform::Field Tstars, Timax, Tiend, Tcycle, Tecc, Tlimit, Tmcor;
  std::array<platform::Field, 2> Tiprint, Tjprint, Trmin;  // row 0 closest pair, row 1 last collision
  std::array<platform::Label, 6> Label1;
};
// Each thread has its windows, as it has its state (engine/state.h).
extern thread_local constinit ControlWindow Form1;

// Creates the three windows, runs the load handlers and opens the control
// window with the focus on Simulate.
void StartProgram();

// Handlers of Form1.
void Form_Load();
// The placement Form_Load makes: the three windows side by side along the
// top of the screen, each at the right edge of the one before.
void PlaceWindows();
void CommandSimulate_Click();
void CommandEnd_Click();
void CommandClear_Click();
void Tlimit_Change();
// Closing the control window through its frame quits, also during a run.
void Form_Unload();

// True while CommandSimulate_Click is running a simulation.
bool RunInProgress();

// Starts `start` (which sets up the state and runs, as ResumeSimulation
// does) in place of a fresh run: at once when no run is going on; during a
// run, once its current pass is over, as Simulate restarts a run. Stop, End
// or closing the control window before then cancel it.
void StartRunWith(std::function<void()> start);

// Runs `hook` when a fresh run of this thread is set up, right before its
// first pass (no event loop runs there): for drivers that show a run from
// its start. It may read the state and press Stop (the run then ends after
// its first pass, as after a Stop during its start). Empty: nothing.
void OnRunSetUp(std::function<void()> hook);

// Runs `afterPass` at the end of every pass of this thread's runs (and where
// a resumed run stands before its next one), before the event loop has its
// turn, and `stopped` once a run has stopped, after its last pass: for
// those who record a run. They may read the state and the display, never
// change them. Empty: nothing.
void OnPassEnded(std::function<void()> afterPass);
void OnRunStopped(std::function<void()> stopped);

}  // namespace starsim
