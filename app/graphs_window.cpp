#include "app/graphs_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QHideEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/file_dialogs.h"
#include "app/graphs_layout.h"
#include "app/graphs_paint.h"
#include "app/screen_fit.h"
#include "engine/state.h"
#include "formats/output_file.h"
#include "formats/series.h"
#include "platform/pace.h"
#include "platform/qt/toolkit_qt.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim::graphs {

namespace {

// At most ten rows a second, whatever the run's pace; fewer where taking a
// row costs more than a hundredth of the time (a slow machine, many stars),
// or where rows and paints of the open window cost more than three
// hundredths; at least one a second.
constexpr int kSampleIntervalMs = 100;
constexpr int kLongestIntervalMs = 1000;
constexpr double kRowShare = 0.01;
constexpr double kShareOfTime = 0.03;
// While open, the window's status line follows a pause or a stop this often.
constexpr int kStatusRefreshMs = 250;

// The window's size when it first opens (logical pixels; less where the
// screen is smaller) and the least it can be made.
constexpr QSize kPreferredSize(560, 640);
constexpr QSize kLeastSize(360, 420);

History& Store() {
  static History history;
  return history;
}

bool g_keep = false;
QTimer* g_recorder = nullptr;
// What the last row and the last paint took, in milliseconds.
double g_sampleMs = 0;
double g_paintMs = 0;

bool RunGoingOn() { return ActiveRun() != nullptr || RunInProgress(); }

// Takes the row of the pass the run stands at (the run going on, between two
// passes, or the last one once stopped) if it has moved on since the last
// row. A run still setting up stands between two states: no row then. True
// when the history changed.
bool TakeRow() {
  History& history = Store();
  const long long run = RunNumber();
  bool changed = false;
  if (run != history.Run()) {
    history.Clear(run);
    changed = true;
  }
  const RunContext* active = ActiveRun();
  if (run == 0 || (active == nullptr && RunInProgress())) return changed;
  const long long pass = active != nullptr ? active->passCount : LastRun.passCount;
  if (pass <= history.LastPass()) return changed;
  QElapsedTimer clock;
  clock.start();
  history.Add(formats::TakeSeriesRow(run, pass));
  g_sampleMs = static_cast<double>(clock.nsecsElapsed()) * 1e-6;
  return true;
}

class GraphsWidget final : public QWidget {
 public:
  GraphsWidget();

  // Repaints when the status line changed (a pause, a stop).
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer status_;
  std::string painted_;
};

GraphsWidget* g_window = nullptr;

void Changed() {
  if (g_window != nullptr && g_window->isVisible()) g_window->update();
}

std::string Status() {
  const History& history = Store();
  const long long run = RunNumber();
  const long long pass = history.Run() == run && !history.Empty() ? history.LastPass() : -1;
  return GraphsStatus(run, pass, !RunGoingOn(), platform::pace::Schedule().Paused());
}

// The next row comes when the last row (and paint, with the window open) is
// at most a small share of the time since the one before.
void Pace() {
  const bool open = g_window != nullptr && g_window->isVisible();
  const double ms = std::max(g_sampleMs / kRowShare, open ? (g_sampleMs + g_paintMs) / kShareOfTime : 0.0);
  const int interval = static_cast<int>(
      std::clamp(std::ceil(ms), static_cast<double>(kSampleIntervalMs), static_cast<double>(kLongestIntervalMs)));
  if (interval != g_recorder->interval()) g_recorder->setInterval(interval);
}

// The recorder's timer fires only inside the yields (or while idle), so a
// row is taken between two passes, never during a run's set-up; it stops
// once a stopped run's last row is taken.
void RecorderTick() {
  if (TakeRow()) Changed();
  Pace();
  if (!RunGoingOn()) g_recorder->stop();
}

// The picture and the data are taken when the command is given, as the
// window shows them then; the dialogs do not hold up the run.
void SaveGraphWithDialog() {
  const platform::Picture picture = platform::qt::PictureOf(g_window->grab().toImage());
  desktop::SaveWithDialog(
      g_window, "Save graph", desktop::DefaultName(QStandardPaths::PicturesLocation, "starsim-graphs-", ".png"),
      "PNG pictures (*.png)", "png",
      [picture](const QString& path, QString* error) { return desktop::WritePicture(picture, path, error); });
}

constexpr const char* kNothingToSave = "There is nothing to save yet: the curves begin with a run's first pass.";

bool WriteData(const std::string& csv, const QString& path, QString* error) {
  return desktop::Attempt([&] { formats::WriteOutputFile(QFile::encodeName(path).toStdString(), csv); }, error);
}

void SaveDataWithDialog() {
  if (Store().Empty()) {
    desktop::ShowError(g_window, "Save data", kNothingToSave);
    return;
  }
  const std::string csv = Store().Csv();
  desktop::SaveWithDialog(g_window, "Save data",
                          desktop::DefaultName(QStandardPaths::DocumentsLocation, "starsim-series-", ".csv"),
                          "CSV series (*.csv);;All files (*)", "csv",
                          [csv](const QString& path, QString* error) { return WriteData(csv, path, error); });
}

GraphsWidget::GraphsWidget() : QWidget(nullptr, Qt::Window) {
  setWindowTitle("Graphs");
  // Closing it never ends the program, and it is kept for the next opening.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);  // a saved run dropped here opens (app/desktop.cpp)
  setMinimumSize(kLeastSize);

  status_.setInterval(kStatusRefreshMs);
  QObject::connect(&status_, &QTimer::timeout, this, [this] { Refresh(); });

  const auto add = [this](const QString& text, const QKeySequence& key, void (*handler)()) {
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    QObject::connect(action, &QAction::triggered, action, [handler] { handler(); });
    addAction(action);
    return action;
  };
  QAction* saveGraph = add("Save graph\u2026", QKeySequence(Qt::CTRL | Qt::Key_S), SaveGraphWithDialog);
  QAction* saveData = add("Save data\u2026", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), SaveDataWithDialog);
  auto* menu = new QMenu(this);
  menu->addAction(saveGraph);
  menu->addAction(saveData);
  // popup(), not exec(): a menu left open must not hold up the run.
  setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(this, &QWidget::customContextMenuRequested, this,
                   [this, menu](const QPoint& at) { menu->popup(mapToGlobal(at)); });
}

