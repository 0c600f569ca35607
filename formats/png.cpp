// PNG through stb_image_write and stb_image: plain C with their own deflate
// and inflate, compiled from the same source into every build. The headless
// runner, the desktop program and the browser page therefore write the same
// picture as the same bytes; no zlib build has to exist for the browser.
#include "formats/png.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "formats/error.h"

namespace starsim::formats {
namespace {

// The decoder asks for memory in a few blocks; a hostile file whose data
// inflates far beyond what its header promises (a compressed bomb) is
// stopped at the first block above what the promised picture can need.
thread_local constinit std::size_t g_allocationLimit = std::numeric_limits<std::size_t>::max();

void* LimitedMalloc(std::size_t size) { return size <= g_allocationLimit ? std::malloc(size) : nullptr; }
void* LimitedRealloc(void* block, std::size_t size) {
  return size <= g_allocationLimit ? std::realloc(block, size) : nullptr;
}

}  // namespace
}  // namespace starsim::formats

// stb's own code casts what these macros give back; the warnings about its
// casts land on the macros here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#define STBI_MALLOC(size) starsim::formats::LimitedMalloc(size)
#define STBI_REALLOC(block, size) starsim::formats::LimitedRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace starsim::formats {

namespace {

void Append(void* context, void* data, int size) {
  if (size > 0)
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The largest byte count the decoder may ask for at once for a picture of
// width x height: the inflated rows at the widest pixel format PNG has
// (16-bit RGBA and a filter byte a row), or the file's own data.
std::size_t DecodeAllowance(int width, int height, std::size_t fileBytes) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t rows = h * (1 + 8 * w);
  return (rows > fileBytes ? rows : fileBytes) + 4096;
}

struct AllowanceScope {
  explicit AllowanceScope(std::size_t limit) { g_allocationLimit = limit; }
  ~AllowanceScope() { g_allocationLimit = std::numeric_limits<std::size_t>::max(); }
  AllowanceScope(const AllowanceScope&) = delete;
  AllowanceScope& operator=(const AllowanceScope&) = delete;
};

std::string FailureReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown error";
}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<platform::Color>& pixels) {
  if (width < 1 || height < 1 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      static_cast<std::size_t>(width) > static_cast<std::size_t>(std::numeric_limits<int>::max() / 3)) {
    throw std::invalid_argument("cannot encode the display picture: its size does not match its pixels");
  }
  std::vector<unsigned char> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const platform::Color c : pixels) {
    rgb.push_back(static_cast<unsigned char>((c >> 16) & 0xFFu));
    rgb.push_back(static_cast<unsigned char>((c >> 8) & 0xFFu));
    rgb.push_back(static_cast<unsigned char>(c & 0xFFu));
  }
  std::string bytes;
  if (stbi_write_png_to_func(Append, &bytes, width, height, 3, rgb.data(), width * 3) == 0) {
    throw Error("cannot encode the display picture: out of memory");
  }
  return bytes;
}

std::vector<platform::Color> DecodePng(std::string_view bytes, int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("cannot decode a picture of no pixels");
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw Error("not a PNG picture: too large");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  // The header alone first: a picture of any other size is refused before
  // anything is allocated for it, so a small file cannot claim a huge one.
  int fileWidth = 0;
  int fileHeight = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, size, &fileWidth, &fileHeight, &channels) == 0) {
    throw Error("not a PNG picture: " + FailureReason());
  }
  if (fileWidth != width || fileHeight != height) {
    throw Error("the PNG picture is " + std::to_string(fileWidth) + " x " + std::to_string(fileHeight) +
                " pixels, not " + std::to_string(width) + " x " + std::to_string(height));
  }
  const AllowanceScope allowance(DecodeAllowance(width, height, bytes.size()));
  int decodedWidth = 0;
  int decodedHeight = 0;
  stbi_uc* rgb = stbi_load_from_memory(data, size, &decodedWidth, &decodedHeight, &channels, 3);
  if (rgb == nullptr) throw Error("damaged PNG picture: " + FailureReason());
  std::vector<platform::Color> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    pixels[k] = (platform::Color{rgb[3 * k]} << 16) | (platform::Color{rgb[3 * k + 1]} << 8) | rgb[3 * k + 2];
  }
  stbi_image_free(rgb);
  return pixels;
}

}  // namespace starsim::formats
