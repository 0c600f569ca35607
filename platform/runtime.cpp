#include "platform/runtime.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/mersenne_twister.h"

#if !defined(__cpp_lib_to_chars)
// A standard library without floating-point to_chars and from_chars (the
// browser build's): the same texts and values by another route.
#include "platform/number_text.h"
#endif

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// The end of the longest prefix of `text` from `pos` on that is an unsigned
// decimal number: digits, an optional fraction, and an exponent only if it
// has digits of its own ("1e" reads as 1). `pos` itself when there is none
// (no digit before the exponent).
std::size_t DecimalNumberEnd(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  std::size_t mantissaDigits = 0;
  while (pos < text.size() && IsDigit(text[pos])) ++pos, ++mantissaDigits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return start;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t e = pos + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && IsDigit(text[e])) {
      while (e < text.size() && IsDigit(text[e])) ++e;
      pos = e;
    }
  }
  return pos;
}

// from_chars reports both overflow and a result that underflows to zero as
// out of range. Tells them apart by the number's decimal magnitude: the
// exponent plus the count of integer digits after leading zeros (or minus
// the zeros after the point).
bool TooLargeForDouble(std::string_view number) {
  long long magnitude = 0;
  bool seenNonZero = false;
  bool seenPoint = false;
  std::size_t k = 0;
  for (; k < number.size() && number[k] != 'e' && number[k] != 'E'; ++k) {
    if (number[k] == '.') {
      seenPoint = true;
    } else if (number[k] != '0' || seenNonZero) {
      seenNonZero = true;
      if (!seenPoint) ++magnitude;
    } else if (seenPoint) {
      --magnitude;  // a leading zero after the point
    }
  }
  long long exponent = 0;
  if (k < number.size()) {
    ++k;
    bool expNegative = false;
    if (number[k] == '+' || number[k] == '-') expNegative = number[k++] == '-';
    for (; k < number.size(); ++k) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[k] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  return seenNonZero && magnitude + exponent > 0;
}

}  // namespace

double TextToNumber(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t end = DecimalNumberEnd(text, pos);
  if (end == pos) return 0.0;
  const std::string_view number = text.substr(pos, end - pos);
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  const bool inRange =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general).ec !=
      std::errc::result_out_of_range;
#else
  const bool inRange = number_text::ParseDecimal(number, value);
#endif
  if (!inRange) {
    value = TooLargeForDouble(number) ? std::numeric_limits<double>::max() : 0.0;
  }
  return negative ? -value : value;
}

std::string NumberToText(double value) {
  if (value == 0.0) return "0";  // also for -0
#if defined(__cpp_lib_to_chars)
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
  return std::string(buffer.data(), result.ptr);
#else
  return number_text::General15(value);
#endif
}

std::string NumberToExactText(double value) {
#if defined(__cpp_lib_to_chars)
  // Without a precision, to_chars writes the shortest round-trip text.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
#else
  return number_text::Shortest(value);
#endif
}

std::string NumberToSignedText(double value) {
  std::string text = NumberToText(value);
  if (text.empty() || text.front() != '-') text.insert(text.begin(), ' ');
  return text;
}

namespace {

template <typename Int>
Int RoundSaturating(double value) {
  if (std::isnan(value)) return 0;
  // nearbyint uses the current rounding mode, which this program never
  // changes from round-to-nearest-even.
  const double rounded = std::nearbyint(value);
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(rounded);
}

}  // namespace

std::int16_t RoundToInt16(double value) { return RoundSaturating<std::int16_t>(value); }
std::int32_t RoundToInt32(double value) { return RoundSaturating<std::int32_t>(value); }

double Floor(double value) { return std::floor(value); }

std::int32_t Remainder(double dividend, double divisor) {
  const std::int32_t a = RoundToInt32(dividend);
  const std::int32_t b = RoundToInt32(divisor);
  if (b == 0 || b == -1) return 0;  // -1 would overflow for the smallest int
  return a % b;
}

Color PaletteColor(int index) {
  static constexpr std::array<Color, 16> kPalette = {
      0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
      0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
  };
  return kPalette[static_cast<std::size_t>(((index % 16) + 16) % 16)];
}

namespace {

// One generator per thread, as the rest of a run's state (engine/state.h).
MersenneTwister& Generator() {
  static thread_local MersenneTwister generator(kDefaultSeed);
  return generator;
}

thread_local constinit std::uint32_t g_seed = kDefaultSeed;

// Tests install their clocks before any run starts; every thread reads them.
ClockFunction g_testClock = nullptr;
MonotonicFunction g_testMonotonic = nullptr;

}  // namespace

float UniformRandom() {
  const std::uint32_t x = Generator()();
  return static_cast<float>(static_cast<double>(x >> 8) * 0x1p-24);
}

void SeedRandom(std::uint32_t seed) {
  Generator().Seed(seed);
  g_seed = seed;
}

std::uint32_t RandomSeed() { return g_seed; }

std::optional<std::uint32_t> SeedFromText(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  unsigned long long value = 0;
  const char* last = text.data() + text.size();
  const auto result = std::from_chars(text.data(), last, value);
  if (result.ec != std::errc() || result.ptr != last || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void ResetRandomForTesting() { SeedRandom(kDefaultSeed); }

std::string RandomState() { return Generator().Text(); }

namespace {

// The generator `text` stands for, or nothing when RandomState could not have
// written it or the generator could not go on from it.
std::optional<MersenneTwister> ReadRandomState(std::string_view text) {
  std::optional<MersenneTwister> candidate = MersenneTwister::FromText(text);
  if (!candidate) return std::nullopt;
  // A state that yields zeros for ever would have placement draw radius 0
  // without end.
  if (candidate->Degenerate()) return std::nullopt;
  return candidate;
}

}  // namespace

bool IsRandomState(std::string_view text) { return ReadRandomState(text).has_value(); }

bool SetRandomState(std::string_view text) {
  std::optional<MersenneTwister> candidate = ReadRandomState(text);
  if (!candidate) return false;
  Generator() = *candidate;
  return true;
}

float ClockSeconds() {
  if (g_testClock != nullptr) return g_testClock();
  // The run reads the clock once per pass; converting to local time costs
  // more than a small pass, so it is done once per second of the clock.
  static thread_local constinit std::time_t cachedSecond = -1;
  static thread_local constinit int cachedSinceMidnight = 0;
  const auto now = std::chrono::system_clock::now();
  const std::time_t second = std::chrono::system_clock::to_time_t(now);
  if (second != cachedSecond) {
    std::tm local{};
    localtime_r(&second, &local);
    cachedSecond = second;
    cachedSinceMidnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }
  const auto sinceEpoch = now.time_since_epoch();
  const double fraction =
      std::chrono::duration<double>(sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch)).count();
  return static_cast<float>(cachedSinceMidnight + fraction);
}

void SetClockForTesting(ClockFunction clock) { g_testClock = clock; }

double MonotonicSeconds() {
  if (g_testMonotonic != nullptr) return g_testMonotonic();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SetMonotonicClockForTesting(MonotonicFunction clock) { g_testMonotonic = clock; }

}  // namespace platform
