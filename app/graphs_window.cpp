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
#include "app/graphs_recorder.h"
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

// The window's size when it first opens (logical pixels; less where the
// screen is smaller) and the least it can be made.
constexpr QSize kPreferredSize(560, 640);
constexpr QSize kLeastSize(360, 420);

bool g_keep = false;
QTimer* g_recorder = nullptr;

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

// The next row comes when the last row (and paint, with the window open) is
// at most a small share of the time since the one before.
void Pace() {
  const int interval = NextRowIntervalMs(g_window != nullptr && g_window->isVisible());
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

bool WriteData(const std::string& csv, const QString& path, QString* error) {
  return desktop::Attempt([&] { formats::WriteOutputFile(QFile::encodeName(path).toStdString(), csv); }, error);
}

void SaveDataWithDialog() {
  if (Kept().Empty()) {
    desktop::ShowError(g_window, "Save data", kNothingToSave);
    return;
  }
  const std::string csv = Kept().Csv();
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
  if (CurrentStatus() != painted_) update();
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
  painted_ = CurrentStatus();
  const GraphsLayout layout = LayOutGraphs(Kept(), painted_, width(), height(), devicePixelRatioF(), MeasureOf(font()));
  QPainter painter(this);
  PaintGraphs(painter, layout, font());
  NotePaint(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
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
  ForgetRows();
  if (g_keep) TakeRow();
  Changed();
}

QWidget* Window() { return g_window; }

void SampleNow() {
  if (g_keep && TakeRow()) Changed();
}

bool SaveGraph(const QString& path, QString* error) {
  return desktop::WritePicture(platform::qt::PictureOf(Widget()->grab().toImage()), path, error);
}

bool SaveData(const QString& path, QString* error) {
  if (Kept().Empty()) {
    if (error != nullptr) *error = kNothingToSave;
    return false;
  }
  return WriteData(Kept().Csv(), path, error);
}

}  // namespace starsim::graphs
