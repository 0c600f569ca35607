// Form2, "Display Form": the point surface the stars draw their trails on.
#pragma once

#include "platform/toolkit.h"

namespace starsim {

struct DisplayWindow {
  platform::Window window;
};
extern DisplayWindow Form2;

// Creates the window (hidden) and runs its load handler.
void CreateDisplayWindow();

// Wipes the trails: hides the window, yields once, shows it again blank.
void ClearDisplay();

// Palette colour of index mod 16; sets Sim.ContrastColor to white for palette
// colours 0 to 9 and black for 10 to 15.
platform::Color BodyColor(double index);

}  // namespace starsim
