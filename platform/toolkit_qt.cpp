// The toolkit on Qt Widgets: form windows with line edits, labels and push
// buttons, and a display window that draws points into a backing image.
//
// Handles are indexes into two registries that live as long as the process.
// The widgets are never deleted: the windows exist from start-up to exit, and
// deleting widgets after QApplication has gone would be unsafe.

#include "platform/toolkit_qt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// The display window never gets smaller than this (pixels), so the radius
// scale (width + height) / 4 stays well above the smallest useful orbit.
constexpr int kMinimumDisplaySize = 40;

constexpr int kFontPixelSize = 11;

// Used until the screen reports its refresh rate.
constexpr int kDefaultRepaintIntervalMs = 16;

QRgb ToPixel(Color color) { return 0xFF000000u | (color & 0x00FFFFFFu); }

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Twips to whole logical pixels, rounded. Range-checked in floating point so
// that no value, however absurd, reaches an integer conversion out of range.
int ToPixels(float twips) {
  const double pixels = static_cast<double>(twips) / static_cast<double>(kTwipsPerPixel);
  if (!std::isfinite(pixels)) return 0;
  constexpr double kLimit = 1.0e6;
  return static_cast<int>(std::lround(std::clamp(pixels, -kLimit, kLimit)));
}

float ToTwips(int pixels) { return static_cast<float>(pixels) * kTwipsPerPixel; }

class FormWidget;
class DisplayWidget;

struct WindowEntry {
  FormWidget* widget = nullptr;
  DisplayWidget* display = nullptr;  // the same widget, for display windows
  Handler onClose = nullptr;
  bool everShown = false;
};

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

// Horizontal frame size (left plus right border) of the last shown window
// whose frame was known; used for windows that have never been on screen.
int seenFrameWidth = 0;

WindowEntry* FindWindow(Window window) {
  if (window.id < 0 || static_cast<std::size_t>(window.id) >= windows.size()) return nullptr;
  return &windows[static_cast<std::size_t>(window.id)];
}

ControlEntry* FindControl(Control control) {
  if (control.id < 0 || static_cast<std::size_t>(control.id) >= controls.size()) return nullptr;
  return &controls[static_cast<std::size_t>(control.id)];
}

class FormWidget : public QWidget {
 public:
  explicit FormWidget(int id) : id_(id) {
    // Closing a window never ends the program by itself; only Terminate does.
    setAttribute(Qt::WA_QuitOnClose, false);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    const Handler handler = windows[static_cast<std::size_t>(id_)].onClose;
    if (handler != nullptr && !terminateRequested) {
      // The handler decides what closing means (the control window quits).
      event->ignore();
      handler();
      return;
    }
    event->accept();  // a plain hide: the window can be shown again
  }

  void showEvent(QShowEvent* event) override {
    windows[static_cast<std::size_t>(id_)].everShown = true;
    QWidget::showEvent(event);
  }

 private:
  int id_;
};

class DisplayWidget final : public FormWidget {
 public:
  DisplayWidget(int id, int width, int height) : FormWidget(id) {
    // paintEvent covers every pixel from the backing image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kMinimumDisplaySize, kMinimumDisplaySize);
    resize(width, height);
    EnsureImage();

    // Points arrive far faster than any screen shows them: collect them in a
    // dirty rectangle and repaint it at most once per frame.
    repaintTimer_.setSingleShot(true);
    repaintTimer_.setInterval(kDefaultRepaintIntervalMs);
    QObject::connect(&repaintTimer_, &QTimer::timeout, this, [this] { FlushDirty(); });
  }

