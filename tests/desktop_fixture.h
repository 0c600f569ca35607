// Helpers for the desktop program's tests on Qt Widgets under the offscreen
// platform. The program (windows, keys, menus) is started once per process
// by the environment in test_qt_desktop.cpp; every test leaves it idle.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/state.h"
#include "platform/pace.h"
#include "platform/qt/toolkit_qt.h"
#include "windows/control_window.h"

namespace starsim::testing {

inline platform::PassSchedule& Schedule() { return platform::pace::Schedule(); }

inline QPushButton* PushButton(platform::Button button) {
  return qobject_cast<QPushButton*>(platform::qt::ControlWidget(button));
}

inline void PressStop() {
  if (PushButton(Form1.CommandEnd)->text() == "Stop") PushButton(Form1.CommandEnd)->click();
}

// Presses Simulate and returns when the run has ended. `during` runs from
// inside the run's yields after `afterMs` and must end the run (a watchdog
// stops it after 20 s).
inline void RunAndThen(int afterMs, const std::function<void()>& during) {
  QObject context;
  QTimer::singleShot(afterMs, &context, during);
  QTimer::singleShot(20000, &context, [] { Sim.StopRequested = 1; });
  PushButton(Form1.CommandSimulate)->click();
}

// Starts a run with `start` (by default a press of Simulate; it returns
// when the run has ended) and runs `steps` one after the other from inside
// the run's yields, polling every 20 ms: a step returns true when it is done
// (one that waits for something returns false until it came). The last step
// must end the run; a watchdog stops it after 20 s and fails the test. A
// step never waits itself: passes are made only between two polls.
inline void RunSteps(
    const std::vector<std::function<bool()>>& steps,
    const std::function<void()>& start = [] { PushButton(Form1.CommandSimulate)->click(); }) {
  QObject context;
  std::size_t next = 0;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, &context, [&] {
    while (next < steps.size() && steps[next]()) ++next;
    if (next == steps.size()) ticker.stop();
  });
  ticker.start();
  QTimer::singleShot(20000, &context, [] { Sim.StopRequested = 1; });
  start();
  ticker.stop();
  EXPECT_EQ(next, steps.size()) << "step " << next << " never came to pass";
}

// Waits (handling events) until `done` holds, at most `ms`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

// Brings a window up and makes it the active one.
inline void Activate(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

}  // namespace starsim::testing
