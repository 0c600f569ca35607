#include "app/desktop.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/edit_mode.h"
#include "app/file_dialogs.h"
#include "app/graphs_window.h"
#include "app/help_text.h"
#include "app/message_text.h"
#include "app/record_animation.h"
#include "app/run_reader.h"
#include "app/screen_fit.h"
#include "app/setup_editor.h"
#include "app/star_box.h"
#include "app/view_stars.h"
#include "engine/state.h"
#include "formats/error.h"
#include "formats/setup.h"
#include "formats/snapshot.h"
#include "platform/pace.h"
#include "platform/qt/toolkit_qt.h"
#include "platform/runtime.h"
#include "platform/view.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/setup_run.h"
#include "windows/table_window.h"

namespace starsim::desktop {

namespace {

struct Actions {
  QAction* pause = nullptr;
  QAction* step = nullptr;
  QAction* faster = nullptr;
  QAction* slower = nullptr;
  QAction* fullSpeed = nullptr;
  QAction* savePicture = nullptr;
  QAction* copyPicture = nullptr;
  QAction* saveView = nullptr;
  QAction* resetView = nullptr;
  QAction* zoomIn = nullptr;
  QAction* zoomOut = nullptr;
  QAction* follow = nullptr;
  QAction* nextStar = nullptr;
  QAction* previousStar = nullptr;
  QAction* saveRun = nullptr;
  QAction* openRun = nullptr;
  QAction* graphs = nullptr;
  QAction* showWindows = nullptr;
  QAction* help = nullptr;
  QAction* closeBox = nullptr;
  QAction* openLesson = nullptr;
  QAction* openSetup = nullptr;
  QAction* saveSetup = nullptr;
  QAction* edit = nullptr;
  QAction* startSetup = nullptr;
  QAction* record = nullptr;
};
Actions actions;
QMenu* menu = nullptr;
QWidget* helpWindow = nullptr;
// While paused the overlay follows the run's pass count (a step, a run
// started or opened while paused), while paced the pace the machine really
// holds, a few times a second, and a run's end once it has stopped.
QTimer* overlayRefresh = nullptr;
constexpr int kOverlayRefreshMs = 100;

platform::PassSchedule& Schedule() { return platform::pace::Schedule(); }

platform::qt::DisplayWidget* Display() { return platform::qt::DisplayWidgetOf(Form2.window); }

// Space or Right with no run going on: the overlay says so for a while.
constexpr int kNoRunMessageMs = 2500;
QTimer* noRunMessage = nullptr;

// What the star's box was last placed for: the run, its pass and the view.
struct BoxLook {
  long long run = -1;
  long long pass = -1;
  double centreX = 0, centreY = 0, scale = 0;
  int width = 0, height = 0;
  bool operator==(const BoxLook&) const = default;
};

// The view: where its trails start (the pass when it was last drawn anew
// from the picture), the star chosen (a click, the keys, the table) and
// whether its box shows, and the star followed.
struct ViewState {
  long long trailsFrom = 0;
  view_stars::Follower chosen;
  bool boxShown = false;
  BoxLook boxLook;
  view_stars::Follower follower;
};
ViewState viewState;
QTimer* followTimer = nullptr;
constexpr int kFollowIntervalMs = 16;
StarBox* starBox = nullptr;
QTimer* boxTimer = nullptr;
void FollowChosen();
void ForgetChosenStar();
void EditCommandChanged();
bool LooksLikeSetup(const QString& path);

std::string ViewText() {
  const platform::qt::DisplayWidget* display = Display();
  if (display == nullptr) return {};
  return view_stars::Note(display->View(), viewState.trailsFrom, viewState.follower.Slot());
}

// The overlay and the menu follow the pace.
void PaceChanged() {
  const platform::PassSchedule& schedule = Schedule();
  if (noRunMessage != nullptr && noRunMessage->isActive() && RunInProgress()) noRunMessage->stop();
  if (platform::qt::DisplayWidget* display = Display()) {
    const RunContext* run = ActiveRun();
    const long long pass = run != nullptr ? run->passCount : -1;
    const bool noRun = noRunMessage != nullptr && noRunMessage->isActive();
    std::string text = noRun ? platform::kNoRunText : platform::DescribePace(schedule, pass);
    // Once a run has stopped the corner says so, until the next one.
    if (const std::string ended = view_stars::EndedNote(); !noRun && !ended.empty()) {
      text = text.empty() ? ended : ended + " \u00b7 " + text;
    }
    const std::string view = ViewText();
    if (!view.empty()) text += text.empty() ? view : " \u00b7 " + view;
    // The recording first: its red dot stands in the corner.
    if (const std::string recorded = record::OverlayText(); !recorded.empty()) {
      text = text.empty() ? recorded : recorded + " \u00b7 " + text;
    }
    display->SetOverlayText(QString::fromStdString(text));
  }
  if (actions.pause != nullptr) actions.pause->setText(schedule.Paused() ? "Resume" : "Pause");
  if (actions.record != nullptr) actions.record->setText(record::CommandText());
  if (actions.fullSpeed != nullptr) actions.fullSpeed->setEnabled(schedule.Rate() > 0);
  EditCommandChanged();
  if (overlayRefresh != nullptr) {
    // During any run too, so that its end shows (a run ends inside the
    // event that started it, with nothing else to tell the overlay).
    const bool follow = schedule.Paused() || schedule.Rate() > 0 || RunInProgress() || !record::OverlayText().empty();
    if (follow && !overlayRefresh->isActive()) overlayRefresh->start();
    if (!follow) overlayRefresh->stop();
  }
}

// What Space and Right do with no run going on: nothing, and the overlay
// says why, so that nobody takes the program for hung.
void SayNoRun() {
  if (noRunMessage == nullptr) {
    noRunMessage = new QTimer(Display());
    noRunMessage->setSingleShot(true);
    noRunMessage->setInterval(kNoRunMessageMs);
    QObject::connect(noRunMessage, &QTimer::timeout, noRunMessage, [] { PaceChanged(); });
  }
  noRunMessage->start();
}

// At the first yield between two passes of every run: its graphs begin, and
// the overlay shows the pace it goes at (a fresh run is never paused).
void RunBegan() {
  // A run started otherwise (Simulate) ends the editing: it has taken the
  // display.
  if (edit_mode::Active()) edit_mode::Leave();
  graphs::RunBegan();
  // The view shows the part of the canvas the run plots into, fitted to the
  // window whatever size the window takes later.
  const RunContext* run = ActiveRun();
  if (run != nullptr && run->dispW >= 1 && run->dispW <= 65536 && run->dispH >= 1 && run->dispH <= 65536) {
    Display()->SetViewArea(QSize(static_cast<int>(run->dispW), static_cast<int>(run->dispH)));
  }
  // A star chosen in the run before is none of this one's.
  ForgetChosenStar();
  PaceChanged();
}

// Where the pace chosen with the keys is kept between starts (and nothing
// else: every window starts as it always does).
constexpr const char* kPaceKey = "pace";
QSettings PaceSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "starsim", "starsim"); }

