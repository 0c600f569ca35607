// A picture of the display surface: what the toolkits hand out and take
// back, and what the file formats write and read.
#pragma once

#include <vector>

#include "platform/runtime.h"

namespace platform {

// One colour per pixel, row by row from the top left, without anything
// painted over it on screen.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;  // width * height
};

}  // namespace platform
