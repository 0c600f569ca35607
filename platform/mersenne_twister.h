// The 32-bit Mersenne Twister of std::mt19937 with a state text that is the
// same in every build: the 624 words of the current block and the position
// in it, separated by spaces, as GNU libstdc++ writes std::mt19937. The
// numbers drawn are std::mt19937's (the standard fixes them); the text form
// is not fixed by the standard (LLVM's libc++, the browser build's, writes
// another one), and saved runs must read the same everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class MersenneTwister {
 public:
  static constexpr std::size_t kWords = 624;

  explicit MersenneTwister(std::uint32_t seed = 5489u) { Seed(seed); }
  void Seed(std::uint32_t seed);
  std::uint32_t operator()();

  // "w0 w1 ... w623 p", decimal.
  std::string Text() const;
  // The generator a text stands for: exactly 625 decimal numbers separated
  // by single spaces, each word below 2^32 and the position at most 624;
  // nothing otherwise.
  static std::optional<MersenneTwister> FromText(std::string_view text);
  // Whether the words it goes on from are all zero (but for the low bits of
  // the first, which take no part): it then yields zeros for ever.
  bool Degenerate() const;

 private:
  void Twist();

  std::array<std::uint32_t, kWords> words_{};
  std::size_t position_ = kWords;
};

}  // namespace platform
