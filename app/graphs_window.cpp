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

#include "app/file_dialogs.h"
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
// row and painting the window take more than this share of the time (a slow
// machine, a large window on a dense screen), at least one a second.
constexpr int kSampleIntervalMs = 100;
constexpr int kLongestIntervalMs = 1000;
constexpr double kShareOfTime = 0.03;
// A run's curves begin at its first pass: while a new run has no row yet,
// the window looks again this soon.
constexpr int kFirstRowRetryMs = 5;

// The window's size when it first opens (logical pixels; less where the
// screen is smaller) and the least it can be made.
constexpr QSize kPreferredSize(560, 640);
constexpr QSize kLeastSize(360, 420);

class GraphsWidget final : public QWidget {
 public:
  GraphsWidget();

  History history;
  void Sample();
  void Restart();
  void AwaitRun();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString Status() const;
  void Pace();

  QTimer timer_;
  QTimer firstRow_;
  // A run about to start (Simulate pressed, a run opened): until it has
  // begun, the window looks for it as soon as for a first row.
  long long awaitedAfter_ = -1;
  double awaitedUntil_ = 0;
  QString status_;
  // What the last row and the last paint took, in milliseconds.
  double sampleMs_ = 0;
  double paintMs_ = 0;
};

GraphsWidget* g_window = nullptr;

void SaveGraphWithDialog() {
  desktop::SaveWithDialog(g_window, "Save graph",
                          desktop::DefaultName(QStandardPaths::PicturesLocation, "starsim-graphs-", ".png"),
                          "PNG pictures (*.png)", "png", SaveGraph);
}

void SaveDataWithDialog() {
  desktop::SaveWithDialog(g_window, "Save data",
                          desktop::DefaultName(QStandardPaths::DocumentsLocation, "starsim-series-", ".csv"),
                          "CSV series (*.csv);;All files (*)", "csv", SaveData);
}

GraphsWidget::GraphsWidget() : QWidget(nullptr, Qt::Window) {
  setWindowTitle("Graphs");
  // Closing it never ends the program, and it is kept for the next opening.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(kLeastSize);

  timer_.setInterval(kSampleIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    Sample();
    Pace();
  });
  firstRow_.setSingleShot(true);
  firstRow_.setInterval(kFirstRowRetryMs);
  QObject::connect(&firstRow_, &QTimer::timeout, this, [this] { Sample(); });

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

QString GraphsWidget::Status() const {
  const long long run = RunNumber();
  if (run == 0) return "No run yet: press Simulate";
  QString text = "Run " + QString::number(run);
  if (!history.Empty()) {
    text += " \u00b7 pass " + QString::fromStdString(platform::GroupedCount(history.LastPass()));
  }
  if (ActiveRun() == nullptr && !RunInProgress()) {
    text += " \u00b7 stopped";
  } else if (platform::pace::Schedule().Paused()) {
    text += " \u00b7 paused";
  }
  return text;
}

void GraphsWidget::Restart() {
  history.Clear(RunNumber());
  if (isVisible()) Sample();
  update();
}

void GraphsWidget::Sample() {
  const long long run = RunNumber();
  // While a new run is awaited the window looks for it every few
  // milliseconds; the old run, finishing its last pass, gets no more rows
  // meanwhile (each costs the diagnostics over every pair of stars).
  const bool awaited = awaitedAfter_ >= 0 && run == awaitedAfter_ && platform::MonotonicSeconds() < awaitedUntil_;
  if (!awaited) awaitedAfter_ = -1;
  bool changed = false;
  if (run != history.Run()) {
    history.Clear(run);
    changed = true;
  }
  // A run that is still setting up stands between two states; there is no
  // row to take before its first pass.
  const RunContext* active = ActiveRun();
  const bool settingUp = active == nullptr && RunInProgress();
  if (run > 0 && !settingUp && !awaited) {
    const long long pass = active != nullptr ? active->passCount : LastRun.passCount;
    if (pass > history.LastPass()) {
      QElapsedTimer clock;
      clock.start();
      history.Add(formats::TakeSeriesRow(run, pass));
      sampleMs_ = static_cast<double>(clock.nsecsElapsed()) * 1e-6;
      changed = true;
    }
  }
  const QString status = Status();
  if (status != status_) {
    status_ = status;
    changed = true;
  }
  if (changed) update();
  if (isVisible() && (awaited || (run > 0 && history.Empty()))) firstRow_.start();
}