// The last runs opened or saved, most recent first, for the display's Open
// recent menu; kept with the pace.
constexpr const char* kRecentKey = "recent";
constexpr int kRecentMost = 5;
QMenu* recentMenu = nullptr;

QStringList RecentRunsKept() { return PaceSettings().value(kRecentKey).toStringList(); }

void KeepRecent(QStringList runs) {
  while (runs.size() > kRecentMost) runs.removeLast();
  PaceSettings().setValue(kRecentKey, runs);
}

// A run file opened or saved goes to the top of the list (only a file: a
// pipe or standard input is no run to open again).
void RememberRun(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile()) return;
  QStringList runs = RecentRunsKept();
  runs.removeAll(file.absoluteFilePath());
  runs.prepend(file.absoluteFilePath());
  KeepRecent(runs);
}

void ForgetRun(const QString& path) {
  QStringList runs = RecentRunsKept();
  runs.removeAll(path);
  KeepRecent(runs);
}

QImage PictureImage(const platform::Picture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB32);
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.width; ++x) {
      row[x] = 0xFF000000u | picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                            static_cast<std::size_t>(x)];
    }
  }
  return image;
}

// The state between two passes: of the run going on, or of the last one.
// There is nothing to save before the first run, nor while a run is still
// setting up (its state is half old, half new then): the reason comes back.
std::optional<formats::Snapshot> TakeSnapshot(QString* why) {
  std::optional<formats::Snapshot> snapshot;
  Attempt([&] { snapshot = CaptureSnapshot(); }, why);
  return snapshot;
}

bool WriteRun(const formats::Snapshot& snapshot, const QString& path, QString* error) {
  if (!Attempt([&] { formats::WriteSnapshotFile(QFile::encodeName(path).toStdString(), snapshot); }, error)) {
    return false;
  }
  RememberRun(path);
  return true;
}

// Messages of the display's commands stand over the display.
void ShowError(const QString& title, const QString& text) { desktop::ShowError(Display(), title, text); }

// The picture is taken when the command is given (what the user sees then);
// the dialog does not hold up the run.
void SavePictureWithDialog() {
  const platform::Picture picture = platform::SurfacePicture(Form2.window);
  SaveWithDialog(Display(), "Save picture", DefaultPictureName(), "PNG pictures (*.png)", "png",
                 [picture](const QString& path, QString* error) { return WritePicture(picture, path, error); });
}

constexpr const char* kRunFilter = "starsim runs (*.json);;All files (*)";

// The run is taken as it stands when the command is given, between two
// passes; the dialog does not hold up the run.
void SaveRunWithDialog() {
  QString why;
  std::optional<formats::Snapshot> snapshot = TakeSnapshot(&why);
  if (!snapshot) {
    ShowError("Save run", why);
    return;
  }
  SaveWithDialog(Display(), "Save run", DefaultName(QStandardPaths::DocumentsLocation, "starsim-", ".json"), kRunFilter,
                 "json", [snapshot](const QString& path, QString* error) { return WriteRun(*snapshot, path, error); });
}

void OpenRunNow(const QString& path) {
  QString error;
  if (!OpenRun(path, &error)) ShowError("Open run", error);
}

// A run or setup opened while another run goes on (paused or not) would
// take its place, and the run going on would be lost: the user says first
// whether to replace it. The question does not hold up the run.
void AskToReplace(const QString& title, const QString& what, const std::function<void()>& replaceWith) {
  auto* box = new QMessageBox(QMessageBox::Question, title, "A run is going on. Replace it with " + what + "?",
                              QMessageBox::NoButton, Display());
  box->setInformativeText("The run going on is lost unless it is saved first (Save run, Ctrl+Shift+S).");
  QPushButton* replace = box->addButton("Replace", QMessageBox::AcceptRole);
  box->setDefaultButton(box->addButton(QMessageBox::Cancel));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  QObject::connect(replace, &QPushButton::clicked, replace, [replaceWith] { QTimer::singleShot(0, replaceWith); });
  box->open();
}

void AskToReplace(const QString& path) {
  AskToReplace("Open run", "the run in '" + QFileInfo(path).fileName() + "'", [path] { OpenRunNow(path); });
}

// Opens a run once the event that asked for it is over (a dialog closed, a
// drop finished): opening may start the run right there. Open run, Open
// recent and a drop ask first while a run goes on.
void OpenRunLater(const QString& path) {
  QTimer::singleShot(0, [path] {
    if (RunInProgress()) {
      AskToReplace(path);
    } else {
      OpenRunNow(path);
    }
  });
}

void FillRecentMenu() {
  recentMenu->clear();
  const QStringList runs = RecentRunsKept();
  int number = 0;
  for (const QString& path : runs) {
    QAction* open = recentMenu->addAction(QString("&%1  %2").arg(++number).arg(QDir::toNativeSeparators(path)));
    QObject::connect(open, &QAction::triggered, open, [path] {
      // A run no longer there leaves the list, with the usual message.
      if (!QFileInfo::exists(path)) ForgetRun(path);
      OpenRunLater(path);
    });
  }
  if (runs.isEmpty()) recentMenu->addAction("No runs opened or saved yet")->setEnabled(false);
}

