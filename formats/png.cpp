#include "formats/png.h"

#include <png.h>

#include <bit>
#include <cstddef>
#include <stdexcept>

#include "formats/error.h"

namespace starsim::formats {

std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels) {
  if (width < 1 || height < 1 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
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
    throw Error("cannot encode the display picture: " + message);
  }
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw Error("cannot encode the display picture: " + message);
  }
  bytes.resize(size);
  return bytes;
}

std::vector<platform::Color> DecodePng(std::string_view bytes, int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("cannot decode a picture of no pixels");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified reader keeps libpng's error jumps inside the library;
  // failures come back as a zero result with the reason in image.message.
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw Error("not a PNG picture: " + message);
  }
  if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    png_image_free(&image);
    throw Error("the PNG picture is " + size + " pixels, not " + std::to_string(width) + " x " +
                std::to_string(height));
  }
  // Four bytes a pixel straight into the result: on a little-endian machine
  // B, G, R, A read as one 32-bit word is 0xAARRGGBB.
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  std::vector<platform::Color> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  static_assert(sizeof(platform::Color) == 4);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw Error("damaged PNG picture: " + message);
  }
  for (platform::Color& c : pixels) c &= 0x00FFFFFFu;
  return pixels;
}

}  // namespace starsim::formats
