// Passes per second of the real desktop program: the Qt windows, the yield
// of every pass, the plotting into the backing image and its repaints. Runs
// a simulation for a given time and prints one line, for comparison with
// starsim-batch on the same inputs.
//
//   starsim_desktop_bench STARS SECONDS   (under Xvfb or a desktop)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string>

#include "engine/state.h"
#include "platform/runtime.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const std::string stars = argc > 1 ? argv[1] : "1000";
  const double seconds = argc > 2 ? platform::TextToNumber(argv[2]) : 5.0;
  starsim::StartProgram();
  platform::SetFieldText(starsim::Form1.Tstars, stars);
  QElapsedTimer clock;
  QTimer::singleShot(static_cast<int>(seconds * 1000.0), [] { starsim::CommandEnd_Click(); });
  QTimer::singleShot(0, [&] {
    clock.start();
    starsim::CommandSimulate_Click();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    std::printf("desktop  stars %s  passes %d  seconds %.2f  passes/s %.1f  StarCount %s\n", stars.c_str(),
                starsim::LastRun.passCount, elapsed, starsim::LastRun.passCount / elapsed,
                platform::NumberToText(starsim::Sim.StarCount).c_str());
    QCoreApplication::exit(0);
  });
  return app.exec();
}