// A saved run dropped on any of the program's windows opens, as Open run
// does; a drop that carries anything else (text onto a field) is left to
// the window.
class RunDrops final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = DroppedFile(drop->mimeData());
    if (widget == nullptr || path.isEmpty() || !IsProgramWindow(widget->window())) return false;
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
      if (LooksLikeSetup(path)) {
        QString error;
        if (!OpenSetup(QFile::encodeName(path).toStdString(), &error)) ShowError("Open setup", error);
      } else {
        OpenRunLater(path);
      }
    }
    return true;
  }

 private:
  static QString DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
  }
  static bool IsProgramWindow(const QWidget* window) {
    for (const platform::Window form : {Form1.window, Form2.window, Form3.window}) {
      if (window == platform::qt::WindowWidget(form)) return true;
    }
    return window != nullptr && (window == graphs::Window() || window == HelpWindow());
  }
};

// Every window of the program takes drops (a field also takes dropped
// text, as it always did).
void AcceptDrops(QWidget* window) {
  if (window != nullptr) window->setAcceptDrops(true);
}

// An open dialog over the display, in the folder last used; `opened` gets
// the file chosen, once the folder is remembered.
void OpenWithDialog(const char* title, const char* filter, void (*opened)(const QString& path)) {
  auto* dialog = new QFileDialog(Display(), title, LastFolder(), filter);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [opened](const QString& path) {
    RememberFolder(path);
    opened(path);
  });
  dialog->open();
}

void OpenRunWithDialog() { OpenWithDialog("Open run", kRunFilter, OpenRunLater); }

void CopyPicture() { QGuiApplication::clipboard()->setImage(PictureImage(platform::SurfacePicture(Form2.window))); }

QAction* AddAction(QWidget* owner, const QString& text, const QList<QKeySequence>& keys, Qt::ShortcutContext context,
                   void (*handler)()) {
  auto* action = new QAction(text, owner);
  action->setShortcuts(keys);
  action->setShortcutContext(context);
  action->setShortcutVisibleInContextMenu(true);
  QObject::connect(action, &QAction::triggered, action, [handler] { handler(); });
  owner->addAction(action);
  return action;
}

// The followed star's menu item (and F): follow the star chosen, or stop.
void FollowCommandChanged() {
  if (actions.follow == nullptr) return;
  const view_stars::FollowCommand command =
      view_stars::FollowCommandFor(viewState.chosen.Slot(), viewState.follower.Slot());
  actions.follow->setText(QString::fromStdString(command.text));
  actions.follow->setEnabled(command.enabled);
}

void StopFollowing() {
  if (viewState.follower.Slot() < 0 && (followTimer == nullptr || !followTimer->isActive())) return;
  viewState.follower.Stop();
  if (followTimer != nullptr) followTimer->stop();
  FollowCommandChanged();
  PaceChanged();
}

// Keeps the followed star at the centre, between two passes, until it
// merges, leaves the run or the run is over.
void FollowTick() {
  const std::optional<platform::view::Point> at = viewState.follower.Next();
  if (!at) {
    StopFollowing();
    return;
  }
  Display()->CentreViewOn(QPointF(at->x, at->y));
  // Once the run is over nothing moves: the view stays where it is.
  if (!RunInProgress()) StopFollowing();
}

void HideStarBox() {
  viewState.boxShown = false;
  if (starBox != nullptr) starBox->hide();
  if (boxTimer != nullptr) boxTimer->stop();
}

void ForgetChosenStar() {
  viewState.chosen.Stop();
  HideStarBox();
  FollowCommandChanged();
}

// The chosen star's box moves with its star: after every pass, step or
// change of the view (looked at once a frame, and only redone when one of
// them changed, so a paused run costs nothing). It goes once the star has
// merged or left the run, and stays hidden while the star is out of view.
void StarBoxTick(bool anyway = false) {
  if (!viewState.boxShown || starBox == nullptr) return;
  // Stars move only while a run goes on unpaused; otherwise a look ten
  // times a second (for a step) is enough, and a paused run stays idle:
  // the view's own changes look at once (below, onViewMoved and
  // onViewRestarted).
  const int interval = RunInProgress() && !Schedule().Paused() ? kFollowIntervalMs : kOverlayRefreshMs;
  if (boxTimer->interval() != interval) boxTimer->setInterval(interval);
  const platform::qt::DisplayWidget* display = Display();
  const platform::view::View& view = display->View();
  const RunContext* run = ActiveRun();
  const BoxLook look{RunNumber(),      run != nullptr ? run->passCount : -1,
                     view.Centre().x,  view.Centre().y,
                     view.Scale(),     display->width(),
                     display->height()};
  if (!anyway && look == viewState.boxLook) return;
  viewState.boxLook = look;
  const std::optional<platform::view::Point> star = viewState.chosen.Next();
  if (!star) {
    HideStarBox();
    FollowCommandChanged();
    return;
  }
  const std::optional<platform::view::Point> shown = view_stars::ShownAt(view, *star);
  if (!shown) {
    starBox->hide();
    return;
  }
  starBox->ShowAt(QString::fromStdString(view_stars::Describe(viewState.chosen.Slot())), QPointF(shown->x, shown->y));
}

void ShowStarBox() {
  viewState.boxShown = true;
  if (starBox == nullptr) {
    starBox = new StarBox(Display());
    starBox->onFollow = FollowChosen;
    boxTimer = new QTimer(starBox);
    boxTimer->setInterval(kFollowIntervalMs);
    QObject::connect(boxTimer, &QTimer::timeout, boxTimer, [] { StarBoxTick(); });
  }
  boxTimer->start();
  StarBoxTick(true);
}

// The view's zoom when a star is followed from the whole picture.
constexpr double kFollowScale = 4;

