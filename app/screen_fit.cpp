#include "app/screen_fit.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "platform/qt/toolkit_qt.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim::desktop {

namespace {

QScreen* ControlScreen() {
  const QWidget* control = platform::qt::WindowWidget(Form1.window);
  QScreen* screen = control != nullptr ? control->screen() : nullptr;
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// A window's frame: as the window system tells it, or for a window never
// framed, its client area with the frame the others have.
QRect FrameOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  if (frame.size() != window->size()) return frame;
  return window->geometry().marginsAdded(KnownFrame());
}

// A window's frame on each side: its own once the window manager has
// framed it, else the one the control window has.
QMargins FrameMarginsOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  if (frame.size() == window->size()) return KnownFrame();
  const QRect client = window->geometry();
  QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                   frame.bottom() - client.bottom());
  if (window->devicePixelRatioF() > 1) margins += QMargins(1, 1, 1, 1);  // as in KnownFrame
  return margins;
}

long long Overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

}  // namespace

QMargins KnownFrame() {
  const QWidget* control = platform::qt::WindowWidget(Form1.window);
  if (control == nullptr || !control->isVisible()) return {};
  const QRect frame = control->frameGeometry();
  const QRect client = control->geometry();
  QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                   frame.bottom() - client.bottom());
  // Scaled, a frame of an odd number of device pixels is a fraction of a
  // logical pixel more than the whole pixels Qt tells.
  if (margins != QMargins() && control->devicePixelRatioF() > 1) margins += QMargins(1, 1, 1, 1);
  return margins;
}

QRect AvailableArea() {
  const QScreen* screen = ControlScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void FitIntoScreen(QWidget* window, QPoint at, QSize size) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window->resize(size);
    window->move(at);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QMargins frame = FrameMarginsOf(window);
  const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
  const QSize client = size.boundedTo(room).expandedTo(window->minimumSize());
  const int outerWidth = client.width() + frame.left() + frame.right();
  const int outerHeight = client.height() + frame.top() + frame.bottom();
  // Moved in from the right and bottom first, so that a window larger than
  // the area keeps its frame's top left corner (and title bar) on screen.
  const int x = std::max(area.left(), std::min(at.x(), area.left() + area.width() - outerWidth));
  const int y = std::max(area.top(), std::min(at.y(), area.top() + area.height() - outerHeight));
  window->resize(client);
  window->move(x, y);
}

std::vector<int> LeftsAlong(int left, int width, const std::vector<int>& widths, const std::vector<int>& spares) {
  std::vector<int> lefts;
  long long total = 0;
  for (const int w : widths) total += w;
  const long long gaps = widths.size() > 1 ? static_cast<long long>(widths.size()) - 1 : 1;
  long long excess = std::max(0LL, total - width);
  // Each window's empty right margin first, then the rest shared out (the
  // first gaps take the remainder's pixels).
  std::vector<long long> overlaps(widths.size(), 0);
  for (std::size_t k = 1; k < widths.size(); ++k) {
    const long long spare = k - 1 < spares.size() ? std::max(0, spares[k - 1]) : 0;
    overlaps[k] = std::min(spare, excess);
    excess -= overlaps[k];
  }
  for (std::size_t k = 1; k < widths.size(); ++k) {
    overlaps[k] += excess / gaps + (static_cast<long long>(k) - 1 < excess % gaps ? 1 : 0);
  }
  long long at = left;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    if (k > 0) at += widths[k - 1] - overlaps[k];
    long long placed = std::min<long long>(at, static_cast<long long>(left) + width - widths[k]);
    placed = std::max<long long>(placed, left);
    if (!lefts.empty()) placed = std::max<long long>(placed, lefts.back());
    lefts.push_back(static_cast<int>(placed));
    at = placed;
  }
  return lefts;
}

namespace {

// A display larger than the screen holds is shown whole, scaled down, as
// large as fits beside the control and table windows (but not below the
// display's first width, where the screen is narrower than that); one the
// screen holds is shown at its own size.
void FitDisplay(const QRect& area) {
  platform::qt::DisplayWidget* display = platform::qt::DisplayWidgetOf(Form2.window);
  const QWidget* control = platform::qt::WindowWidget(Form1.window);
  const QWidget* table = platform::qt::WindowWidget(Form3.window);
  if (display == nullptr || control == nullptr || table == nullptr) return;
  const QRect outer = FrameOf(display);
  const QRect client = display->geometry();
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                       outer.bottom() - client.bottom());
  const QSize onScreen = area.size().shrunkBy(frame);
  const QSize canvas = display->Canvas();
  if (canvas.boundedTo(onScreen) == canvas) {
    if (display->Scaled()) display->ShowIn(canvas);
    return;
  }
  constexpr int kFirstWidth = 312;
  const int beside = onScreen.width() - FrameOf(control).width() - FrameOf(table).width();
  const QSize room(std::max(beside, std::min(kFirstWidth, onScreen.width())), onScreen.height());
  const double scale = std::min(static_cast<double>(room.width()) / canvas.width(),
                                static_cast<double>(room.height()) / canvas.height());
  display->ShowIn(QSize(static_cast<int>(canvas.width() * scale), static_cast<int>(canvas.height() * scale)));
}

}  // namespace

