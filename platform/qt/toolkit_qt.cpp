// The toolkit on Qt Widgets: form windows with line edits, labels and push
// buttons, and a display window that draws points into a backing image
// (form_widgets.cpp). The yield between two passes keeps the run's pace.
//
// Handles are indexes into two registries that live as long as the process.
// The widgets are never deleted: the windows exist from start-up to exit, and
// deleting widgets after QApplication has gone would be unsafe.

#include "platform/qt/toolkit_qt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

#include "platform/pace.h"
#include "platform/qt/form_widgets.h"

namespace platform {

namespace {

using qt::DisplayWidget;
using qt::FormWidget;

constexpr int kFontPixelSize = 11;

QRgb ToPixel(Color color) { return 0xFF000000u | (color & 0x00FFFFFFu); }

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Twips to whole logical pixels, rounded. Range-checked in floating point so
// that no value, however absurd, reaches an integer conversion out of range.
int ToPixels(float twips) {
  const double pixels = static_cast<double>(twips) / static_cast<double>(kTwipsPerPixel);
  if (!std::isfinite(pixels)) return 0;
  constexpr double kLimit = 1.0e6;
  return static_cast<int>(std::lround(std::clamp(pixels, -kLimit, kLimit)));
}

float ToTwips(int pixels) { return static_cast<float>(pixels) * kTwipsPerPixel; }

struct WindowEntry {
  FormWidget* widget = nullptr;
  DisplayWidget* display = nullptr;  // the same widget, for display windows
  QTimer* hideLater = nullptr;       // a hide not yet made on screen
};

// A window hidden and shown again at once (the display is wiped that way)
// must not be unmapped and mapped again under a window manager: a map asked
// for while the manager is still taking the window back from the unmap is
// lost, and the window stays off the screen although the program shows it.
// So a hide reaches the screen only if no show follows within this time;
// to the program the window is hidden at once.
constexpr int kHideDelayMs = 100;

enum class ControlKind { kField, kLabel, kButton };

struct ControlEntry {
  QWidget* widget = nullptr;
  ControlKind kind = ControlKind::kLabel;
  int window = -1;
  int tabIndex = -1;
  Color backColor = kDefaultColor;
  Color textColor = kDefaultColor;
  Handler onClick = nullptr;
  Handler onChange = nullptr;
};

std::vector<WindowEntry> windows;
std::vector<ControlEntry> controls;
bool terminateRequested = false;
Handler onFrameKnown = nullptr;

// Horizontal frame size (left plus right border) assumed for windows that
// have never been on screen: the frame of the windows seen so far; and that
// frame on each side.
int assumedFrameWidth = 0;
QMargins assumedFrame;

// Windows after the first (the control window, which opens with the focus
// on Simulate) never take the keyboard focus when the program shows them: a
// run start or a wipe of the display must not pull the user's typing away
// from the field it goes to.
std::function<void(QWidget*)> onWindowFramed;

void FrameReported(FormWidget* widget) {
  assumedFrame = widget->FrameMargins();
  const int frame = widget->FrameWidth();
  if (frame != assumedFrameWidth) {
    assumedFrameWidth = frame;
    if (onFrameKnown != nullptr && !terminateRequested) onFrameKnown();
  }
  if (onWindowFramed && !terminateRequested) onWindowFramed(widget);
}

WindowEntry* FindWindow(Window window) {
  if (window.id < 0 || static_cast<std::size_t>(window.id) >= windows.size()) return nullptr;
  return &windows[static_cast<std::size_t>(window.id)];
}

ControlEntry* FindControl(Control control) {
  if (control.id < 0 || static_cast<std::size_t>(control.id) >= controls.size()) return nullptr;
  return &controls[static_cast<std::size_t>(control.id)];
}

Window AddWindow(FormWidget* widget, DisplayWidget* display) {
  // The layouts were drawn for a narrow 8-point font on a 96-dpi screen,
  // about 11 pixels: the desktop's usual 9 or 10 points, at normal width,
  // would clip the longer labels. Sized in logical pixels, so it scales with
  // the rest of the window.
  QFont font = widget->font();
  font.setPixelSize(kFontPixelSize);
  font.setStretch(QFont::SemiCondensed);
  widget->setFont(font);

  // Hiding the last visible window (the display is wiped by a hide and a
  // show) must never end the program.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  if (!windows.empty()) widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
  widget->onFrameReported = FrameReported;
  WindowEntry entry;
  entry.widget = widget;
  entry.display = display;
  windows.push_back(entry);
  return Window{static_cast<int>(windows.size()) - 1};
}

// Chains the focusable controls of a window in increasing tab index; equal
// indexes keep their creation order.
void RebuildTabOrder(int window) {
  std::vector<const ControlEntry*> chain;
  for (const ControlEntry& entry : controls) {
    if (entry.window == window && entry.tabIndex >= 0) chain.push_back(&entry);
  }
  std::stable_sort(chain.begin(), chain.end(),
                   [](const ControlEntry* a, const ControlEntry* b) { return a->tabIndex < b->tabIndex; });
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QWidget::setTabOrder(chain[i - 1]->widget, chain[i]->widget);
  }
}

int AddControl(Window window, QWidget* widget, ControlKind kind, Rect rect, int tabIndex) {
  widget->setGeometry(ToPixels(rect.left), ToPixels(rect.top), std::max(0, ToPixels(rect.width)),
                      std::max(0, ToPixels(rect.height)));
  widget->setFocusPolicy(tabIndex >= 0 ? Qt::StrongFocus : Qt::NoFocus);
  widget->show();
  ControlEntry entry;
  entry.widget = widget;
  entry.kind = kind;
  entry.window = window.id;
  entry.tabIndex = tabIndex;
  controls.push_back(entry);
  if (tabIndex >= 0) RebuildTabOrder(window.id);
  return static_cast<int>(controls.size()) - 1;
}

QLineEdit* LineEdit(Field field) {
  const ControlEntry* entry = FindControl(field);
  return entry != nullptr && entry->kind == ControlKind::kField ? static_cast<QLineEdit*>(entry->widget) : nullptr;
}

QPushButton* PushButton(Button button) {
  const ControlEntry* entry = FindControl(button);
  return entry != nullptr && entry->kind == ControlKind::kButton ? static_cast<QPushButton*>(entry->widget) : nullptr;
}

DisplayWidget* Display(Window window) {
  const WindowEntry* entry = FindWindow(window);
  return entry != nullptr ? entry->display : nullptr;
}

// Sets only the colours that differ from the default; a role left unset
// follows the style and the application palette.
void ApplyFieldColors(const ControlEntry& entry) {
  QPalette palette;
  if (entry.backColor != kDefaultColor) palette.setColor(QPalette::Base, QColor::fromRgb(ToPixel(entry.backColor)));
  if (entry.textColor != kDefaultColor) palette.setColor(QPalette::Text, QColor::fromRgb(ToPixel(entry.textColor)));
  entry.widget->setPalette(palette);
}

}  // namespace

