// Passes per second of the real desktop program: the Qt windows, the yield
// of every pass, the plotting into the backing image and its repaints, and
// the graphs' history it keeps of every run. Runs a simulation for a given
// time and prints one line, for comparison with starsim-batch on the same
// inputs.
//
//   starsim_desktop_bench STARS SECONDS [PACE]    (under Xvfb or a desktop)
//   starsim_desktop_bench STARS SECONDS pause
//   starsim_desktop_bench STARS SECONDS history
//   starsim_desktop_bench STARS SECONDS graphs
//   starsim_desktop_bench STARS SECONDS view
//   starsim_desktop_bench LESSON TIMES editor
//   starsim_desktop_bench STARS SECONDS closed|open
//   starsim_desktop_bench STARS SECONDS record [N]
//
// PACE holds the run to that many passes per second (0: as fast as
// possible). "closed" and "open" are an unpaced run of STARS kept stars
// (merged ones are replaced) with the Graphs window closed, or opened before
// Simulate: run by turns, each in a fresh process, they give what the open
// window costs a run as a user sees it. "pause" pauses the run after one second and reports the share
// of a core the process uses while paused. "history" and "graphs" keep
// STARS stars (merged ones are replaced) in one run as fast as possible and
// compare two states by turns, SECONDS each (four turns each): the graphs'
// history not kept and kept (the window closed), or the Graphs window closed
// and open (the history kept in both). Each reports the passes per second of
// both (medians) and their ratio; "graphs" also the time one paint of the
// window takes with a full history. "view" does the same for the display's
// view at scales 1, 2 and 8 (zoomed at the centre, its own image drawn),
// and reports the bytes the view's image takes at the largest size the
// display can have on this screen. "editor" starts the lesson LESSON (e.g.
// cold-disc, 1000 stars) TIMES times as Open lesson does and reports the
// median time from the command to the end of the run's first pass; then
// edits the last run's stars and reports the median time of one full
// redraw of the edit mode's layer.
// "record" compares, the same way as "view", the run not recorded and
// recorded into a GIF with a frame every N passes (default 1), and reports
// the frames and bytes a second the recording wrote.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/edit_mode.h"
#include "app/graphs_layout.h"
#include "app/graphs_paint.h"
#include "app/graphs_window.h"
#include "app/record_animation.h"
#include "engine/state.h"
#include "formats/series.h"
#include "platform/pace.h"
#include "platform/qt/toolkit_qt.h"
#include "platform/runtime.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The middle value (the mean of the middle two of an even count): one run
// slowed down by the machine's other work does not move it.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// What the graphs' history (or the Graphs window) costs a run, measured
// against the same run without it in one process, by turns so that a change
// in the machine's load falls on both; then, for the window, one paint of it
// holding as many intervals as it ever keeps.
// Whether stretch k of a comparison by turns has the thing compared on: in
// the order off, on, on, off, off, on, on, off, so that a run whose pace
// drifts (its stars thinning out as it nears the end count) weighs on both
// sides alike instead of always on the second.
bool Turned(int k) { return k % 4 == 1 || k % 4 == 2; }

