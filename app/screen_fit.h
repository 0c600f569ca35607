// Sizing and placing the desktop's windows within the screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

namespace starsim::desktop {

// The frame the window manager puts around the program's windows, as seen
// on the control window; none while it has not been reported (or there is
// no window manager).
QMargins KnownFrame();

// The available area (the screen without panels and docks) of the screen
// the control window is on.
QRect AvailableArea();

// Gives a top-level window a client area of at most `size` (logical pixels,
// never below its minimum size) and puts its frame's top left corner at
// `at`, both brought in so that the whole frame lies within the available
// area of the screen (the screen without panels and docks) under `at`. A
// window larger than that area is shrunk to fit; one that would stick out
// is moved in.
void FitIntoScreen(QWidget* window, QPoint at, QSize size);

// The left edges of windows `widths` wide (frames included), in their order
// along an area from `left`, `width` wide: side by side where they fit,
// else overlapping as little as the width allows, the last one ending at
// the area's right edge. A window's empty right margin (`spares`: what it
// holds ends that short of its right edge) is covered first, the rest of
// the overlap is shared out equally. Never one left of the one before it,
// nor (where it fits at all) outside the area.
std::vector<int> LeftsAlong(int left, int width, const std::vector<int>& widths, const std::vector<int>& spares);

// The three run windows along the top of the available area, in their
// order (control, display, table), each at its size (LeftsAlong). At start,
// whenever the window manager first tells their frames, and after a saved
// run has given the display its size.
void ArrangeWindows();

// Where an extra window (the Graphs) opens: at the first of a few places
// beside or under the run windows where it overlaps them the least (the
// display counting double: it is what the user watches; hidden ones count
// too, every run shows them), at `preferred` size or less where the room
// is smaller (down to its minimum), its frame within the available area.
void PlaceBesideRunWindows(QWidget* window, QSize preferred);

// Moves a window in (and shrinks it, where it must) so that its frame lies
// within the available area; a window already within is left alone.
void KeepWithinScreen(QWidget* window);

// Runs `then` once the window manager has framed `window` (at once when it
// has), looking for a few seconds: where a window is placed before its own
// frame is known, the frame of another window stands in for it, and a
// resizable window's frame can be larger (a handle along its bottom).
void WhenFramed(QWidget* window, std::function<void()> then);

}  // namespace starsim::desktop
