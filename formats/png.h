// PNG pictures of the display surface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.h"

namespace starsim::formats {

// An 8-bit RGB PNG of a 0x00RRGGBB, row-major pixel buffer of width x height.
// Throws std::invalid_argument when the sizes do not match the pixels and
// formats::Error when the encoder fails (out of memory).
std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels);

// Decodes a PNG that must be exactly width x height pixels into 0x00RRGGBB
// pixels, row-major. The header is read first: a picture of any other size
// is refused before anything is allocated for it, so a small file cannot
// claim a huge picture. Throws formats::Error saying what is wrong.
std::vector<platform::Color> DecodePng(std::string_view bytes, int width, int height);

}  // namespace starsim::formats