void GraphsWidget::Refresh() {
  if (Status() != painted_) update();
}

void GraphsWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  SampleNow();
  status_.start();
}

void GraphsWidget::hideEvent(QHideEvent* event) {
  status_.stop();
  QWidget::hideEvent(event);
}

void GraphsWidget::paintEvent(QPaintEvent* /*event*/) {
  QElapsedTimer clock;
  clock.start();
  painted_ = Status();
  const GraphsLayout layout =
      LayOutGraphs(Store(), painted_, width(), height(), devicePixelRatioF(), MeasureOf(font()));
  QPainter painter(this);
  PaintGraphs(painter, layout, font());
  g_paintMs = static_cast<double>(clock.nsecsElapsed()) * 1e-6;
}

GraphsWidget* Widget() {
  if (g_window == nullptr) g_window = new GraphsWidget;
  return g_window;
}

}  // namespace

void Install() {
  if (g_recorder == nullptr) {
    g_recorder = new QTimer;
    g_recorder->setInterval(kSampleIntervalMs);
    QObject::connect(g_recorder, &QTimer::timeout, g_recorder, RecorderTick);
  }
  platform::pace::SetRunBeganHook(RunBegan);
  KeepHistory(true);
}

// At the first yield between two passes of every run: its first row.
void RunBegan() {
  if (!g_keep) return;
  if (TakeRow()) Changed();
  g_recorder->start();
}

void KeepHistory(bool keep) {
  g_keep = keep;
  if (g_recorder == nullptr) return;
  if (!keep) {
    g_recorder->stop();
  } else if (RunGoingOn()) {
    g_recorder->start();
  }
}

void ShowGraphs() {
  static bool placed = false;
  GraphsWidget* window = Widget();
  if (!placed) {
    // Beside the run windows where the screen has room, else where it
    // covers them the least; later where the user left it, within the
    // screen.
    desktop::PlaceBesideRunWindows(window, kPreferredSize);
    placed = true;
  }
  window->show();
  // Placed with another window's frame standing in for its own: checked
  // again once it has one.
  desktop::WhenFramed(window, [window] { desktop::KeepWithinScreen(window); });
  window->raise();
  window->activateWindow();
}

void RestartCurves() {
  Store().Clear(RunNumber());
  if (g_keep) TakeRow();
  Changed();
}

QWidget* Window() { return g_window; }

const History& Kept() { return Store(); }

void SampleNow() {
  if (g_keep && TakeRow()) Changed();
}

bool SaveGraph(const QString& path, QString* error) {
  return desktop::WritePicture(platform::qt::PictureOf(Widget()->grab().toImage()), path, error);
}

bool SaveData(const QString& path, QString* error) {
  if (Store().Empty()) {
    if (error != nullptr) *error = kNothingToSave;
    return false;
  }
  return WriteData(Store().Csv(), path, error);
}

}  // namespace starsim::graphs