void CompareGraphs(const std::string& stars, double seconds, bool window) {
  // One run, its stars kept (merged ones are replaced up to the largest end
  // count: a run merges about one and a half stars a pass), cut into
  // stretches of `seconds` with the window closed and open by turns, after
  // a second for the run to settle. Turns a few seconds apart put a change
  // in the machine's other work on both sides alike.
  constexpr int kStretchesEach = 4;
  platform::SetFieldText(starsim::Form1.Tstars, stars);
  platform::SetFieldText(starsim::Form1.Tiend, "32767");
  std::vector<double> closed, open, closedCpu, openCpu;
  // Rows the history took in the stretches that keep it, and their length.
  long long rowsKept = 0;
  double keptSeconds = 0;
  long long rowsBefore = 0;
  int stretch = -1;
  std::int32_t count = 0;
  double time = 0, cpu = 0;
  QObject context;
  QTimer turns;
  turns.setInterval(static_cast<int>(seconds * 1000.0));
  const auto turn = [&] {
    const starsim::RunContext* run = starsim::ActiveRun();
    if (run == nullptr) return;
    const double now = platform::MonotonicSeconds(), nowCpu = ProcessCpuSeconds();
    if (stretch >= 0) {
      const double passes = run->passCount - count;
      const bool withGraphs = Turned(stretch);
      (withGraphs ? open : closed).push_back(passes / (now - time));
      (withGraphs ? openCpu : closedCpu).push_back(passes / (nowCpu - cpu));
      if (withGraphs) {
        rowsKept += starsim::graphs::Kept().RowsAdded() - rowsBefore;
        keptSeconds += now - time;
      }
    }
    ++stretch;
    if (stretch == 2 * kStretchesEach) {
      turns.stop();
      starsim::CommandEnd_Click();
      return;
    }
    const bool on = Turned(stretch);
    if (!window) {
      starsim::graphs::KeepHistory(on);
    } else if (on) {
      starsim::graphs::ShowGraphs();
    } else if (QWidget* graphs = starsim::graphs::Window()) {
      graphs->hide();
    }
    count = run->passCount;
    rowsBefore = starsim::graphs::Kept().RowsAdded();
    time = platform::MonotonicSeconds();
    cpu = ProcessCpuSeconds();
  };
  QObject::connect(&turns, &QTimer::timeout, &context, turn);
  QTimer::singleShot(1000, &context, [&] {
    turn();
    turns.start();
  });
  starsim::CommandSimulate_Click();
  const double without = Median(closed), with = Median(open);
  const char* what = window ? "Graphs window" : "graphs history";
  std::printf(
      "desktop  stars %s kept  passes/s (median of %d stretches of %.0f s) without %s %.1f  with it %.1f  "
      "ratio %.1f %%;  per second of processor time: %.1f and %.1f, ratio %.1f %%\n",
      stars.c_str(), kStretchesEach, seconds, what, without, with, 100.0 * with / without, Median(closedCpu),
      Median(openCpu), 100.0 * Median(openCpu) / Median(closedCpu));
  if (!window) {
    // The same cost taken apart, which the machine's other work cannot
    // blur: the rows a second times the processor time of one row (the
    // diagnostics over every pair of the run's stars, as it stopped).
    constexpr int kRows = 21;
    std::vector<double> rowMs;
    for (int k = 0; k < kRows; ++k) {
      const double from = ThreadCpuSeconds();
      [[maybe_unused]] const starsim::formats::SeriesRow row =
          starsim::formats::TakeSeriesRow(1, starsim::LastRun.passCount);
      rowMs.push_back((ThreadCpuSeconds() - from) * 1e3);
    }
    const double perSecond = keptSeconds > 0 ? static_cast<double>(rowsKept) / keptSeconds : 0;
    std::printf(
        "history  %.1f rows a second while kept; one row %.3f ms of processor time (median of %d) at StarCount %s: "
        "%.2f %% of each second\n",
        perSecond, Median(rowMs), kRows, platform::NumberToText(starsim::Sim.StarCount).c_str(),
        perSecond * Median(rowMs) / 10.0);
    return;
  }

  starsim::graphs::History full;
  full.Clear(1);
  for (long long pass = 1; pass <= 4000; ++pass) {
    starsim::formats::SeriesRow row;
    row.run = 1;
    row.pass = pass * 1000;
    row.StarCount = 1000.0 - static_cast<double>(pass) / 8.0;
    row.diagnostics.live = static_cast<int>(row.StarCount);
    row.counts.merges = pass / 4;
    row.diagnostics.kinetic = 20000 + 3000 * std::sin(static_cast<double>(pass) * 0.05);
    row.diagnostics.potential = -40000 + 5000 * std::cos(static_cast<double>(pass) * 0.07);
    row.diagnostics.energy = row.diagnostics.kinetic + row.diagnostics.potential;
    row.diagnostics.Lz = 215000 + 4000 * std::sin(static_cast<double>(pass) * 0.01);
    full.Add(row);
  }
  QImage image(560, 640, QImage::Format_RGB32);
  constexpr int kPaints = 50;
  QElapsedTimer clock;
  clock.start();
  for (int k = 0; k < kPaints; ++k) {
    const QFont font = QApplication::font();
    const starsim::graphs::GraphsLayout layout = starsim::graphs::LayOutGraphs(
        full, "Run 1 \u00b7 pass 4,000,000", image.width(), image.height(), 1.0, starsim::graphs::MeasureOf(font));
    QPainter painter(&image);
    starsim::graphs::PaintGraphs(painter, layout, font);
  }
  const double ms = static_cast<double>(clock.nsecsElapsed()) * 1e-6 / kPaints;
  std::printf("graphs   paint of %zu intervals at 560 x 640: %.2f ms (%.1f %% of a second at ten a second)\n",
              full.Intervals().size(), ms, ms);
}

