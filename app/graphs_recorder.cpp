/*
 * Keeps one process-wide History and decides when a row goes into it. TakeRow clears the history
 * when the run number changes and appends a series row only once the pass count has moved past the
 * last row kept. It times each row; that time and NotePaint's time set NextRowIntervalMs's wait.
 * CurrentStatus reads the same history.
 */
#include "app/graphs_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/graphs_layout.h"
#include "engine/state.h"
#include "formats/series.h"
#include "platform/pace.h"
#include "windows/control_window.h"

namespace starsim::graphs {

namespace {

constexpr double kRowShare = 0.01;
constexpr double kShareOfTime = 0.03;

History& Store() {
  static History history;
  return history;
}

// What the last row and the last paint took, in milliseconds.
double g_sampleMs = 0;
double g_paintMs = 0;

}  // namespace

const History& Kept() { return Store(); }

bool RunGoingOn() { return ActiveRun() != nullptr || RunInProgress(); }

bool TakeRow() {
  History& history = Store();
  const long long run = RunNumber();
  bool changed = false;
  if (run != history.Run()) {
    history.Clear(run);
    changed = true;
  }
  const RunContext* active = ActiveRun();
  // With no run, or a run still setting up, no row is taken, but a clear made just above is still
  // reported.
  if (run == 0 || (active == nullptr && RunInProgress())) return changed;
  const long long pass = active != nullptr ? active->passCount : LastRun.passCount;
  // A pass already kept gives no second row.
  if (pass <= history.LastPass()) return changed;
  const auto start = std::chrono::steady_clock::now();
  history.Add(formats::TakeSeriesRow(run, pass));
  g_sampleMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

void ForgetRows() { Store().Clear(RunNumber()); }

std::string CurrentStatus() {
  const History& history = Store();
  const long long run = RunNumber();
  // A pass of -1 is passed when the history is empty or belongs to another run.
  const long long pass = history.Run() == run && !history.Empty() ? history.LastPass() : -1;
  return GraphsStatus(run, pass, !RunGoingOn(), platform::pace::Schedule().Paused());
}

// A time from elsewhere (the page's clock) that is no time counts as none.
void NotePaint(double milliseconds) { g_paintMs = std::isfinite(milliseconds) && milliseconds > 0 ? milliseconds : 0; }

int NextRowIntervalMs(bool windowOpen) {
  // For example, a 2 ms row with a 4 ms paint gives max(200, 6 / 0.03 = 200), so the wait is 200
  // ms. A 0.5 ms row with the window closed gives 50 ms, which the clamp raises to 100.
  const double ms = std::max(g_sampleMs / kRowShare, windowOpen ? (g_sampleMs + g_paintMs) / kShareOfTime : 0.0);
  return static_cast<int>(
      std::clamp(std::ceil(ms), static_cast<double>(kSampleIntervalMs), static_cast<double>(kLongestIntervalMs)));
}

}  // namespace starsim::graphs