void GraphsWidget::AwaitRun() {
  constexpr double kAwaitSeconds = 2;
  awaitedAfter_ = RunNumber();
  awaitedUntil_ = platform::MonotonicSeconds() + kAwaitSeconds;
  if (isVisible()) firstRow_.start();
}

// The next row comes when the last row and paint are at most a small share
// of the time since the one before.
void GraphsWidget::Pace() {
  const double ms = (sampleMs_ + paintMs_) / kShareOfTime;
  const int interval = static_cast<int>(
      std::clamp(std::ceil(ms), static_cast<double>(kSampleIntervalMs), static_cast<double>(kLongestIntervalMs)));
  if (interval != timer_.interval()) timer_.setInterval(interval);
}

void GraphsWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Sample();
  timer_.start();
}

void GraphsWidget::hideEvent(QHideEvent* event) {
  // Nothing is computed while the window is closed.
  timer_.stop();
  firstRow_.stop();
  QWidget::hideEvent(event);
}

void GraphsWidget::paintEvent(QPaintEvent* /*event*/) {
  QElapsedTimer clock;
  clock.start();
  QPainter painter(this);
  PaintGraphs(painter, size(), font(), history, status_);
  paintMs_ = static_cast<double>(clock.nsecsElapsed()) * 1e-6;
}

GraphsWidget* Widget() {
  if (g_window == nullptr) g_window = new GraphsWidget;
  return g_window;
}

// Where the window opens the first time: beside the table window along the
// top of the screen, or else under the display window, made smaller (down
// to its least size) to fit there; failing both, within the screen where it
// may cover the other windows.
void PlaceFirstTime(GraphsWidget* window) {
  const QWidget* table = platform::qt::WindowWidget(Form3.window);
  const QWidget* display = platform::qt::WindowWidget(Form2.window);
  const QScreen* screen = window->screen();
  if (screen == nullptr || table == nullptr || display == nullptr) {
    desktop::FitIntoScreen(window, QPoint(0, 0), kPreferredSize);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QMargins frame = desktop::KnownFrame();
  const QPoint candidates[] = {QPoint(table->frameGeometry().right() + 1, table->frameGeometry().top()),
                               QPoint(display->frameGeometry().left(), display->frameGeometry().bottom() + 1)};
  for (const QPoint at : candidates) {
    // The room from there to the right and bottom edges of the screen.
    const QSize room(area.left() + area.width() - at.x() - frame.left() - frame.right(),
                     area.top() + area.height() - at.y() - frame.top() - frame.bottom());
    const QSize size = kPreferredSize.boundedTo(room);
    if (size.width() >= kLeastSize.width() && size.height() >= kLeastSize.height()) {
      desktop::FitIntoScreen(window, at, size);
      return;
    }
  }
  desktop::FitIntoScreen(window, candidates[1], kPreferredSize);
}

}  // namespace

void ShowGraphs() {
  static bool placed = false;
  GraphsWidget* window = Widget();
  if (!placed) {
    PlaceFirstTime(window);
    placed = true;
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void RestartCurves() {
  if (g_window != nullptr) g_window->Restart();
}

void RunComing() {
  if (g_window != nullptr) g_window->AwaitRun();
}

QWidget* Window() { return g_window; }

const History& Kept() { return Widget()->history; }

void SampleNow() {
  if (g_window != nullptr && g_window->isVisible()) g_window->Sample();
}

bool SaveGraph(const QString& path, QString* error) {
  return desktop::WritePicture(platform::qt::PictureOf(Widget()->grab().toImage()), path, error);
}

bool SaveData(const QString& path, QString* error) {
  return desktop::Attempt(
      [&] { formats::WriteOutputFile(QFile::encodeName(path).toStdString(), Widget()->history.Csv()); }, error);
}

}  // namespace starsim::graphs