Window CreateFormWindow(std::string_view caption, float clientWidth, float clientHeight) {
  auto* widget = new FormWidget;
  widget->setWindowTitle(ToQString(caption));
  widget->setFixedSize(std::max(1, ToPixels(clientWidth)), std::max(1, ToPixels(clientHeight)));
  return AddWindow(widget, nullptr);
}

Window CreateDisplayWindow(std::string_view caption, float clientWidth, float clientHeight) {
  auto* widget = new DisplayWidget(ToPixels(clientWidth), ToPixels(clientHeight));
  widget->setWindowTitle(ToQString(caption));
  return AddWindow(widget, widget);
}

Field CreateField(Window window, Rect rect, std::string_view text, int tabIndex) {
  const WindowEntry* parent = FindWindow(window);
  if (parent == nullptr) return Field{};
  auto* edit = new QLineEdit(ToQString(text), parent->widget);
  const int id = AddControl(window, edit, ControlKind::kField, rect, tabIndex);
  QObject::connect(edit, &QLineEdit::textChanged, edit, [id] {
    const Handler handler = controls[static_cast<std::size_t>(id)].onChange;
    if (handler != nullptr) handler();
  });
  Field field;
  field.id = id;
  return field;
}

Label CreateLabel(Window window, Rect rect, std::string_view caption) {
  const WindowEntry* parent = FindWindow(window);
  if (parent == nullptr) return Label{};
  auto* label = new QLabel(ToQString(caption), parent->widget);
  Label result;
  result.id = AddControl(window, label, ControlKind::kLabel, rect, -1);
  return result;
}