  void Plot(float x, float y, Color color) {
    if (width() != imageWidth_ || height() != imageHeight_) EnsureImage();
    // Checked in floating point before any conversion: NaN fails every
    // comparison, and floor(v) lies in [0, n) exactly when 0 <= v < n.
    const double fx = static_cast<double>(x);
    const double fy = static_cast<double>(y);
    if (!(fx >= 0.0 && fx < static_cast<double>(imageWidth_))) return;
    if (!(fy >= 0.0 && fy < static_cast<double>(imageHeight_))) return;
    // Both are non-negative here, where truncation is the floor.
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    pixels_[static_cast<std::size_t>(iy) * stride_ + static_cast<std::size_t>(ix)] = ToPixel(color);

    if (!dirty_) {
      dirty_ = true;
      dirtyLeft_ = dirtyRight_ = ix;
      dirtyTop_ = dirtyBottom_ = iy;
      if (!repaintTimer_.isActive()) repaintTimer_.start();
    } else {
      dirtyLeft_ = std::min(dirtyLeft_, ix);
      dirtyRight_ = std::max(dirtyRight_, ix);
      dirtyTop_ = std::min(dirtyTop_, iy);
      dirtyBottom_ = std::max(dirtyBottom_, iy);
    }
  }

  void Clear() {
    EnsureImage();
    image_.fill(ToPixel(kDisplayBackground));
    dirty_ = false;
    update();
  }

  const QImage& Image() {
    EnsureImage();
    return image_;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    EnsureImage();
    QPainter painter(this);
    // Logical coordinates on both sides: on a high-density screen the painter
    // scales each logical pixel of the image to the device pixels under it.
    const QRect area = event->rect() & image_.rect();
    painter.drawImage(area, image_, area);
  }

  void resizeEvent(QResizeEvent* event) override {
    EnsureImage();
    QWidget::resizeEvent(event);
  }

  void showEvent(QShowEvent* event) override {
    if (QScreen* current = screen()) {
      const double rate = current->refreshRate();
      if (std::isfinite(rate) && rate >= 10.0 && rate <= 1000.0) {
        repaintTimer_.setInterval(static_cast<int>(std::lround(1000.0 / rate)));
      }
    }
    FormWidget::showEvent(event);
  }

 private:
  // Keeps the image the size of the drawable area; a resize keeps the
  // top-left content and fills new area with the background. Called lazily
  // because a hidden widget gets its resize event only when shown.
  void EnsureImage() {
    const QSize wanted = size().expandedTo(QSize(1, 1));
    if (image_.size() == wanted) return;
    QImage next(wanted, QImage::Format_RGB32);
    next.fill(ToPixel(kDisplayBackground));
    if (!image_.isNull()) {
      const int rows = std::min(image_.height(), next.height());
      const auto bytes = static_cast<std::size_t>(std::min(image_.width(), next.width())) * sizeof(QRgb);
      for (int row = 0; row < rows; ++row) {
        std::memcpy(next.scanLine(row), image_.constScanLine(row), bytes);
      }
    }
    image_ = std::move(next);
    // The image is never shared, so its pixels stay put until the next
    // reallocation; plotting writes through this pointer.
    pixels_ = reinterpret_cast<QRgb*>(image_.bits());
    stride_ = static_cast<std::size_t>(image_.bytesPerLine()) / sizeof(QRgb);
    imageWidth_ = image_.width();
    imageHeight_ = image_.height();
    dirty_ = false;
    update();
  }

  void FlushDirty() {
    if (!dirty_) return;
    dirty_ = false;
    update(QRect(QPoint(dirtyLeft_, dirtyTop_), QPoint(dirtyRight_, dirtyBottom_)));
  }

  QImage image_;
  QRgb* pixels_ = nullptr;
  std::size_t stride_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  QTimer repaintTimer_;
  bool dirty_ = false;
  int dirtyLeft_ = 0, dirtyTop_ = 0, dirtyRight_ = 0, dirtyBottom_ = 0;
};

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
  return entry != nullptr && entry->kind == ControlKind::kField ? static_cast<QLineEdit*>(entry->widget)
                                                                : nullptr;
}

QPushButton* PushButton(Button button) {
  const ControlEntry* entry = FindControl(button);
  return entry != nullptr && entry->kind == ControlKind::kButton ? static_cast<QPushButton*>(entry->widget)
                                                                 : nullptr;
}

DisplayWidget* Display(Window window) {
  const WindowEntry* entry = FindWindow(window);
  return entry != nullptr ? entry->display : nullptr;
}

