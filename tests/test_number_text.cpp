// The number texts of a standard library without floating-point charconv
// (platform/number_text) against std::to_chars and std::from_chars, value
// for value: the browser build writes and reads numbers through them.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/number_text.h"

namespace {

std::string StdShortest(double value) {
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string StdGeneral15(double value) {
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
  return std::string(buffer.data(), result.ptr);
}

// The values where layouts and rounding turn: zeros, limits, subnormals,
// powers of two and ten (where the gap below a value is half the gap above),
// integers around 2^53 and where the fixed form stops being the shorter.
std::vector<double> EdgeValues() {
  // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the literal rounds to 2^53;
  // 5e-324 is the same double as denorm_min.
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::epsilon(),
                                0.1,
                                0.3,
                                2.0760949989985726,
                                1e22,
                                1e23,
                                123456789012345683968.0,
                                9007199254740993.0,
                                5e-324,
                                1.5,
                                1e5,
                                123456.0};
  for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
  // Whatever pow returns is a valid double to test, so its rounding does not matter; at the low
  // end the results fall into the subnormals or to zero.
  for (int e = -324; e <= 308; ++e) values.push_back(std::pow(10.0, e));
  for (int e = 0; e <= 25; ++e) {
    const double p = std::pow(10.0, e);
    // Short mantissas times powers up to 1e25 cross the magnitudes where the shortest text changes
    // between fixed and exponent form.
    for (const double f : {1.0, 1.5, 1.2345, 9.99, 4.35, 7.0}) values.push_back(f * p);
  }
  // Above 2^53 doubles are spaced 2 apart, so each of these 201 even steps is exact and the
  // integers there print with their full digits.
  for (long long k = -100; k <= 100; ++k) values.push_back(9007199254740992.0 + static_cast<double>(k) * 2.0);
  return values;
}

// Random doubles: every bit pattern alike (so every exponent), and short
// decimals as a program's fields and results hold them.
std::vector<double> RandomValues() {
  // Fixed seeds make the same values on every run, so a failure can be reproduced.
  std::mt19937_64 bits(12345);
  std::vector<double> values;
  for (int k = 0; k < 200000; ++k) {
    const double v = std::bit_cast<double>(bits());
    // NaNs from random bits are left out; the edge list already holds the two quiet NaNs.
    if (!std::isnan(v)) values.push_back(v);
  }
  std::mt19937 decimals(777);
  std::uniform_int_distribution<int> digits(0, 999999);
  std::uniform_int_distribution<int> scale(-30, 30);
  // Up to six digits scaled by 10^-30..10^30; the product is rounded once or twice, so the values
  // lie at or next to short decimals.
  for (int k = 0; k < 100000; ++k) values.push_back(digits(decimals) * std::pow(10.0, scale(decimals)));
  return values;
}

TEST(NumberText, ShortestAndGeneralFormsEqualToChars) {
  std::vector<double> values = EdgeValues();
  const std::vector<double> random = RandomValues();
  values.insert(values.end(), random.begin(), random.end());
  // All mismatches are counted, but only the first ten of each form are reported.
  int shortestWrong = 0;
  int generalWrong = 0;
  for (const double v : values) {
    const std::string shortest = platform::number_text::Shortest(v);
    // The counter only grows on a mismatch, because && stops at an equal text.
    if (shortest != StdShortest(v) && ++shortestWrong <= 10) {
      ADD_FAILURE() << "shortest of " << StdShortest(v) << ": " << shortest;
    }
    const std::string general = platform::number_text::General15(v);
    if (general != StdGeneral15(v) && ++generalWrong <= 10) {
      ADD_FAILURE() << "15 digits of " << StdShortest(v) << ": " << general << " instead of " << StdGeneral15(v);
    }
  }
  EXPECT_EQ(shortestWrong, 0);
  EXPECT_EQ(generalWrong, 0);
}

TEST(NumberText, ParseDecimalEqualsFromChars) {
  std::vector<std::string> texts = {"0",
                                    "0.0",
                                    "1",
                                    "0.5",
                                    "1e308",
                                    "1.7976931348623157e308",
                                    "1.8e308",
                                    "1e309",
                                    "1e-310",
                                    "2e-324",
                                    "3e-324",
                                    "2.4703282292062328e-324",
                                    "1e-400",
                                    "0e999999",
                                    "123456789012345678901234567890",
                                    "000.000001e+2",
                                    "9007199254740993",
                                    "2.5e-5"};
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 25);
  std::uniform_int_distribution<int> exponent(-340, 320);
  // Random texts of 1 to 25 digits: a point in every third, an exponent in every second, so with k
  // % 6 == 0 both.
  for (int k = 0; k < 50000; ++k) {
    std::string t;
    const int n = length(gen);
    for (int d = 0; d < n; ++d) t.push_back(static_cast<char>('0' + digit(gen)));
    // The point goes in the middle; a single digit gives a text with a leading point, such as
    // ".7".
    if (k % 3 == 0) t.insert(t.size() / 2, 1, '.');
    if (k % 2 == 0) {
      t.push_back('e');
      t.append(std::to_string(exponent(gen)));
    }
    texts.push_back(t);
  }
  // The shortest std text of each positive finite edge value must read back to that value.
  for (const double v : EdgeValues()) {
    if (std::isfinite(v) && v > 0) texts.push_back(StdShortest(v));
  }
  int wrong = 0;
  for (const std::string& t : texts) {
    // from_chars leaves `expected` unchanged on out-of-range input, so both values start at -1 and
    // ParseDecimal must also leave `actual` unchanged when it returns false, or the bit comparison
    // fails.
    double expected = -1;
    const auto result = std::from_chars(t.data(), t.data() + t.size(), expected, std::chars_format::general);
    // Only overflow and underflow are treated as a failed read; every text here is a well-formed
    // number.
    const bool inRange = result.ec != std::errc::result_out_of_range;
    double actual = -1;
    const bool read = platform::number_text::ParseDecimal(t, actual);
    // Comparing bits distinguishes -0 from 0 and any difference in the last place.
    if ((read != inRange || std::bit_cast<std::uint64_t>(actual) != std::bit_cast<std::uint64_t>(expected)) &&
        ++wrong <= 10) {
      ADD_FAILURE() << t << ": " << actual << (read ? "" : " (out of range)") << " instead of " << expected
                    << (inRange ? "" : " (out of range)");
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