void ArrangeWindows() {
  const QRect area = AvailableArea();
  if (area.isEmpty()) return;
  FitDisplay(area);
  const std::array<platform::Window, 3> windows = {Form1.window, Form2.window, Form3.window};
  std::vector<int> widths, spares;
  for (const platform::Window window : windows) {
    const QWidget* widget = platform::qt::WindowWidget(window);
    if (widget == nullptr) return;
    widths.push_back(FrameOf(widget).width());
    // What the form windows hold ends short of their right edge; the
    // display's picture fills it.
    int right = window.id == Form2.window.id ? widget->width() : 0;
    for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      right = std::max(right, child->geometry().right() + 1);
    }
    spares.push_back(widget->width() - right + FrameOf(widget).right() - widget->geometry().right());
  }
  const std::vector<int> lefts = LeftsAlong(area.left(), area.width(), widths, spares);
  for (std::size_t k = 0; k < windows.size(); ++k) {
    platform::SetWindowLeft(windows[k], static_cast<float>(lefts[k]) * platform::kTwipsPerPixel);
    platform::SetWindowTop(windows[k], static_cast<float>(area.top()) * platform::kTwipsPerPixel);
  }
}

void PlaceBesideRunWindows(QWidget* window, QSize preferred) {
  const QRect area = AvailableArea();
  const QWidget* control = platform::qt::WindowWidget(Form1.window);
  const QWidget* display = platform::qt::WindowWidget(Form2.window);
  const QWidget* table = platform::qt::WindowWidget(Form3.window);
  if (area.isEmpty() || control == nullptr || display == nullptr || table == nullptr) {
    FitIntoScreen(window, area.topLeft(), preferred);
    return;
  }
  const QRect c = FrameOf(control), d = FrameOf(display), t = FrameOf(table);
  const QMargins frame = FrameMarginsOf(window);
  // Beside the table along the top; under the display, the control window,
  // the table; the bottom corners of the screen.
  const std::array<QPoint, 6> places = {QPoint(t.right() + 1, t.top()),
                                        QPoint(d.left(), d.bottom() + 1),
                                        QPoint(c.left(), c.bottom() + 1),
                                        QPoint(t.left(), t.bottom() + 1),
                                        QPoint(area.right() + 1, area.bottom() + 1),
                                        QPoint(area.left(), area.bottom() + 1)};
  long long least = -1;
  QRect best;
  for (const QPoint at : places) {
    // The room from there to the area's right and bottom edges, at least
    // the window's minimum; then moved in where it sticks out.
    const QSize room(area.left() + area.width() - at.x() - frame.left() - frame.right(),
                     area.top() + area.height() - at.y() - frame.top() - frame.bottom());
    QSize client = preferred.boundedTo(room).expandedTo(window->minimumSize());
    client = client.boundedTo(
        QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom()));
    const QSize outer = client.grownBy(frame);
    const QPoint moved(std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width())),
                       std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height())));
    const QRect placed(moved, outer);
    // Hidden run windows count too: every run shows them again.
    const long long covered = Overlap(placed, c) + 2 * Overlap(placed, d) + Overlap(placed, t);
    if (least < 0 || covered < least) {
      least = covered;
      best = QRect(moved, client);
    }
  }
  window->resize(best.size());
  window->move(best.topLeft());
}

void WhenFramed(QWidget* window, std::function<void()> then) {
  constexpr int kLookMs = 20;
  constexpr int kLooks = 150;
  auto* look = new QTimer(window);
  look->setInterval(kLookMs);
  auto left = std::make_shared<int>(kLooks);
  QObject::connect(look, &QTimer::timeout, window, [look, window, left, then = std::move(then)] {
    const bool framed = window->frameGeometry().size() != window->size();
    if (framed || --*left <= 0) {
      look->stop();
      look->deleteLater();
      if (framed) then();
    }
  });
  look->start();
}

void KeepWithinScreen(QWidget* window) {
  const QRect area = AvailableArea();
  const QRect frame = window->geometry().marginsAdded(FrameMarginsOf(window));
  if (area.isEmpty() || area.contains(frame)) return;
  FitIntoScreen(window, frame.topLeft(), window->size());
}

}  // namespace starsim::desktop
