// Extra operations of the in-memory toolkit, for tests, benchmarks and the
// headless runner: replay user input, script the yields, look at what the
// windows hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace platform::memory {

// Drops every window and control and all scripted behaviour.
void Reset();

// What a user does.
void Click(Button button);
void Type(Field field, std::string_view text);  // replaces the text, fires the change handler
void Close(Window window);                      // through the frame

// Runs at every Yield(); the argument counts the yields since Reset(),
// starting at 1. Replaces any earlier hook; an empty function removes it.
void SetYieldHook(std::function<void(long long yieldNumber)> hook);
long long YieldCount();

// Runs, over and over, while the yield between two passes holds the next
// pass back (pace or pause), with the seconds still to wait (infinity while
// paused): a test advances its clock or presses keys there. Without a hook
// the yield sleeps for real.
void SetWaitHook(std::function<void(double seconds)> hook);

// Resizes a display window's drawable area (pixels). The backing image keeps
// its top-left content.
void SetDisplaySize(Window display, int width, int height);

// What the windows hold.
struct ControlInfo {
  Rect rect;
  std::string text;  // a field's text, a label's or button's caption
  int tabIndex;
  bool visible;
  Color backColor;
  Color textColor;
};
ControlInfo Info(Control control);
int ControlCount();  // controls created since Reset(), handles 0 to count - 1
std::string WindowCaption(Window window);
int DisplayWidth(Window display);
int DisplayHeight(Window display);
Color Pixel(Window display, int x, int y);
const std::vector<Color>& Pixels(Window display);
long long PointsPlotted(Window display);  // points inside the area since Reset()
long long SurfaceClears(Window display);

}  // namespace platform::memory