// Follows the star chosen; its box goes (the corner names it). Once the
// run is over the view is only centred on it, and the box stays.
void FollowChosen() {
  if (!viewState.follower.Start(viewState.chosen.Slot())) return;
  platform::qt::DisplayWidget* display = Display();
  if (display->View().Scale() == 1.0) {
    if (const std::optional<platform::view::Point> star = viewState.follower.Next()) {
      const platform::view::Point at = display->View().ToWindow(*star);
      display->ZoomViewAt(QPointF(at.x, at.y), kFollowScale);
    }
  }
  if (followTimer == nullptr) {
    followTimer = new QTimer(display);
    followTimer->setInterval(kFollowIntervalMs);
    QObject::connect(followTimer, &QTimer::timeout, followTimer, FollowTick);
  }
  followTimer->start();
  FollowTick();
  if (viewState.follower.Slot() >= 0) HideStarBox();
  FollowCommandChanged();
  PaceChanged();
}

// F and the menu's item: follow the star chosen, or stop following.
void FollowCommand() {
  const view_stars::FollowCommand command =
      view_stars::FollowCommandFor(viewState.chosen.Slot(), viewState.follower.Slot());
  if (!command.enabled) return;
  if (command.stops) {
    StopFollowing();
  } else {
    FollowChosen();
  }
}

// A star chosen by a click on it, a key or the table window: its box shows.
// One chosen otherwise than by pointing at it is brought into view: the
// followed star becomes this one, or a zoomed view is centred on it.
void ChooseStar(int slot, bool pointedAt) {
  if (!viewState.chosen.Start(slot)) return;
  if (!pointedAt) {
    const std::optional<platform::view::Point> star = viewState.chosen.Next();
    if (star && !view_stars::ShownAt(Display()->View(), *star)) {
      if (viewState.follower.Slot() >= 0) {
        FollowChosen();
        return;
      }
      Display()->CentreViewOn(QPointF(star->x, star->y));
    }
  }
  FollowCommandChanged();
  ShowStarBox();
}

void PictureClicked(QPointF at) {
  platform::qt::DisplayWidget* display = Display();
  // Within a few window pixels of the click, however far the view is zoomed.
  const std::optional<int> slot =
      view_stars::StarNear({at.x(), at.y()}, platform::view::kClickReach / display->View().Factor());
  if (!slot) {
    ForgetChosenStar();
    return;
  }
  ChooseStar(*slot, true);
}

// N and Shift+N: the next star by slot, or the one before.
void ChooseNext(int step) {
  int from = viewState.chosen.Slot();
  if (from < 0) from = viewState.follower.Slot();
  if (const std::optional<int> slot = view_stars::NextStar(from, step)) ChooseStar(*slot, false);
}
void NextStar() { ChooseNext(1); }
void PreviousStar() { ChooseNext(-1); }

// Escape: the star's box goes (the star stays chosen for F).
void CloseStarBox() { HideStarBox(); }

// The keys' zoom: about the centre of the window, so a followed star stays
// followed.
constexpr double kZoomStep = 2;
void ZoomBy(double factor) {
  platform::qt::DisplayWidget* display = Display();
  display->ZoomViewAt(QPointF(display->width() / 2.0, display->height() / 2.0), factor);
}
void ZoomIn() { ZoomBy(kZoomStep); }
void ZoomOut() { ZoomBy(1 / kZoomStep); }

// A cell of the table window clicked, or reached with Tab, chooses its
// slot's star. The cell goes on as it always does: its text, colours,
// place in the tab order and typing are the window's own.
class TableCellChoice final : public QObject {
 public:
  TableCellChoice(QObject* parent, int slot) : QObject(parent), slot_(slot) {}

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      ChooseStar(slot_, false);
    } else if (event->type() == QEvent::FocusIn) {
      // A click chose it already; a window activated (or a menu closed)
      // gives the focus back without the user choosing anything.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        ChooseStar(slot_, false);
      }
    }
    return false;
  }

 private:
  int slot_;
};

void ResetViewKey() {
  StopFollowing();
  Display()->ResetView();
}

void SaveViewWithDialog() {
  const platform::Picture view = ViewPicture();
  SaveWithDialog(Display(), "Save view", DefaultName(QStandardPaths::PicturesLocation, "starsim-view-", ".png"),
                 "PNG pictures (*.png)", "png",
                 [view](const QString& path, QString* error) { return WritePicture(view, path, error); });
}

void Faster() { ChoosePace(platform::FasterRate(Schedule().Rate())); }
void Slower() { ChoosePace(platform::SlowerRate(Schedule().Rate())); }
void FullSpeed() { ChoosePace(0); }

// A run from a setup (a lesson, a setup file, the editor's): at once, or
// once the current pass is over, as Simulate restarts a run. It runs at
// once even after a pause: the user asked for it to start.
void StartSetup(const formats::Setup& setup, const QString& title) {
  StartRunWith([setup, title] {
    QString why;
    if (!Attempt([&] { ApplySetup(setup); }, &why)) {
      ShowError(title, "cannot start from the setup: " + why);
      return;
    }
    // The display may have taken the setup's size: all within the screen.
    ArrangeWindows();
    if (Schedule().Paused()) Schedule().Resume(platform::MonotonicSeconds());
    PaceChanged();
    RunSimulationFrom(setup.stars);
  });
}

// A setup opened while a run goes on would end it: the user says first,
// as for a run opened (the question does not hold up the run).
void StartSetupLater(const formats::Setup& setup, const QString& title, const QString& what) {
  QTimer::singleShot(0, [setup, title, what] {
    if (RunInProgress()) {
      AskToReplace(title, what, [setup, title] { StartSetup(setup, title); });
    } else {
      StartSetup(setup, title);
    }
  });
}

// A setup given by a lesson's name (a word that names no file) or a file.
std::optional<formats::Setup> ReadSetup(const std::string& given, QString* error) {
  std::optional<formats::Setup> setup;
  Attempt(
      [&] {
        if (given.find('/') == std::string::npos && !QFileInfo::exists(QFile::decodeName(given.c_str())) &&
            formats::IsLesson(given)) {
          setup = formats::FindLesson(given);
        } else {
          setup = formats::ReadSetupFile(given);
        }
      },
      error);
  return setup;
}

constexpr const char* kSetupFilter = "starsim setups (*.json *.csv);;All files (*)";

