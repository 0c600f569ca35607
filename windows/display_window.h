// Form2, "Display Form": the point surface the stars draw their trails on.
#pragma once

#include "platform/toolkit.h"

namespace starsim {

struct DisplayWindow {
  platform::Window window;
};
extern thread_local constinit DisplayWindow Form2;

// Creates the window (hidden) and runs its load handler.
void CreateDisplayWindow();

// Wipes the trails: hides the window, yields once, shows it again blank.
void ClearDisplay();

// The colours BodyColor works with: black and white are set at every run
// start; ContrastColor is the readable text colour for the background that
// BodyColor returned last, read right after such a call.
struct DisplayColours {
  platform::Color ColorBlack = 0;
  platform::Color ColorWhite = 0;
  platform::Color ContrastColor = 0;
};
extern thread_local constinit DisplayColours Colours;

// Palette colour of index mod 16; sets Colours.ContrastColor to white for
// palette colours 0 to 9 and black for 10 to 15.
platform::Color BodyColor(double index);

}  // namespace starsim