// The view's cost: one run of STARS kept stars, in stretches of `seconds`
// at scales 1, 2 and 8 by turns (after a second for the run to settle).
void CompareView(const std::string& stars, double seconds) {
  constexpr int kRounds = 3;
  constexpr std::array<double, 3> kScales{1, 2, 8};
  platform::SetFieldText(starsim::Form1.Tstars, stars);
  platform::SetFieldText(starsim::Form1.Tiend, "32767");
  std::array<std::vector<double>, kScales.size()> rates;
  std::size_t viewBytes = 0;
  int stretch = -1;
  std::int32_t count = 0;
  double time = 0;
  QObject context;
  QTimer turns;
  turns.setInterval(static_cast<int>(seconds * 1000.0));
  platform::qt::DisplayWidget* display = platform::qt::DisplayWidgetOf(starsim::Form2.window);
  const auto turn = [&] {
    const starsim::RunContext* run = starsim::ActiveRun();
    if (run == nullptr) return;
    const double now = platform::MonotonicSeconds();
    if (stretch >= 0) {
      rates[static_cast<std::size_t>(stretch) % kScales.size()].push_back((run->passCount - count) / (now - time));
    }
    ++stretch;
    if (stretch == static_cast<int>(kRounds * kScales.size())) {
      turns.stop();
      starsim::CommandEnd_Click();
      return;
    }
    const double scale = kScales[static_cast<std::size_t>(stretch) % kScales.size()];
    display->ResetView();
    if (scale > 1) display->ZoomViewAt(QPointF(display->width() / 2.0, display->height() / 2.0), scale);
    viewBytes = std::max(viewBytes, display->ViewBytes());
    count = run->passCount;
    time = platform::MonotonicSeconds();
  };
  QObject::connect(&turns, &QTimer::timeout, &context, turn);
  QTimer::singleShot(1000, &context, [&] {
    turn();
    turns.start();
  });
  starsim::CommandSimulate_Click();
  const double plain = Median(rates[0]);
  std::printf("view     stars %s kept  passes/s (median of %d stretches of %.0f s)", stars.c_str(), kRounds, seconds);
  for (std::size_t k = 0; k < kScales.size(); ++k) {
    std::printf("  scale %.0f: %.1f (%.1f %%)", kScales[k], Median(rates[k]), 100.0 * Median(rates[k]) / plain);
  }
  std::printf("\n");
  // The largest the display can be: the screen's available area, at its
  // device pixel ratio; the view's image holds one 32-bit pixel for each of
  // its device pixels.
  const QScreen* screen = display->screen();
  const QSize largest = screen != nullptr ? screen->availableGeometry().size() : display->size();
  const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
  const double largestBytes = std::round(largest.width() * ratio) * std::round(largest.height() * ratio) * 4.0;
  std::printf("view     image at %d x %d (ratio %.2f): %.2f MB; at this display's size: %.2f MB\n", largest.width(),
              largest.height(), ratio, largestBytes / 1e6, static_cast<double>(viewBytes) / 1e6);
}