Button CreateButton(Window window, Rect rect, std::string_view caption, int tabIndex) {
  const WindowEntry* parent = FindWindow(window);
  if (parent == nullptr) return Button{};
  auto* button = new QPushButton(ToQString(caption), parent->widget);
  const int id = AddControl(window, button, ControlKind::kButton, rect, tabIndex);
  QObject::connect(button, &QPushButton::clicked, button, [id] {
    const Handler handler = controls[static_cast<std::size_t>(id)].onClick;
    if (handler != nullptr) handler();
  });
  Button result;
  result.id = id;
  return result;
}

std::string FieldText(Field field) {
  const QLineEdit* edit = LineEdit(field);
  return edit != nullptr ? edit->text().toStdString() : std::string();
}

namespace {

// A number that does not fit its narrow field would lose its leading digits
// (a line edit scrolls to its end): the field's font shrinks until the text
// fits, down to a still readable size, and whatever is left over is cut at
// the end, never at the start.
void FitFieldText(QLineEdit* edit) {
  QWidget* window = edit->window();
  QFont font = window->font();
  const int available = edit->contentsRect().width() - 6;  // the line edit's own inner margins
  constexpr int kSmallestPixelSize = 8;
  const QString text = edit->text();
  while (font.pixelSize() > kSmallestPixelSize && QFontMetrics(font).horizontalAdvance(text) > available) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  if (edit->font() != font) edit->setFont(font);
  edit->setCursorPosition(0);
}

}  // namespace

void SetFieldText(Field field, std::string_view text) {
  if (QLineEdit* edit = LineEdit(field)) {
    const QString next = ToQString(text);
    if (edit->text() == next) return;  // no change, no change event, no relayout
    edit->setText(next);
    FitFieldText(edit);
  }
}

Color FieldBackColor(Field field) {
  const ControlEntry* entry = FindControl(field);
  return entry != nullptr ? entry->backColor : kDefaultColor;
}

void SetFieldBackColor(Field field, Color color) {
  ControlEntry* entry = FindControl(field);
  // Every merger repaints the table's 32 cells in their unchanging colours:
  // rebuilding a palette that would not change is skipped.
  if (entry == nullptr || entry->kind != ControlKind::kField || entry->backColor == color) return;
  entry->backColor = color;
  ApplyFieldColors(*entry);
}

void SetFieldTextColor(Field field, Color color) {
  ControlEntry* entry = FindControl(field);
  if (entry == nullptr || entry->kind != ControlKind::kField || entry->textColor == color) return;
  entry->textColor = color;
  ApplyFieldColors(*entry);
}

Color FieldTextColor(Field field) {
  const ControlEntry* entry = FindControl(field);
  return entry != nullptr ? entry->textColor : kDefaultColor;
}

std::string ButtonCaption(Button button) {
  const QPushButton* push = PushButton(button);
  return push != nullptr ? push->text().toStdString() : std::string();
}

void SetButtonCaption(Button button, std::string_view caption) {
  if (QPushButton* push = PushButton(button)) push->setText(ToQString(caption));
}

void ShowWindow(Window window) {
  WindowEntry* entry = FindWindow(window);
  if (entry == nullptr) return;
  if (entry->hideLater != nullptr) entry->hideLater->stop();
  entry->widget->show();
}

void HideWindow(Window window) {
  WindowEntry* entry = FindWindow(window);
  if (entry == nullptr || !entry->widget->isVisible()) return;
  if (entry->hideLater == nullptr) {
    entry->hideLater = new QTimer(entry->widget);
    entry->hideLater->setSingleShot(true);
    entry->hideLater->setInterval(kHideDelayMs);
    QWidget* widget = entry->widget;
    QObject::connect(entry->hideLater, &QTimer::timeout, widget, [widget] { widget->hide(); });
  }
  entry->hideLater->start();
}

