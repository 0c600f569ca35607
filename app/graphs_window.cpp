#include "app/graphs_window.h"

#include <QAction>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QHideEvent>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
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

  // The rows changed: the curves are drawn again soon, at most every
  // kStatusRefreshMs.
  void Stale();
  // Repaints when the status line changed (a pause, a stop).
  void Refresh();
  // A new run or Clear: every pass again.
  void ShowAllPasses();
  void SetLogarithmic(bool logarithmic);
  void Zoom(bool in);

  const PassView& View() const { return view_; }
  const GraphsLayout& Layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Draw();
  // Whether `at` lies on the plots, where a drag chooses passes.
  bool OnPlots(const QPointF& at) const;

  QTimer status_;
  QTimer redraw_;
  QElapsedTimer sinceDrawn_;
  std::string painted_;
  // The picture as last drawn: a paint that only uncovers the window, or
  // shows a drag, copies it instead of drawing every curve again.
  QImage picture_;
  bool stale_ = true;
  GraphsLayout layout_;
  PassView view_;
  long long viewRun_ = -1;
  QAction* logarithmic_ = nullptr;
  bool dragging_ = false;
  double dragFrom_ = 0, dragTo_ = 0;
};

GraphsWidget* g_window = nullptr;

void Changed() {
  if (g_window != nullptr) g_window->Stale();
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
  setFocusPolicy(Qt::StrongFocus);

  status_.setInterval(kStatusRefreshMs);
  QObject::connect(&status_, &QTimer::timeout, this, [this] { Refresh(); });
  redraw_.setSingleShot(true);
  QObject::connect(&redraw_, &QTimer::timeout, this, [this] { update(); });

  const auto add = [this](const QString& text, const QKeySequence& key, const std::function<void()>& handler) {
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
  logarithmic_ = add("Logarithmic pass axis", QKeySequence(Qt::Key_L), [this] { SetLogarithmic(!view_.logarithmic); });
  logarithmic_->setCheckable(true);
  QAction* all = add("Show all passes", QKeySequence(Qt::Key_Home), [this] { ShowAllPasses(); });
  // The keyboard's way to a range: the middle half of what it shows, or
  // twice as much.
  QAction* zoomIn = add("Zoom in on the passes", QKeySequence(Qt::Key_Plus), [this] { Zoom(true); });
  zoomIn->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
  QAction* zoomOut = add("Zoom out", QKeySequence(Qt::Key_Minus), [this] { Zoom(false); });
  auto* menu = new QMenu(this);
  menu->addAction(saveGraph);
  menu->addAction(saveData);
  menu->addSeparator();
  menu->addAction(logarithmic_);
  menu->addAction(zoomIn);
  menu->addAction(zoomOut);
  menu->addAction(all);
  // popup(), not exec(): a menu left open must not hold up the run.
  setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(this, &QWidget::customContextMenuRequested, this,
                   [this, menu](const QPoint& at) { menu->popup(mapToGlobal(at)); });
  setToolTip("Drag across the curves to see those passes; Home shows them all, L turns the pass axis logarithmic");
}

void GraphsWidget::Stale() {
  stale_ = true;
  if (!isVisible() || redraw_.isActive()) return;
  const qint64 since = sinceDrawn_.isValid() ? sinceDrawn_.elapsed() : kStatusRefreshMs;
  redraw_.start(static_cast<int>(std::max<qint64>(0, kStatusRefreshMs - since)));
}

void GraphsWidget::Refresh() {
  if (CurrentStatus() != painted_) {
    stale_ = true;
    update();
  }
}

void GraphsWidget::ShowAllPasses() {
  if (!view_.Zoomed()) return;
  view_.from = view_.to = 0;
  stale_ = true;
  update();
}

void GraphsWidget::SetLogarithmic(bool logarithmic) {
  view_.logarithmic = logarithmic;
  logarithmic_->setChecked(logarithmic);
  stale_ = true;
  update();
}

void GraphsWidget::Zoom(bool in) {
  if (stale_) Draw();  // the range is taken from what it shows
  const PassView next = in ? ZoomedIn(layout_, view_) : ZoomedOut(layout_, view_, Kept());
  if (next.from == view_.from && next.to == view_.to) return;
  view_ = next;
  stale_ = true;
  update();
}

void GraphsWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  SampleNow();
  stale_ = true;
  status_.start();
}