void OpenSetupWithDialog() {
  OpenWithDialog("Open setup", kSetupFilter, [](const QString& path) {
    QString error;
    if (!OpenSetup(QFile::encodeName(path).toStdString(), &error)) ShowError("Open setup", error);
  });
}

// The setup edited, else the stars of the run as they stand.
std::optional<formats::Setup> CurrentSetup(QString* why) {
  if (const setup_editor::Editor* editor = edit_mode::Editor()) return editor->Setup();
  std::optional<formats::Setup> setup;
  Attempt([&] { setup = CaptureSetup(); }, why);
  return setup;
}

void SaveSetupWithDialog() {
  QString why;
  const std::optional<formats::Setup> setup = CurrentSetup(&why);
  if (!setup) {
    ShowError("Save setup", why);
    return;
  }
  SaveWithDialog(Display(), "Save setup", DefaultName(QStandardPaths::DocumentsLocation, "starsim-setup-", ".json"),
                 kSetupFilter, "json", [setup](const QString& path, QString* error) {
                   return Attempt([&] { formats::WriteSetupFile(QFile::encodeName(path).toStdString(), *setup); },
                                  error);
                 });
}

// A file whose first bytes say it is a setup: a CSV with the setup's header
// or a JSON object of the setup's format. Anything else dropped is taken for
// a saved run (whose refusal names what it is).
bool LooksLikeSetup(const QString& path) {
  if (path.endsWith(".csv", Qt::CaseInsensitive)) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(4096);
  return head.contains(QByteArray("\"") + formats::kSetupFormat + "\"") ||
         head.trimmed().startsWith(formats::kSetupCsvHeader);
}

// A small picture of a setup's stars, as its run's first pass plots them:
// the central star in the middle, the display fitted into `size`.
QPixmap SetupPreview(const formats::Setup& setup, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(QColor(0xD8, 0xD8, 0xD8));
  QPainter painter(&pixmap);
  const double scale =
      std::min(size.width() / static_cast<double>(setup.width), size.height() / static_cast<double>(setup.height));
  const QPointF corner((size.width() - setup.width * scale) / 2, (size.height() - setup.height * scale) / 2);
  painter.fillRect(QRectF(corner, QSizeF(setup.width * scale, setup.height * scale)), QColor(0xF0, 0xF0, 0xF0));
  painter.setRenderHint(QPainter::Antialiasing);
  const StarRow& central = setup.stars.front();
  const auto shown = [&](const StarRow& star) {
    const platform::view::Point at =
        platform::view::StarInPicture(star.x, star.y, central.x, central.y, setup.width, setup.height);
    return corner + QPointF(at.x, at.y) * scale;
  };
  // A few stars show their velocity arrows, as the editor draws them; a
  // crowd would hide its stars under them.
  constexpr std::size_t kMostArrows = 50;
  if (setup.stars.size() <= kMostArrows) {
    painter.setPen(QPen(QColor(0x10, 0x90, 0x40), 1));
    for (const StarRow& star : setup.stars) {
      const QPointF velocity(star.vx * setup_editor::kArrowScale, -star.vy * setup_editor::kArrowScale);
      painter.drawLine(shown(star), shown(star) + velocity * scale);
    }
  }
  painter.setPen(Qt::NoPen);
  for (std::size_t k = setup.stars.size(); k-- > 0;) {
    painter.setBrush(k == 0 ? QColor(0, 0, 0) : QColor(0x20, 0x30, 0x80));
    const double radius = k == 0 ? 3 : 1.5;
    painter.drawEllipse(shown(setup.stars[k]), radius, radius);
  }
  return pixmap;
}

QDialog* lessonsDialog = nullptr;
// The lesson's picture: the default display's shape.
constexpr QSize kPreview(240, 215);

void OpenChosenLesson(QListWidget* list) {
  const QListWidgetItem* item = list->currentItem();
  if (item == nullptr) return;
  QString error;
  if (!OpenSetup(item->data(Qt::UserRole).toString().toStdString(), &error)) ShowError("Open lesson", error);
  lessonsDialog->hide();
}

