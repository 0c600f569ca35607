// Reading a PNG back, for the tests of the runner's pictures.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "platform/runtime.h"

namespace starsim::testing {

struct Picture {
  int width = 0, height = 0;
  png_uint_32 format = 0;
  std::vector<platform::Color> pixels;
};

// Reads a PNG back as 0x00RRGGBB pixels, whatever its format.
inline Picture ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << "not a PNG: " << path << ": " << image.message;
    return {};
  }
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.format = image.format;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "unreadable PNG: " << path << ": " << image.message;
    return {};
  }
  for (std::size_t k = 0; k + 2 < rgb.size(); k += 3) {
    picture.pixels.push_back((platform::Color{rgb[k]} << 16) | (platform::Color{rgb[k + 1]} << 8) | rgb[k + 2]);
  }
  return picture;
}

}  // namespace starsim::testing
