// The windowing and drawing operations that the engine and the windows call.
//
// Two implementations stand behind this header and are chosen at link time:
// qt/toolkit_qt.cpp (Qt Widgets, the desktop program) and toolkit_memory.cpp
// (fields and pixels held in memory, for tests, benchmarks and the headless
// runner). Neither engine/ nor windows/ ever sees a Qt type.
//
// Geometry is in twips (1/1440 inch), 15 twips to a pixel; drawing on the
// display surface is in pixels. Controls are named by small handles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"
#include "platform/runtime.h"

namespace platform {

struct Window {
  int id = -1;
};
struct Control {
  int id = -1;
};
struct Field : Control {};
struct Label : Control {};
struct Button : Control {};

// Left, top, width and height in twips.
struct Rect {
  float left, top, width, height;
};

inline constexpr float kTwipsPerPixel = 15.0f;

using Handler = void (*)();

// Windows are created hidden. A display window's client area is a point
// surface that keeps what was plotted (a backing image).
Window CreateFormWindow(std::string_view caption, float clientWidth, float clientHeight);
Window CreateDisplayWindow(std::string_view caption, float clientWidth, float clientHeight);

// Controls are created visible, as children of `window`. A negative tab index
// means the control takes no keyboard focus.
Field CreateField(Window window, Rect rect, std::string_view text, int tabIndex);
Label CreateLabel(Window window, Rect rect, std::string_view caption);
Button CreateButton(Window window, Rect rect, std::string_view caption, int tabIndex);

std::string FieldText(Field field);
void SetFieldText(Field field, std::string_view text);
Color FieldBackColor(Field field);
void SetFieldBackColor(Field field, Color color);
void SetFieldTextColor(Field field, Color color);
Color FieldTextColor(Field field);  // as last set, or kDefaultColor

std::string ButtonCaption(Button button);
void SetButtonCaption(Button button, std::string_view caption);

void ShowWindow(Window window);
void HideWindow(Window window);
bool IsWindowVisible(Window window);
void ShowControl(Control control);
void HideControl(Control control);
bool IsControlVisible(Control control);

// Gives the keyboard focus to a control (used once, when a window opens).
void SetFocus(Control control);

// Outer (frame) position and size in screen twips.
void SetWindowLeft(Window window, float left);
void SetWindowTop(Window window, float top);
float WindowLeft(Window window);
float WindowTop(Window window);
float WindowOuterWidth(Window window);

// The display surface: drawable size in pixels, one-pixel points, and a wipe
// of the backing image. A point outside the drawable area is dropped.
float DrawWidth(Window display);
float DrawHeight(Window display);
// Resizes the drawable area (pixels), keeping the top-left content; false
// when the size is not one the window can take.
bool SetDrawSize(Window display, int width, int height);
void PlotPoint(Window display, float x, float y, Color color);
void ClearSurface(Window display);

// What the display surface shows (platform/picture.h).
Picture SurfacePicture(Window display);
// Puts a picture back (a saved run resumed). False, and nothing changed,
// when its size is not the surface's or its pixel count does not match.
bool SetSurfacePicture(Window display, const Picture& picture);

// Event handlers. A change handler runs on every change of the field's text.
// A close handler runs when the user closes the window through its frame;
// without one the window is only hidden.
void OnClick(Button button, Handler handler);
void OnChange(Field field, Handler handler);
void OnClose(Window window, Handler handler);

// Runs when the window system first tells a window frame that differs from
// the one assumed while no window was on screen yet, so that windows placed
// before then can be placed again from the real frames.
void OnFrameKnown(Handler handler);

// Processes all pending window events and returns. The yield between two
// passes of a run also keeps the run's pace (platform/pace.h): it may wait
// there, still handling events, until the next pass is due.
void Yield();

// Closes every window and ends the program with exit status 0 once control
// returns to the toolkit's main loop.
void Terminate();
bool TerminateRequested();

}  // namespace platform