void ShowLessonsNow() {
  if (lessonsDialog == nullptr) {
    lessonsDialog = new QDialog(Display());
    lessonsDialog->setWindowTitle("Open lesson");
    auto* layout = new QVBoxLayout(lessonsDialog);
    auto* row = new QHBoxLayout;
    auto* list = new QListWidget(lessonsDialog);
    for (const formats::LessonEntry& lesson : formats::Lessons()) {
      auto* item = new QListWidgetItem(
          QString::fromUtf8(lesson.title.data(), static_cast<qsizetype>(lesson.title.size())), list);
      item->setData(Qt::UserRole, QString::fromUtf8(lesson.name.data(), static_cast<qsizetype>(lesson.name.size())));
    }
    list->setMinimumWidth(260);
    row->addWidget(list);
    auto* side = new QVBoxLayout;
    auto* preview = new QLabel(lessonsDialog);
    preview->setFixedSize(kPreview);
    auto* description = new QLabel(lessonsDialog);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setFixedWidth(kPreview.width());
    description->setMinimumHeight(150);
    side->addWidget(preview);
    side->addWidget(description, 1);
    row->addLayout(side);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(lessonsDialog);
    QPushButton* open = buttons->addButton("Open", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(list, &QListWidget::currentItemChanged, list, [preview, description](QListWidgetItem* item) {
      if (item == nullptr) return;
      const formats::Setup setup = formats::FindLesson(item->data(Qt::UserRole).toString().toStdString());
      preview->setPixmap(SetupPreview(setup, kPreview));
      description->setText(QString::fromStdString(setup.description));
    });
    QObject::connect(list, &QListWidget::itemActivated, list, [list] { OpenChosenLesson(list); });
    QObject::connect(open, &QPushButton::clicked, list, [list] { OpenChosenLesson(list); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, lessonsDialog, &QDialog::reject);
    list->setCurrentRow(0);
  }
  lessonsDialog->show();
  lessonsDialog->raise();
  lessonsDialog->activateWindow();
}

// A setup to edit with no run to take it from: the central star alone, on
// the display as it is, with the fields as typed.
formats::Setup FreshSetup() {
  formats::Setup setup;
  const platform::view::View& view = Display()->View();
  const auto side = [](int pixels) { return std::clamp(pixels, 40, static_cast<int>(formats::kDisplayMost)); };
  setup.width = side(view.AreaWidth());
  setup.height = side(view.AreaHeight());
  setup.end = platform::TextToNumber(platform::FieldText(Form1.Tiend));
  setup.ecc = platform::TextToNumber(platform::FieldText(Form1.Tecc));
  setup.mcor = platform::TextToNumber(platform::FieldText(Form1.Tmcor));
  setup.limit = platform::TextToNumber(platform::FieldText(Form1.Tlimit));
  setup.seed = platform::RandomSeed();
  return setup;
}

// E and the menu's item: edit the paused run's stars (or the last run's,
// or a central star alone), or leave edit mode.
void EditCommand() {
  if (edit_mode::Active()) {
    edit_mode::Leave();
    return;
  }
  if (RunInProgress() && !Schedule().Paused()) return;
  std::optional<formats::Setup> setup;
  if (RunInProgress() || LastRun.dt != 0) {
    QString why;
    setup = CurrentSetup(&why);
    if (!setup) {
      ShowError("Edit setup", why);
      return;
    }
  } else {
    setup = FreshSetup();
  }
  StopFollowing();
  ForgetChosenStar();
  edit_mode::Begin(*setup);
}

void StartEdited() { edit_mode::Start(); }

// Edit mode takes the keys it shares with the display (Right, Esc) for its
// own while on; the run's pause and its stars' choice wait until it is off.
void EditCommandChanged() {
  if (actions.edit == nullptr) return;
  const bool editing = edit_mode::Active();
  actions.edit->setText(editing ? "Leave edit mode" : "Edit setup");
  actions.edit->setEnabled(editing || !RunInProgress() || Schedule().Paused());
  actions.startSetup->setEnabled(editing);
  for (QAction* action : {actions.pause, actions.step, actions.closeBox, actions.nextStar, actions.previousStar}) {
    if (action != nullptr) action->setEnabled(!editing);
  }
}

void InstallDisplayActions() {
  platform::qt::DisplayWidget* display = Display();
  // The keys belong to the display window alone: none of them may take a
  // key that a field or button of the control window uses.
  constexpr Qt::ShortcutContext kDisplayOnly = Qt::WindowShortcut;
  actions.pause = AddAction(display, "Pause", {Qt::Key_Space}, kDisplayOnly, TogglePause);
  actions.step = AddAction(display, "Step one pass", {Qt::Key_Right}, kDisplayOnly, Step);
  actions.faster = AddAction(display, "Faster",
                             {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::SHIFT | Qt::Key_Plus),
                              QKeySequence(Qt::Key_Equal), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
                             kDisplayOnly, Faster);
  actions.slower =
      AddAction(display, "Slower", {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)},
                kDisplayOnly, Slower);
  actions.fullSpeed =
      AddAction(display, "As fast as possible", {QKeySequence(Qt::Key_0), QKeySequence(Qt::KeypadModifier | Qt::Key_0)},
                kDisplayOnly, FullSpeed);
  actions.savePicture = AddAction(display, "Save picture\u2026", {QKeySequence(Qt::CTRL | Qt::Key_S)}, kDisplayOnly,
                                  SavePictureWithDialog);
  actions.copyPicture =
      AddAction(display, "Copy picture", {QKeySequence(Qt::CTRL | Qt::Key_C)}, kDisplayOnly, CopyPicture);
  actions.saveView = AddAction(display, "Save view\u2026", {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)}, kDisplayOnly,
                               SaveViewWithDialog);
  actions.record = AddAction(display, "Record animation\u2026", {QKeySequence(Qt::Key_R)}, kDisplayOnly, [] {
    record::RecordCommand();
    PaceChanged();
  });
  record::Install(display);
  actions.resetView = AddAction(display, "Reset view", {QKeySequence(Qt::Key_Home)}, kDisplayOnly, ResetViewKey);
  // + and - are the pace's: the zoom takes Ctrl with them.
  actions.zoomIn = AddAction(
      display, "Zoom in",
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
       QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)},
      kDisplayOnly, ZoomIn);
  actions.zoomOut = AddAction(
      display, "Zoom out",
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)},
      kDisplayOnly, ZoomOut);
  actions.follow = AddAction(display, "Follow star", {QKeySequence(Qt::Key_F)}, kDisplayOnly, FollowCommand);
  actions.follow->setEnabled(false);
  actions.nextStar = AddAction(display, "Next star", {QKeySequence(Qt::Key_N)}, kDisplayOnly, NextStar);
  actions.previousStar =
      AddAction(display, "Previous star", {QKeySequence(Qt::SHIFT | Qt::Key_N)}, kDisplayOnly, PreviousStar);
  actions.closeBox =
      AddAction(display, "Close the star's box", {QKeySequence(Qt::Key_Escape)}, kDisplayOnly, CloseStarBox);
  for (int k = 0; k < TableRows; ++k) {
    if (QWidget* cell = platform::qt::ControlWidget(Form3.Text1[static_cast<std::size_t>(k)])) {
      cell->installEventFilter(new TableCellChoice(cell, k));
    }
  }
  display->onPictureClicked = PictureClicked;
  display->onViewMoved = [] {
    StopFollowing();
    StarBoxTick();
  };
  display->onViewRestarted = [] {
    // The pass the picture stands at: of the run going on, else of the last.
    const RunContext* run = ActiveRun();
    viewState.trailsFrom = run != nullptr ? run->passCount : LastRun.passCount;
    PaceChanged();
    StarBoxTick();
  };
  actions.saveRun = AddAction(display, "Save run\u2026", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, kDisplayOnly,
                              SaveRunWithDialog);
  actions.openRun =
      AddAction(display, "Open run\u2026", {QKeySequence(Qt::CTRL | Qt::Key_O)}, kDisplayOnly, OpenRunWithDialog);
  actions.openLesson =
      AddAction(display, "Open lesson\u2026", {QKeySequence(Qt::CTRL | Qt::Key_L)}, kDisplayOnly, ShowLessons);
  actions.openSetup = AddAction(display, "Open setup\u2026", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
                                kDisplayOnly, OpenSetupWithDialog);
  actions.saveSetup = AddAction(display, "Save setup\u2026", {}, kDisplayOnly, SaveSetupWithDialog);
  actions.edit = AddAction(display, "Edit setup", {QKeySequence(Qt::Key_E)}, kDisplayOnly, EditCommand);
  // Enter is edit mode's own key; the menu names it.
  actions.startSetup = AddAction(display, "Start from this setup\tEnter", {}, kDisplayOnly, StartEdited);
  edit_mode::Install(display, {[](const formats::Setup& setup) { StartSetup(setup, "Start from this setup"); },
                               [] {
                                 EditCommandChanged();
                                 PaceChanged();
                               }});

  menu = new QMenu(display);
  menu->addAction(actions.pause);
  menu->addAction(actions.step);
  menu->addSeparator();
  menu->addAction(actions.faster);
  menu->addAction(actions.slower);
  menu->addAction(actions.fullSpeed);
  menu->addSeparator();
  menu->addAction(actions.savePicture);
  menu->addAction(actions.copyPicture);
  menu->addAction(actions.saveView);
  menu->addAction(actions.record);
  menu->addSeparator();
  menu->addAction(actions.zoomIn);
  menu->addAction(actions.zoomOut);
  menu->addAction(actions.resetView);
  menu->addAction(actions.follow);
  menu->addAction(actions.nextStar);
  menu->addAction(actions.previousStar);
  menu->addSeparator();
  menu->addAction(actions.saveRun);
  menu->addAction(actions.openRun);
  recentMenu = menu->addMenu("Open recent");
  QObject::connect(recentMenu, &QMenu::aboutToShow, recentMenu, FillRecentMenu);
  menu->addSeparator();
  menu->addAction(actions.openLesson);
  menu->addAction(actions.openSetup);
  menu->addAction(actions.saveSetup);
  menu->addAction(actions.edit);
  menu->addAction(actions.startSetup);
  menu->addSeparator();
  menu->addAction(actions.graphs);
  menu->addAction(actions.showWindows);
  menu->addAction(actions.help);

  // popup(), not exec(): a menu left open must not hold up the run.
  display->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(display, &QWidget::customContextMenuRequested, display,
                   [display](const QPoint& at) { menu->popup(display->mapToGlobal(at)); });
}

}  // namespace