// Open lesson's start, to the end of the first pass, and the editor's
// redraw with that lesson's stars.
void TimeLessonAndEditor(const std::string& lesson, int times) {
  starsim::desktop::Install();
  std::vector<double> starts;
  for (int k = 0; k < times; ++k) {
    QElapsedTimer clock;
    QTimer firstPass;
    firstPass.setInterval(0);
    bool started = false;
    QObject::connect(&firstPass, &QTimer::timeout, &firstPass, [&] {
      const starsim::RunContext* run = starsim::ActiveRun();
      if (run == nullptr || run->passCount < 1) return;
      starts.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
      firstPass.stop();
      starsim::Sim.StopRequested = 1;
      started = true;
    });
    firstPass.start();
    clock.start();
    QString error;
    if (!starsim::desktop::OpenSetup(lesson, &error)) {
      std::printf("editor   %s\n", error.toStdString().c_str());
      return;
    }
    while (!started || starsim::RunInProgress()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  starsim::desktop::EditSetup();
  QWidget* layer = starsim::desktop::edit_mode::Layer();
  starsim::setup_editor::Editor* editor = starsim::desktop::edit_mode::Editor();
  if (editor == nullptr) {
    std::printf("editor   no edit mode\n");
    return;
  }
  // The most a setup holds: stars added on a circle, at rest, to 1000.
  for (int k = 0; editor->Count() < starsim::StarSlots; ++k) {
    const double angle = k * 0.1;
    editor->Add({layer->width() / 2.0 + 100 * std::cos(angle), layer->height() / 2.0 + 100 * std::sin(angle)});
  }
  std::vector<double> redraws;
  for (int k = 0; k < 50; ++k) {
    QElapsedTimer clock;
    clock.start();
    layer->repaint();
    redraws.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
  }
  std::printf(
      "editor   lesson %s  start to first pass %.1f ms (median of %d)  redraw of %d stars %.2f ms "
      "(median of 50, layer %d x %d)\n",
      lesson.c_str(), Median(starts) * 1e3, times, editor->Count() - 1, Median(redraws) * 1e3, layer->width(),
      layer->height());
}

}  // namespace

namespace {

// What recording the display costs a run (Record animation…, a frame every
// `every` passes), by turns with stretches not recorded as CompareGraphs
// does; each recorded stretch writes a file of its own, into the temporary
// folder, removed afterwards.
void CompareRecording(const std::string& stars, double seconds, long long every) {
  constexpr int kStretchesEach = 4;
  platform::SetFieldText(starsim::Form1.Tstars, stars);
  platform::SetFieldText(starsim::Form1.Tiend, "32767");
  starsim::desktop::record::Install(platform::qt::DisplayWidgetOf(starsim::Form2.window));
  const std::string path = QDir::temp().filePath("starsim-bench-record.gif").toStdString();
  std::vector<double> plain, recorded;
  long long frames = 0;
  double recordedSeconds = 0;
  long long bytes = 0;
  int stretch = -1;
  std::int32_t count = 0;
  double time = 0;
  QObject context;
  QTimer turns;
  turns.setInterval(static_cast<int>(seconds * 1000.0));
  const auto turn = [&] {
    const starsim::RunContext* run = starsim::ActiveRun();
    if (run == nullptr) return;
    const double now = platform::MonotonicSeconds();
    if (stretch >= 0) {
      const bool on = Turned(stretch);
      (on ? recorded : plain).push_back((run->passCount - count) / (now - time));
      if (on) {
        frames += starsim::desktop::record::Frames();
        recordedSeconds += now - time;
        QString error;
        if (!starsim::desktop::record::Stop(&error)) std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        bytes += static_cast<long long>(QFileInfo(QString::fromStdString(path)).size());
      }
    }
    ++stretch;
    if (stretch == 2 * kStretchesEach) {
      turns.stop();
      starsim::CommandEnd_Click();
      return;
    }
    if (Turned(stretch)) {
      QString error;
      if (!starsim::desktop::record::Start(QString::fromStdString(path), {every, 25}, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
      }
    }
    count = run->passCount;
    time = platform::MonotonicSeconds();
  };
  QObject::connect(&turns, &QTimer::timeout, &context, turn);
  QTimer::singleShot(1000, &context, [&] {
    turn();
    turns.start();
  });
  starsim::CommandSimulate_Click();
  QFile::remove(QString::fromStdString(path));
  const double without = Median(plain), with = Median(recorded);
  std::printf(
      "desktop  stars %s kept  passes/s (median of %d stretches of %.0f s) not recorded %.1f  recorded (a frame "
      "every %lld passes) %.1f  ratio %.1f %%;  %.1f frames/s, %.0f kB/s of GIF written\n",
      stars.c_str(), kStretchesEach, seconds, without, every, with, 100.0 * with / without,
      recordedSeconds > 0 ? static_cast<double>(frames) / recordedSeconds : 0.0,
      recordedSeconds > 0 ? static_cast<double>(bytes) / recordedSeconds / 1000.0 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const std::string stars = argc > 1 ? argv[1] : "1000";
  const double seconds = argc > 2 ? platform::TextToNumber(argv[2]) : 5.0;
  const bool pause = argc > 3 && std::strcmp(argv[3], "pause") == 0;
  const bool graphs = argc > 3 && std::strcmp(argv[3], "graphs") == 0;
  const bool history = argc > 3 && std::strcmp(argv[3], "history") == 0;
  const bool view = argc > 3 && std::strcmp(argv[3], "view") == 0;
  const bool editor = argc > 3 && std::strcmp(argv[3], "editor") == 0;
  const bool record = argc > 3 && std::strcmp(argv[3], "record") == 0;
  const bool open = argc > 3 && std::strcmp(argv[3], "open") == 0;
  const bool kept = open || (argc > 3 && std::strcmp(argv[3], "closed") == 0);
  const double pace = argc > 3 && !pause && !graphs && !history && !view && !editor && !record && !kept
                          ? platform::TextToNumber(argv[3])
                          : 0.0;
  starsim::StartProgram();
  // As the program runs: the graphs' history kept from every run's first pass.
  starsim::graphs::Install();
  platform::pace::Schedule().SetRate(pace, platform::MonotonicSeconds());
  if (editor) {
    QTimer::singleShot(0, [&] {
      // A count of starts, 1 to 100 (5 otherwise).
      TimeLessonAndEditor(stars, seconds >= 1 && seconds <= 100 ? static_cast<int>(seconds) : 5);
      QCoreApplication::exit(0);
    });
    return app.exec();
  }
  platform::SetFieldText(starsim::Form1.Tstars, stars);
  if (view) {
    QTimer::singleShot(0, [&] {
      CompareView(stars, seconds);
      QCoreApplication::exit(0);
    });
    return app.exec();
  }
  if (record) {
    const double every = argc > 4 ? platform::TextToNumber(argv[4]) : 1.0;
    QTimer::singleShot(0, [&] {
      CompareRecording(stars, seconds, every >= 1 && every <= 1e6 ? static_cast<long long>(every) : 1);
      QCoreApplication::exit(0);
    });
    return app.exec();
  }
  if (graphs || history) {
    QTimer::singleShot(0, [&] {
      CompareGraphs(stars, seconds, graphs);
      QCoreApplication::exit(0);
    });
    return app.exec();
  }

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
  if (kept) platform::SetFieldText(starsim::Form1.Tiend, "32767");
  if (open) starsim::graphs::ShowGraphs();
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