void GraphsWidget::hideEvent(QHideEvent* event) {
  status_.stop();
  redraw_.stop();
  dragging_ = false;
  QWidget::hideEvent(event);
}

void GraphsWidget::Draw() {
  QElapsedTimer clock;
  clock.start();
  if (Kept().Run() != viewRun_) {
    // A range of another run's passes means nothing in this one.
    viewRun_ = Kept().Run();
    view_.from = view_.to = 0;
  }
  painted_ = CurrentStatus();
  layout_ = LayOutGraphs(Kept(), painted_, width(), height(), devicePixelRatioF(), MeasureOf(font()), view_);
  const qreal ratio = devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  if (picture_.size() != pixels) picture_ = QImage(pixels, QImage::Format_RGB32);
  picture_.setDevicePixelRatio(ratio);
  QPainter painter(&picture_);
  PaintGraphs(painter, layout_, font());
  stale_ = false;
  sinceDrawn_.start();
  NotePaint(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
}

void GraphsWidget::paintEvent(QPaintEvent* event) {
  const QSize pixels(static_cast<int>(std::ceil(width() * devicePixelRatioF())),
                     static_cast<int>(std::ceil(height() * devicePixelRatioF())));
  if (stale_ || picture_.size() != pixels || picture_.devicePixelRatio() != devicePixelRatioF()) Draw();
  QPainter painter(this);
  const QRect area = event->rect();
  painter.drawImage(QRectF(area), picture_,
                    QRectF(area.x() * devicePixelRatioF(), area.y() * devicePixelRatioF(),
                           area.width() * devicePixelRatioF(), area.height() * devicePixelRatioF()));
  if (dragging_) {
    // The passes the drag has chosen so far, across every plot.
    const Box& first = layout_.panels.front().plot;
    const Box& last = layout_.panels.back().plot;
    const double left = std::min(dragFrom_, dragTo_), right = std::max(dragFrom_, dragTo_);
    const QRectF band(left, first.top, right - left, last.top + last.height - first.top);
    painter.fillRect(band, QColor(0, 114, 178, 48));
    painter.setPen(QPen(QColor(0, 114, 178), 1));
    painter.drawLine(QLineF(band.left(), band.top(), band.left(), band.bottom()));
    painter.drawLine(QLineF(band.right(), band.top(), band.right(), band.bottom()));
  }
}

bool GraphsWidget::OnPlots(const QPointF& at) const {
  if (layout_.panels.empty()) return false;
  const PassScale& scale = layout_.passScale;
  const Box& first = layout_.panels.front().plot;
  const Box& last = layout_.panels.back().plot;
  return at.x() >= scale.left && at.x() <= scale.left + scale.width && at.y() >= first.top &&
         at.y() <= last.top + last.height;
}

void GraphsWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !OnPlots(event->position())) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragging_ = true;
  dragFrom_ = dragTo_ = event->position().x();
  event->accept();
}

void GraphsWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const PassScale& scale = layout_.passScale;
  dragTo_ = std::clamp(event->position().x(), scale.left, scale.left + scale.width);
  update();
}

void GraphsWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  const PassScale& scale = layout_.passScale;
  dragTo_ = std::clamp(event->position().x(), scale.left, scale.left + scale.width);
  const PassView chosen = ZoomedTo(layout_, view_, dragFrom_, dragTo_);
  if (chosen.from != view_.from || chosen.to != view_.to) {
    view_ = chosen;
    stale_ = true;
  }
  update();
}

void GraphsWidget::keyPressEvent(QKeyEvent* event) {
  if (dragging_ && event->key() == Qt::Key_Escape) {
    dragging_ = false;
    update();
    return;
  }
  QWidget::keyPressEvent(event);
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
  // The passes chosen before lie before the curves' new start.
  if (g_window != nullptr) g_window->ShowAllPasses();
  Changed();
}

QWidget* Window() { return g_window; }

PassView ShownPasses() { return g_window != nullptr ? g_window->View() : PassView{}; }

PassScale ShownScale() { return g_window != nullptr ? g_window->Layout().passScale : PassScale{}; }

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
