// Sizing and placing the desktop's extra windows within the screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QWidget>

namespace starsim::desktop {

// The frame the window manager puts around the program's windows, as seen
// on the control window; none while it has not been reported (or there is
// no window manager).
QMargins KnownFrame();

// Gives a top-level window a client area of at most `size` (logical pixels,
// never below its minimum size) and puts its frame's top left corner at
// `at`, both brought in so that the whole frame lies within the available
// area of the screen (the screen without panels and docks) under `at`. A
// window larger than that area is shrunk to fit; one that would stick out
// is moved in.
void FitIntoScreen(QWidget* window, QPoint at, QSize size);

}  // namespace starsim::desktop
