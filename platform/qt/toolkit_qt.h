// Qt-only access to what the toolkit's handles stand for, for the desktop
// program's own start-up and for the widget tests. The engine and the windows
// never include this header.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/qt/form_widgets.h"
#include "platform/toolkit.h"

namespace platform::qt {

// The top-level widget of a window, or nullptr for an unknown handle.
QWidget* WindowWidget(Window window);

// The QLineEdit, QLabel or QPushButton behind a control, or nullptr.
QWidget* ControlWidget(Control control);

// A copy of a display window's backing image (Format_RGB32, one pixel per
// logical pixel of the drawable area); a null image for any other window.
QImage DisplayImage(Window display);

// An image's pixels as a picture (0xRRGGBB each, the alpha dropped): the
// display's backing image, or any other window's grab.
Picture PictureOf(const QImage& image);

// The widget of a display window, or nullptr for any other window.
DisplayWidget* DisplayWidgetOf(Window display);

// Runs `handler` whenever the window system frames one of the program's
// windows for the first time (after the toolkit's own OnFrameKnown).
void OnWindowFramed(std::function<void(QWidget*)> handler);

// Asked before the program quits (the control window closed through its
// frame, End pressed with no run going on): true keeps it going, nothing
// changed, and the guard shows the user why (a dialog to finish first).
void SetQuitGuard(std::function<bool()> guard);

}  // namespace platform::qt