bool IsWindowVisible(Window window) {
  const WindowEntry* entry = FindWindow(window);
  if (entry == nullptr) return false;
  const bool hiding = entry->hideLater != nullptr && entry->hideLater->isActive();
  return entry->widget->isVisible() && !hiding;
}

void ShowControl(Control control) {
  if (ControlEntry* entry = FindControl(control)) entry->widget->show();
}

void HideControl(Control control) {
  if (ControlEntry* entry = FindControl(control)) entry->widget->hide();
}

bool IsControlVisible(Control control) {
  // The control's own setting, whether or not its window is on screen.
  const ControlEntry* entry = FindControl(control);
  return entry != nullptr && !entry->widget->isHidden();
}

void SetFocus(Control control) {
  // On a window not yet shown Qt remembers the widget and focuses it when
  // the window becomes active.
  if (ControlEntry* entry = FindControl(control)) entry->widget->setFocus(Qt::OtherFocusReason);
}

// For a top-level widget, x() and y() (and move()) are the frame position.
void SetWindowLeft(Window window, float left) {
  if (WindowEntry* entry = FindWindow(window)) entry->widget->MoveFrame(QPoint(ToPixels(left), entry->widget->y()));
}

void SetWindowTop(Window window, float top) {
  if (WindowEntry* entry = FindWindow(window)) entry->widget->MoveFrame(QPoint(entry->widget->x(), ToPixels(top)));
}

float WindowLeft(Window window) {
  const WindowEntry* entry = FindWindow(window);
  return entry != nullptr ? ToTwips(entry->widget->x()) : 0.0f;
}

float WindowTop(Window window) {
  const WindowEntry* entry = FindWindow(window);
  return entry != nullptr ? ToTwips(entry->widget->y()) : 0.0f;
}

float WindowOuterWidth(Window window) {
  const WindowEntry* entry = FindWindow(window);
  if (entry == nullptr) return 0.0f;
  // The window manager reports a frame only for a window that has been on
  // screen; before that, assume the frame of the windows already seen.
  if (entry->widget->EverShown() && entry->widget->FrameWidth() > 0) {
    return ToTwips(entry->widget->frameGeometry().width());
  }
  return ToTwips(entry->widget->width() + assumedFrameWidth);
}

float DrawWidth(Window display) {
  const DisplayWidget* widget = Display(display);
  return widget != nullptr ? static_cast<float>(widget->Canvas().width()) : 0.0f;
}

float DrawHeight(Window display) {
  const DisplayWidget* widget = Display(display);
  return widget != nullptr ? static_cast<float>(widget->Canvas().height()) : 0.0f;
}

// A drawable area larger than the screen can show is shown scaled down: the
// window's client area may be at most the screen's available area less the
// window's frame (or, before it has one, the frame seen on the others).
bool SetDrawSize(Window display, int width, int height) {
  DisplayWidget* widget = Display(display);
  if (widget == nullptr) return false;
  QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QMargins frame = widget->FrameWidth() > 0 ? widget->FrameMargins() : assumedFrame;
    const QRect area = screen->availableGeometry();
    room = QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
  }
  return widget->SetCanvas(QSize(width, height), room);
}

void PlotPoint(Window display, float x, float y, Color color) {
  if (DisplayWidget* widget = Display(display)) widget->Plot(x, y, color);
}

void ClearSurface(Window display) {
  if (DisplayWidget* widget = Display(display)) widget->Clear();
}

void OnClick(Button button, Handler handler) {
  if (ControlEntry* entry = FindControl(button)) entry->onClick = handler;
}

void OnChange(Field field, Handler handler) {
  if (ControlEntry* entry = FindControl(field)) entry->onChange = handler;
}

Picture SurfacePicture(Window display) {
  DisplayWidget* widget = Display(display);
  if (widget == nullptr) return Picture{};
  return qt::PictureOf(widget->Image());
}

bool SetSurfacePicture(Window display, const Picture& picture) {
  DisplayWidget* widget = Display(display);
  if (widget == nullptr) return false;
  return widget->SetPicture(picture);
}

