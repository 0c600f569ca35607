/*
 * Keeps a 624-word block and a position in it. Seed fills the block from one number and sets the
 * position past the end. Each draw takes the word at the position, tempers it and advances, and
 * Twist rebuilds the whole block when the position reaches the end. Text writes the block and
 * position as decimal numbers, and FromText reads them back only when the form is exact.
 */
#include "platform/mersenne_twister.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace platform {

namespace {

constexpr std::size_t kShift = 397;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7FFFFFFFu;

// The top bit of `high` joins the low 31 bits of `low`; that value, shifted right and xored with
// kMatrix when odd, is xored with `far`.
std::uint32_t Mix(std::uint32_t high, std::uint32_t low, std::uint32_t far) {
  const std::uint32_t y = (high & kUpper) | (low & kLower);
  return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
}

}  // namespace

void MersenneTwister::Seed(std::uint32_t seed) {
  words_[0] = seed;
  for (std::size_t i = 1; i < kWords; ++i) {
    words_[i] = 1812433253u * (words_[i - 1] ^ (words_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  }
  // Because the position is past the end, the first draw after seeding runs Twist.
  position_ = kWords;
}

// The whole block at once, in place, as libstdc++ does: the position then
// counts the words of the new block already used.
void MersenneTwister::Twist() {
  std::size_t k = 0;
  for (; k < kWords - kShift; ++k) words_[k] = Mix(words_[k], words_[k + 1], words_[k + kShift]);
  // Here k + kShift wraps to the front, so it reads words this pass has already rewritten; at k =
  // 227 that is the new words_[0].
  for (; k < kWords - 1; ++k) words_[k] = Mix(words_[k], words_[k + 1], words_[k + kShift - kWords]);
  words_[kWords - 1] = Mix(words_[kWords - 1], words_[0], words_[kShift - 1]);
  position_ = 0;
}

std::uint32_t MersenneTwister::operator()() {
  if (position_ >= kWords) Twist();
  std::uint32_t z = words_[position_++];
  z ^= z >> 11;
  z ^= (z << 7) & 0x9D2C5680u;
  z ^= (z << 15) & 0xEFC60000u;
  z ^= z >> 18;
  return z;
}

std::string MersenneTwister::Text() const {
  std::string text;
  text.reserve(kWords * 11 + 4);
  std::array<char, 16> buffer{};
  for (const std::uint32_t word : words_) {
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), word);
    text.append(buffer.data(), result.ptr);
    text.push_back(' ');
  }
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), position_);
  text.append(buffer.data(), result.ptr);
  return text;
}

std::optional<MersenneTwister> MersenneTwister::FromText(std::string_view text) {
  MersenneTwister generator;
  std::size_t count = 0;
  std::size_t pos = 0;
  // Using `<=` turns a trailing space into one more empty word, which is then rejected.
  while (pos <= text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    // Ten digits hold any 32-bit word, and 2^32 - 1 has exactly ten.
    if (word.empty() || word.size() > 10 || count > kWords) return std::nullopt;
    unsigned long long value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size() || value > 0xFFFFFFFFull) {
      return std::nullopt;
    }
    if (count < kWords) {
      generator.words_[count] = static_cast<std::uint32_t>(value);
    } else {
      // Position kWords is allowed: the next draw then twists.
      if (value > kWords) return std::nullopt;
      generator.position_ = static_cast<std::size_t>(value);
    }
    ++count;
    pos = end + 1;
  }
  if (count != kWords + 1) return std::nullopt;
  return generator;
}

bool MersenneTwister::Degenerate() const {
  return (words_[0] & 0x80000000u) == 0 &&
         std::all_of(words_.begin() + 1, words_.end(), [](std::uint32_t w) { return w == 0; });
}

}  // namespace platform
