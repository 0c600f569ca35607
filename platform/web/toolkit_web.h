// Extra operations of the browser toolkit for the page around the windows:
// its own actions between two passes, a look at each yield, tooltips, and
// the display's pixels.
#pragma once

#include <string>

#include "platform/toolkit.h"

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

}  // namespace platform::web
