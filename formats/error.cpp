/*
 * Makes message text showable by keeping each well-formed UTF-8 sequence and writing every other
 * byte as a backslash-x escape with two upper-case hex digits. It also names files for messages,
 * with "-" meaning standard input or output.
 */
#include "formats/error.h"

#include <cstddef>
#include <cstdint>

namespace starsim::formats {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// (Unicode's table of well-formed byte sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
std::size_t SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  // The bound check makes a sequence cut short by the end of the bytes give 0.
  const auto continuation = [&](std::size_t k, std::uint8_t low, std::uint8_t high) {
    return k < bytes.size() && byte(k) >= low && byte(k) <= high;
  };
  // The caller must pass at least one byte, since the lead is read unchecked.
  const std::uint8_t lead = byte(0);
  if (lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 the floor rules out overlong forms, and after ED the ceiling rules out surrogates.
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 and F4 bound four-byte forms to U+10000 through U+10FFFF.
    const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string FileInMessage(const std::string& path, FileUse use) {
  if (path == "-") return use == FileUse::Read ? "standard input" : "standard output";
  return "'" + path + "'";
}

std::string ShowableText(std::string_view bytes) {
  std::string text;
  std::size_t k = 0;
  while (k < bytes.size()) {
    const std::size_t length = SequenceLength(bytes.substr(k));
    if (length > 0) {
      text.append(bytes.substr(k, length));
      k += length;
    } else {
      constexpr const char* kHex = "0123456789ABCDEF";
      const auto value = static_cast<std::uint8_t>(bytes[k]);
      text += "\\x";
      text += kHex[value >> 4];
      text += kHex[value & 0x0F];
      // A bad sequence advances one byte only, so E2 followed by 41 shows as "\xE2A".
      ++k;
    }
  }
  return text;
}

}  // namespace starsim::formats
