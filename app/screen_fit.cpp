#include "app/screen_fit.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <algorithm>

#include "platform/qt/toolkit_qt.h"
#include "windows/control_window.h"

namespace starsim::desktop {

QMargins KnownFrame() {
  const QWidget* control = platform::qt::WindowWidget(Form1.window);
  if (control == nullptr || !control->isVisible()) return {};
  const QRect frame = control->frameGeometry();
  const QRect client = control->geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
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
  const QMargins frame = KnownFrame();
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

}  // namespace starsim::desktop
