// Passes per second of the real desktop program: the Qt windows, the yield
// of every pass, the plotting into the backing image and its repaints. Runs
// a simulation for a given time and prints one line, for comparison with
// starsim-batch on the same inputs.
//
//   starsim_desktop_bench STARS SECONDS [PACE]    (under Xvfb or a desktop)
//   starsim_desktop_bench STARS SECONDS pause
//
// PACE holds the run to that many passes per second (0: as fast as
// possible). "pause" pauses the run after one second and reports the share
// of a core the process uses while paused.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/state.h"
#include "platform/pace.h"
#include "platform/runtime.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const std::string stars = argc > 1 ? argv[1] : "1000";
  const double seconds = argc > 2 ? platform::TextToNumber(argv[2]) : 5.0;
  const bool pause = argc > 3 && std::strcmp(argv[3], "pause") == 0;
  const double pace = argc > 3 && !pause ? platform::TextToNumber(argv[3]) : 0.0;
  starsim::StartProgram();
  platform::pace::Schedule().SetRate(pace, platform::MonotonicSeconds());
  platform::SetFieldText(starsim::Form1.Tstars, stars);

  QElapsedTimer clock;
  double pausedCpu = 0;
  double pausedFrom = 0;
  if (pause) {
    QTimer::singleShot(1000, [&] {
      platform::pace::Schedule().Pause();
      pausedFrom = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
      pausedCpu = ProcessCpuSeconds();
    });
  }
  // The rate is taken between one second into the run and its end, away
  // from the run's set-up; the count of a run and the clock are read from
  // inside its yields.
  std::int32_t countFrom = 0;
  double timeFrom = 0;
  QTimer::singleShot(1000, [&] {
    if (const starsim::RunContext* run = starsim::ActiveRun()) countFrom = run->passCount;
    timeFrom = platform::MonotonicSeconds();
  });
  std::int32_t countTo = 0;
  double timeTo = 0;
  QTimer::singleShot(static_cast<int>(seconds * 1000.0), [&] {
    if (const starsim::RunContext* run = starsim::ActiveRun()) countTo = run->passCount;
    timeTo = platform::MonotonicSeconds();
    starsim::CommandEnd_Click();
  });
  QTimer::singleShot(0, [&] {
    clock.start();
    starsim::CommandSimulate_Click();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    if (pause) {
      const double share = (ProcessCpuSeconds() - pausedCpu) / (elapsed - pausedFrom);
      std::printf("desktop  stars %s  paused for %.2f s  cpu %.3f %%\n", stars.c_str(), elapsed - pausedFrom,
                  100.0 * share);
    } else {
      const double steady = timeTo > timeFrom ? (countTo - countFrom) / (timeTo - timeFrom) : 0.0;
      std::printf(
          "desktop  stars %s  passes %d  seconds %.2f  passes/s %.1f  StarCount %s  pace %s  "
          "from-1s passes/s %.2f\n",
          stars.c_str(), starsim::LastRun.passCount, elapsed, starsim::LastRun.passCount / elapsed,
          platform::NumberToText(starsim::Sim.StarCount).c_str(), platform::NumberToText(pace).c_str(), steady);
    }
    QCoreApplication::exit(0);
  });
  return app.exec();
}
