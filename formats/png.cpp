#include "formats/png.h"

#include <png.h>

#include <cstddef>
#include <stdexcept>

namespace starsim::formats {

std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels) {
  if (width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("cannot encode the display picture: its size does not match its pixels");
  }
  std::vector<png_byte> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const platform::Color c : pixels) {
    rgb.push_back(static_cast<png_byte>((c >> 16) & 0xFFu));
    rgb.push_back(static_cast<png_byte>((c >> 8) & 0xFFu));
    rgb.push_back(static_cast<png_byte>(c & 0xFFu));
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;

  // The simplified writer keeps libpng's error jumps inside the library. The
  // first call only measures, the second fills the buffer.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot encode the display picture: " + message);
  }
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot encode the display picture: " + message);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace starsim::formats