void Install() {
  QApplication::setWindowIcon(QIcon(":/starsim/starsim.png"));

  for (const auto& [control, tip] : help::ToolTips()) {
    if (QWidget* widget = platform::qt::ControlWidget(control)) widget->setToolTip(QString::fromStdString(tip));
  }

  // F1, Ctrl+G and Ctrl+D in every window of the program.
  QWidget* control = platform::qt::WindowWidget(Form1.window);
  actions.help = AddAction(control, "Help", {QKeySequence(Qt::Key_F1)}, Qt::ApplicationShortcut, ShowHelp);
  actions.graphs =
      AddAction(control, "Graphs", {QKeySequence(Qt::CTRL | Qt::Key_G)}, Qt::ApplicationShortcut, graphs::ShowGraphs);
  actions.showWindows = AddAction(control, "Show run windows", {QKeySequence(Qt::CTRL | Qt::Key_D)},
                                  Qt::ApplicationShortcut, ShowRunWindows);

  // Clear wipes the curves with the trails (after the wipe itself).
  if (auto* clear = qobject_cast<QPushButton*>(platform::qt::ControlWidget(Form1.CommandClear))) {
    QObject::connect(clear, &QPushButton::clicked, clear, [] { graphs::RestartCurves(); });
  }
  // Every run keeps its graphs from its first pass, the window open or not.
  graphs::Install();
  platform::pace::SetRunBeganHook(RunBegan);

  // A file dialog open (saving a picture, a run, the graphs' data) is
  // finished or cancelled before the program quits: closing the control
  // window or End brings it to the front instead of losing it.
  platform::qt::SetQuitGuard([] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      dialog->raise();
      dialog->activateWindow();
      return true;
    }
    return false;
  });

  // The run windows along the top, within the screen, again once the
  // window manager tells their frames.
  platform::OnFrameKnown(ArrangeWindows);
  ArrangeWindows();
  // A run window placed with another's frame standing in for its own (the
  // display's, with a handle along its bottom, is larger) is placed again
  // if its own puts it partly off the screen.
  platform::qt::OnWindowFramed([](QWidget* window) {
    if (!AvailableArea().contains(window->frameGeometry())) ArrangeWindows();
  });

  overlayRefresh = new QTimer(control);
  overlayRefresh->setInterval(kOverlayRefreshMs);
  QObject::connect(overlayRefresh, &QTimer::timeout, overlayRefresh, [] { PaceChanged(); });

  InstallDisplayActions();
  for (const platform::Window window : {Form1.window, Form2.window, Form3.window}) {
    AcceptDrops(platform::qt::WindowWidget(window));
  }
  qApp->installEventFilter(new RunDrops(qApp));
  PaceChanged();
}

std::optional<double> PaceFromText(const std::string& text) {
  double rate = 0;
  const char* last = text.data() + text.size();
  const auto result = std::from_chars(text.data(), last, rate);
  if (text.empty() || result.ec != std::errc() || result.ptr != last) return std::nullopt;
  if (!(rate == 0 || (rate >= platform::PassSchedule::kLowestRate && rate <= platform::PassSchedule::kHighestRate))) {
    return std::nullopt;
  }
  return rate;
}

double StartingPace(std::optional<double> commandLine) {
  if (commandLine) return *commandLine;
  return PaceFromText(PaceSettings().value(kPaceKey).toString().toStdString()).value_or(platform::kDefaultRate);
}

void ChoosePace(double rate) {
  SetPace(rate);
  PaceSettings().setValue(kPaceKey, QString::fromStdString(platform::NumberToExactText(Schedule().Rate())));
}

