// PNG pictures of the display surface.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace starsim::formats {

// An 8-bit RGB PNG of a 0x00RRGGBB, row-major pixel buffer of width x height.
// Throws std::invalid_argument when the sizes do not match the pixels and
// std::runtime_error when the encoder fails (out of memory).
std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels);

}  // namespace starsim::formats