// Sets only the colours that differ from the default; a role left unset
// follows the style and the application palette.
void ApplyFieldColors(const ControlEntry& entry) {
  QPalette palette;
  if (entry.backColor != kDefaultColor)
    palette.setColor(QPalette::Base, QColor::fromRgb(ToPixel(entry.backColor)));
  if (entry.textColor != kDefaultColor)
    palette.setColor(QPalette::Text, QColor::fromRgb(ToPixel(entry.textColor)));
  entry.widget->setPalette(palette);
}

}  // namespace

Window CreateFormWindow(std::string_view caption, float clientWidth, float clientHeight) {
  auto* widget = new FormWidget(static_cast<int>(windows.size()));
  widget->setWindowTitle(ToQString(caption));
  widget->setFixedSize(std::max(1, ToPixels(clientWidth)), std::max(1, ToPixels(clientHeight)));
  return AddWindow(widget, nullptr);
}

Window CreateDisplayWindow(std::string_view caption, float clientWidth, float clientHeight) {
  auto* widget =
      new DisplayWidget(static_cast<int>(windows.size()), ToPixels(clientWidth), ToPixels(clientHeight));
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

std::string ButtonCaption(Button button) {
  const QPushButton* push = PushButton(button);
  return push != nullptr ? push->text().toStdString() : std::string();
}

void SetButtonCaption(Button button, std::string_view caption) {
  if (QPushButton* push = PushButton(button)) push->setText(ToQString(caption));
}

void ShowWindow(Window window) {
  if (WindowEntry* entry = FindWindow(window)) entry->widget->show();
}

void HideWindow(Window window) {
  if (WindowEntry* entry = FindWindow(window)) entry->widget->hide();
}

bool IsWindowVisible(Window window) {
  const WindowEntry* entry = FindWindow(window);
  return entry != nullptr && entry->widget->isVisible();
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
  if (WindowEntry* entry = FindWindow(window)) entry->widget->move(ToPixels(left), entry->widget->y());
}

void SetWindowTop(Window window, float top) {
  if (WindowEntry* entry = FindWindow(window)) entry->widget->move(entry->widget->x(), ToPixels(top));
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
  for (const WindowEntry& shown : windows) {
    if (!shown.everShown) continue;
    const int frame = shown.widget->frameGeometry().width() - shown.widget->width();
    if (frame > 0) {
      seenFrameWidth = frame;
      break;
    }
  }
  if (entry->everShown) return ToTwips(entry->widget->frameGeometry().width());
  return ToTwips(entry->widget->width() + seenFrameWidth);
}

float DrawWidth(Window display) {
  const DisplayWidget* widget = Display(display);
  return widget != nullptr ? static_cast<float>(widget->width()) : 0.0f;
}

float DrawHeight(Window display) {
  const DisplayWidget* widget = Display(display);
  return widget != nullptr ? static_cast<float>(widget->height()) : 0.0f;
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

void OnClose(Window window, Handler handler) {
  if (WindowEntry* entry = FindWindow(window)) entry->onClose = handler;
}

// A run yields after every pass, up to millions of times a second once few
// stars are left; asking the window system for events that often would cost
// far more than the physics. Events are still handled only here, between two
// passes, but once per tick of the coarse monotonic clock (a few
// milliseconds, far below what a user notices; repaints keep their own frame
// timer). Reading that clock costs a few nanoseconds.
void Yield() {
  static timespec lastPoll{-1, 0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (now.tv_sec == lastPoll.tv_sec && now.tv_nsec == lastPoll.tv_nsec) return;
  lastPoll = now;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Terminate() {
  terminateRequested = true;
  // hide(), not close(): a close would run the close handlers again.
  for (const WindowEntry& entry : windows) entry.widget->hide();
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

QImage DisplayImage(Window display) {
  DisplayWidget* widget = Display(display);
  // A deep copy: plotting writes straight into the widget's pixels, so no
  // shared copy of them may leave the widget.
  return widget != nullptr ? widget->Image().copy() : QImage();
}

}  // namespace qt

}  // namespace platform