void ShowRunWindows() {
  // As they were: a hidden window comes back where it was, with what it
  // showed; nothing is wiped or written.
  for (const platform::Window window : {Form2.window, Form3.window}) {
    platform::ShowWindow(window);
    if (QWidget* widget = platform::qt::WindowWidget(window)) widget->raise();
  }
}

void SetPace(double rate) {
  Schedule().SetRate(rate, platform::MonotonicSeconds());
  if (noRunMessage != nullptr) noRunMessage->stop();  // the new pace shows at once
  PaceChanged();
}

void TogglePause() {
  if (!Schedule().TogglePause(platform::MonotonicSeconds(), RunInProgress())) SayNoRun();
  PaceChanged();
}

void Step() {
  if (!Schedule().StepKey(RunInProgress())) SayNoRun();
  PaceChanged();
}

bool SaveRun(const QString& path, QString* error) {
  std::optional<formats::Snapshot> snapshot = TakeSnapshot(error);
  return snapshot && WriteRun(*snapshot, path, error);
}

bool OpenRun(const QString& path, QString* error) { return OpenRun(QFile::encodeName(path).toStdString(), error); }

namespace {

// Goes on with a saved run read from `path`, paused: at once when no run is
// going on, or once the current pass is over.
void GoOnWith(const formats::Snapshot& snapshot, const std::string& path) {
  StartRunWith([snapshot, path] {
    // Checked again while being put back (the window may not take the
    // saved size): then nothing is changed and no run goes on.
    QString why;
    if (!Attempt([&] { ApplySnapshot(snapshot); }, &why)) {
      const std::string file = formats::FileInMessage(path, formats::FileUse::Read);
      ShowError("Open run", MessageText("cannot load " + file + ": ") + why);
      return;
    }
    RememberRun(QFile::decodeName(QByteArray::fromStdString(path)));
    // The display may have taken another size: the windows are placed
    // again, all within the screen.
    ArrangeWindows();
    // The saved run goes on paused, ready to resume or step; the pause is
    // its own (taken once the run before it has stopped).
    Schedule().Pause();
    PaceChanged();
    ResumeSimulation(snapshot.context);
  });
}

}  // namespace

bool OpenRun(const std::string& path, QString* error) {
  // Nothing of the current run, fields or picture is touched by a refusal;
  // a pipe or device is read as it sends, the windows never waiting for it.
  return ReadRun(
      path, Display(), [path](const formats::Snapshot& snapshot) { GoOnWith(snapshot, path); }, error);
}

bool OpenSetup(const std::string& fileOrName, QString* error) {
  // Read whole before anything changes: a refused file leaves the run alone.
  const std::optional<formats::Setup> setup = ReadSetup(fileOrName, error);
  if (!setup) return false;
  const QString what = setup->title.empty()
                           ? "the setup in '" + QFileInfo(QFile::decodeName(fileOrName.c_str())).fileName() + "'"
                           : "\"" + QString::fromStdString(setup->title) + "\"";
  StartSetupLater(*setup, setup->name.empty() ? "Open setup" : "Open lesson", what);
  return true;
}

void OpenSetupAtStart(const std::string& fileOrName) {
  QTimer::singleShot(0, [fileOrName] {
    QString error;
    if (!OpenSetup(fileOrName, &error)) ShowError("Open setup", error);
  });
}

void ShowLessons() { ShowLessonsNow(); }
QDialog* LessonsDialog() { return lessonsDialog; }
void EditSetup() { EditCommand(); }

void OpenRunAtStart(const std::string& path) {
  QTimer::singleShot(0, [path] {
    QString error;
    if (!OpenRun(path, &error)) ShowError("Open run", error);
  });
}

bool SavePicture(const QString& path, QString* error) {
  return WritePicture(platform::SurfacePicture(Form2.window), path, error);
}

platform::Picture ViewPicture() {
  const QImage shown = Display()->ViewImage();
  platform::Picture picture;
  picture.width = shown.width();
  picture.height = shown.height();
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    for (int x = 0; x < picture.width; ++x) {
      picture
          .pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)] =
          row[x] & 0xFFFFFFu;
    }
  }
  return picture;
}

bool SaveView(const QString& path, QString* error) { return WritePicture(ViewPicture(), path, error); }

QString DefaultPictureName() { return DefaultName(QStandardPaths::PicturesLocation, "starsim-", ".png"); }

void ShowHelp() {
  if (helpWindow == nullptr) {
    helpWindow = new QWidget(nullptr, Qt::Window);
    helpWindow->setAttribute(Qt::WA_QuitOnClose, false);
    helpWindow->setAcceptDrops(true);  // a saved run dropped here opens
    helpWindow->setWindowTitle("starsim help");
    auto* layout = new QVBoxLayout(helpWindow);
    auto* text = new QTextBrowser(helpWindow);
    text->setHtml(QString::fromStdString(help::HelpPage()));
    layout->addWidget(text);
    // The lessons are where a newcomer starts: one press from the help.
    auto* lessons = new QPushButton("Open lesson\u2026", helpWindow);
    QObject::connect(lessons, &QPushButton::clicked, lessons, ShowLessons);
    layout->addWidget(lessons, 0, Qt::AlignLeft);
    auto* close = new QAction("Close", helpWindow);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, helpWindow, &QWidget::close);
    helpWindow->addAction(close);
    // Within the screen's available area, however large the scale: the text
    // scrolls inside. Centred, the first time it opens.
    constexpr QSize kPreferred(520, 560);
    const QScreen* screen = helpWindow->screen();
    const QPoint centre = screen != nullptr ? screen->availableGeometry().center() : QPoint(kPreferred.width() / 2, 0);
    FitIntoScreen(helpWindow, centre - QPoint(kPreferred.width() / 2, kPreferred.height() / 2), kPreferred);
  }
  helpWindow->show();
  WhenFramed(helpWindow, [] { KeepWithinScreen(helpWindow); });
  helpWindow->raise();
  helpWindow->activateWindow();
}

QWidget* HelpWindow() { return helpWindow; }

}  // namespace starsim::desktop
