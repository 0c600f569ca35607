// Extra operations of the browser toolkit for the page around the windows:
// its own actions between two passes, a look at each yield, tooltips, and
// the display's pixels.
#pragma once

#include <functional>
#include <string>

#include "platform/toolkit.h"
#include "platform/view.h"

namespace platform::web {

// Runs the events the page has queued (clicks, typed text, closed windows,
// the page's own actions). The page reaches it through starsim_pump
// whenever an event waits and no run is going on; during a run the yield
// between two passes does the same.
void PumpEvents();

// Brings the page's elements up to date with the windows' controls and the
// display's pixels. Done before the page gets control back.
void Flush();

// An action of the page: a code and a text that come with it. Runs where
// events run, so it may start a run.
using ActionHandler = void (*)(int code, const std::string& text);
void SetActionHandler(ActionHandler handler);

// Runs at every yield, after the waiting events, before a pace may hold
// the next pass back.
using YieldHook = void (*)();
void SetYieldHook(YieldHook hook);

void SetToolTip(Control control, const std::string& text);

// The display's view (platform/view.h), shown by the page over the canvas
// while it is not the picture itself. Each change draws it anew from the
// picture; CentreView moves it keeping the trails drawn since.
const view::View* DisplayView(Window display);
void ChangeView(Window display, const std::function<void(view::View&)>& change);
// The canvas's size on the page (CSS pixels) and the device pixels per CSS pixel.
void SetViewWindow(Window display, double width, double height, double ratio);
void CentreView(Window display, view::Point picture);
bool ViewShown(Window display);

}  // namespace platform::web