void OnClose(Window window, Handler handler) {
  if (WindowEntry* entry = FindWindow(window)) entry->widget->onClose = handler;
}

void OnFrameKnown(Handler handler) { onFrameKnown = handler; }

namespace {

// Holds the next pass back until the schedule lets it start, sleeping on
// window events meanwhile: the windows repaint and every control works as
// during a run, and a paused program uses no processor time at all. Returns
// at once, without releasing a pass, when the run is to end. One reading of
// the clock serves both the question and the release when the pass may
// start at once (every pass, where the machine cannot make the pace asked).
void WaitForPass() {
  PassSchedule& schedule = pace::Schedule();
  static QTimer* wakeUp = nullptr;
  if (wakeUp == nullptr) {
    wakeUp = new QTimer;
    wakeUp->setSingleShot(true);
    wakeUp->setTimerType(Qt::PreciseTimer);
  }
  double now = MonotonicSeconds();
  for (;;) {
    if (pace::WakeRequested()) return;
    const double wait = schedule.Wait(now);
    if (wait <= 0) break;
    if (std::isfinite(wait)) {
      // Whole milliseconds, at least one: the schedule makes up for the
      // rounding with the passes that follow. Long waits are cut into
      // pieces so that no conversion can overflow.
      const double ms = std::ceil(std::min(wait, 1.0) * 1000.0);
      wakeUp->start(static_cast<int>(std::max(ms, 1.0)));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wakeUp->stop();
    now = MonotonicSeconds();
  }
  schedule.Release(now);
}

}  // namespace

// A run yields after every pass, up to millions of times a second once few
// stars are left; asking the window system for events that often would cost
// far more than the physics. Events are still handled only here, between two
// passes, but once per tick of the coarse monotonic clock (a few
// milliseconds, far below what a user notices; repaints keep their own frame
// timer). Reading that clock costs a few nanoseconds.
//
// Only the outermost yield waits for the pace: a handler that yields itself
// (a wipe of the display) is never held up. The events are asked for before
// the pace is consulted, so a paced run the machine cannot keep up with (no
// pass ever waits) still takes them once per tick, as an unpaced one does.
void Yield() {
  static int depth = 0;
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } nested;
  static timespec lastPoll{-1, 0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (now.tv_sec != lastPoll.tv_sec || now.tv_nsec != lastPoll.tv_nsec) {
    lastPoll = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  if (depth == 1 && pace::Gated()) WaitForPass();
}

namespace {
std::function<bool()> quitGuard;
}  // namespace

void Terminate() {
  // End pressed while a dialog waits: the dialog comes first.
  if (!terminateRequested && qt::QuitBlocked()) return;
  terminateRequested = true;
  // hide(), not close(): a close would run the close handlers again.
  for (const WindowEntry& entry : windows) {
    if (entry.hideLater != nullptr) entry.hideLater->stop();
    entry.widget->hide();
  }
  QCoreApplication::exit(0);
}

bool TerminateRequested() { return terminateRequested; }

namespace qt {

QWidget* WindowWidget(Window window) {
  const WindowEntry* entry = FindWindow(window);
  return entry != nullptr ? entry->widget : nullptr;
}

QWidget* ControlWidget(Control control) {
  const ControlEntry* entry = FindControl(control);
  return entry != nullptr ? entry->widget : nullptr;
}

Picture PictureOf(const QImage& source) {
  const QImage image = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
  Picture picture{image.width(), image.height(), {}};
  picture.pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) picture.pixels.push_back(row[x] & 0x00FFFFFFu);
  }
  return picture;
}

QImage DisplayImage(Window display) {
  DisplayWidget* widget = Display(display);
  // A deep copy: plotting writes straight into the widget's pixels, so no
  // shared copy of them may leave the widget.
  return widget != nullptr ? widget->Image().copy() : QImage();
}

DisplayWidget* DisplayWidgetOf(Window display) { return Display(display); }

void OnWindowFramed(std::function<void(QWidget*)> handler) { onWindowFramed = std::move(handler); }

void SetQuitGuard(std::function<bool()> guard) { quitGuard = std::move(guard); }

bool QuitBlocked() { return quitGuard && quitGuard(); }

}  // namespace qt

}  // namespace platform
