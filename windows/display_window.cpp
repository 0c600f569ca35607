#include "windows/display_window.h"

namespace starsim {

thread_local constinit DisplayWindow Form2;
thread_local constinit DisplayColours Colours;

void CreateDisplayWindow() {
  // 4680 x 4185 twips: a drawable area of 312 x 279 pixels. The display draws
  // in pixels from the start; it stays hidden until a run or Clear shows it.
  Form2.window = platform::CreateDisplayWindow("Display Form", 4680, 4185);
}

void ClearDisplay() {
  // The surface keeps its trails across repaints, so hiding alone would not
  // wipe it: the backing image is wiped explicitly. The hide, yield, show
  // still gives pending events their turn and brings a closed window back.
  platform::HideWindow(Form2.window);
  platform::ClearSurface(Form2.window);
  platform::Yield();
  // End may have been handled inside that yield: the program is closing.
  if (platform::TerminateRequested()) return;
  platform::ShowWindow(Form2.window);
}

platform::Color BodyColor(double index) {
  const std::int32_t k = platform::Remainder(index, 16);
  const platform::Color colour = platform::PaletteColor(static_cast<std::int16_t>(k));
  Colours.ContrastColor = k < 10 ? Colours.ColorWhite : Colours.ColorBlack;
  return colour;
}

}  // namespace starsim
