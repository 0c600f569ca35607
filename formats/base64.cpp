/*
 * Encodes bytes as padded base64 and decodes only that exact form, throwing formats::Error that
 * names the value when text is refused. The encoder packs each three bytes into a 24-bit group and
 * writes four six-bit characters. The decoder gathers six bits per character and writes a byte
 * whenever eight are held.
 */
#include "formats/base64.h"

#include <array>
#include <cstddef>

#include "formats/error.h"

namespace starsim::formats {
namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 2]));
    for (const int shift : {18, 12, 6, 0}) out.push_back(kBase64[(n >> shift) & 63u]);
  }
  const std::size_t rest = bytes.size() - k;
  // One leftover byte gives two characters and "==", while two give three characters and "=".
  if (rest > 0) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << 16;
    if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8;
    out.push_back(kBase64[(n >> 18) & 63u]);
    out.push_back(kBase64[(n >> 12) & 63u]);
    out.push_back(rest == 2 ? kBase64[(n >> 6) & 63u] : '=');
    out.push_back('=');
  }
  return out;
}

std::string DecodeBase64(std::string_view text, const std::string& name) {
  if (text.size() % 4 != 0) throw Error(name + " is not base64: its length is not a multiple of 4");
  std::array<int, 256> value{};
  value.fill(-1);
  for (std::size_t k = 0; k < kBase64.size(); ++k) value[static_cast<unsigned char>(kBase64[k])] = static_cast<int>(k);
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  int bits = 0;
  for (std::size_t k = 0; k + padding < text.size(); ++k) {
    const int v = value[static_cast<unsigned char>(text[k])];
    if (v < 0) throw Error(name + " is not base64: character " + std::to_string(k) + " is not of its alphabet");
    group = (group << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFFu));
      // Only the bits not yet written stay, so the group holds fewer than 8 bits after each byte.
      group &= (1u << bits) - 1u;
    }
  }
  // For "QQ==", 12 bits arrive, one byte is written and the last 4 bits must be zero.
  if (group != 0) throw Error(name + " is not base64: its last character has bits set that carry nothing");
  return out;
}

}  // namespace starsim::formats
