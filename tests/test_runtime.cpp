/*
 * Tests the platform runtime's number reading and printing, rounding, remainder, palette, random
 * generator and clock against fixed values, and tests the generator against std::mt19937 itself.
 * Reading takes only a leading decimal prefix and saturates out-of-range magnitudes at the largest
 * double. Neither reading nor printing follows the process locale. The generator's state text must
 * round-trip, match libstdc++'s text form, and be refused when no engine could have written it.
 * Some tests change process-wide state (locale, seed) and set it back with setlocale or the reset
 * and seed calls.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mersenne_twister.h"
#include "platform/runtime.h"

namespace {

// Out-of-range magnitudes read as this, not as infinity: "1e999" and a 10000-digit string give
// kMax, and "-1e999" gives -kMax.
constexpr double kMax = std::numeric_limits<double>::max();

struct TextCase {
  const char* text;
  double value;
};

TEST(TextToNumber, ReadsTheLeadingDecimalNumber) {
  // Only a leading decimal prefix counts: "12abc" reads 12, "1,5" reads 1 because the comma ends
  // it, and "1e" or "1e+" reads 1 since an exponent without digits is dropped. Hex, inf, nan and
  // non-ASCII text read 0. 1e-400 underflows to 0, while the subnormal 1e-320 is kept.
  const TextCase cases[] = {
      {"", 0},
      {"   ", 0},
      {"10", 10},
      {"  12", 12},
      {"\t5", 5},
      {" 1", 1},
      {"+3", 3},
      {"-4", -4},
      {"7.5", 7.5},
      {".5", 0.5},
      {"5.", 5},
      {"2.5E-1", 0.25},
      {"1e3", 1000},
      {"1e", 1},
      {"1e+", 1},
      {"12abc", 12},
      {"1,5", 1},
      {"1 2", 1},
      {"abc", 0},
      {"-", 0},
      {".", 0},
      {"0x10", 0},
      {"inf", 0},
      {"nan", 0},
      {"-inf", 0},
      {"\xd9\xa3", 0},
      {"1e308", 1e308},
      {"-1e308", -1e308},
      {"1e999", kMax},
      {"-1e999", -kMax},
      {"99999999999999999999e999999999999", kMax},
      {"1e-400", 0},
      {"0.0000001e-400", 0},
      {"1e-320", 1e-320},
      {"000123.25", 123.25},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(platform::TextToNumber(c.text), c.value) << '"' << c.text << '"';
  }
  // Checked apart because EXPECT_EQ cannot see the sign bit: -0 == 0.
  EXPECT_TRUE(std::signbit(platform::TextToNumber("-0")));
  EXPECT_EQ(platform::TextToNumber(std::string(10000, '7')), kMax);
}

struct FormatCase {
  double value;
  const char* plain;
  const char* sign;
};

TEST(NumberToText, PlainAndSignedForms) {
  // The signed form puts a space where a minus would go, even for -0. Both forms keep at most 15
  // significant digits, so 1/3 prints as 0.333333333333333, and 123456789012345678 switches to
  // exponent form.
  const FormatCase cases[] = {
      {1, "1", " 1"},
      {-4, "-4", "-4"},
      {7.5, "7.5", " 7.5"},
      {0.25, "0.25", " 0.25"},
      {0, "0", " 0"},
      {-0.0, "0", " 0"},
      {1000, "1000", " 1000"},
      {1.0 / 3.0, "0.333333333333333", " 0.333333333333333"},
      {147.75, "147.75", " 147.75"},
      {1e308, "1e+308", " 1e+308"},
      {123456789012345678.0, "1.23456789012346e+17", " 1.23456789012346e+17"},
      {1.999, "1.999", " 1.999"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(platform::NumberToText(c.value), c.plain) << c.value;
    EXPECT_EQ(platform::NumberToSignedText(c.value), c.sign) << c.value;
  }
}

TEST(NumberToText, SignedFormReadsBack) {
  // Only values whose 15-digit text is exact are listed; 1/3 would not read back equal.
  for (const double v : {0.0, 1.0, -4.0, 7.5, 1500.0, 1e-300, -32768.0, 1e308}) {
    EXPECT_EQ(platform::TextToNumber(platform::NumberToSignedText(v)), v) << v;
  }
}

TEST(NumberToText, ExactFormReadsBackBitForBit) {
  const std::pair<double, const char*> cases[] = {{0.1, "0.1"},       {2.0760949989985726, "2.0760949989985726"},
                                                  {-0.0, "-0"},       {1e300, "1e+300"},
                                                  {5e-324, "5e-324"}, {147.75, "147.75"}};
  // memcmp rather than == so that -0.0 and 0.0 count as different.
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(platform::NumberToExactText(value), text);
    double back = 0;
    const std::string_view view = text;
    std::from_chars(view.data(), view.data() + view.size(), back);
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(Runtime, IndependentOfTheProcessLocale) {
  // A locale with a decimal comma must not change how numbers read or print.
  const char* const locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : locales) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  // A fatal assert, so without such a locale none of the checks below run.
  ASSERT_NE(chosen, nullptr) << "no locale with a decimal comma is installed (scripts/setup.sh generates one)";
  EXPECT_EQ(platform::TextToNumber("0.25"), 0.25);
  EXPECT_EQ(platform::TextToNumber("1,5"), 1);
  EXPECT_EQ(platform::NumberToText(7.5), "7.5");
  EXPECT_EQ(platform::NumberToSignedText(0.25), " 0.25");
  EXPECT_EQ(platform::NumberToExactText(0.25), "0.25");
  // Puts the C locale back so the tests after this one read and print as usual.
  std::setlocale(LC_ALL, "C");
}

struct RoundCase {
  double value;
  int int16;
  long long int32;
};

TEST(Rounding, HalvesToEvenAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Ties go to the even integer (2.5 gives 2, -3.5 gives -4). The 16-bit result saturates at
  // [-32768, 32767] and the 32-bit one at the int32 range, so 32767.6 gives 32767 and 32768
  // respectively. NaN gives 0 and infinities give the ends.
  const RoundCase cases[] = {
      {0.3, 0, 0},
      {0.5, 0, 0},
      {1.5, 2, 2},
      {2.5, 2, 2},
      {3.5, 4, 4},
      {-2.5, -2, -2},
      {-3.5, -4, -4},
      {32767.4, 32767, 32767},
      {32767.6, 32767, 32768},
      {-32768.5, -32768, -32768},
      {40000, 32767, 40000},
      {-1e308, -32768, -2147483648LL},
      {1e308, 32767, 2147483647},
      {2147483647.5, 32767, 2147483647},
      {nan, 0, 0},
      {inf, 32767, 2147483647},
      {-inf, -32768, -2147483648LL},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(platform::RoundToInt16(c.value), c.int16) << c.value;
    EXPECT_EQ(platform::RoundToInt32(c.value), c.int32) << c.value;
  }
}

TEST(Remainder, RoundsOperandsAndKeepsTheDividendsSign) {
  // Operands are rounded first: 16.6 becomes 17 and 17 mod 16 is 1, while 16.4 becomes 16 and
  // gives 0. A zero divisor gives 0, and so does -2147483648 mod -1.
  EXPECT_EQ(platform::Remainder(17, 15), 2);
  EXPECT_EQ(platform::Remainder(-17, 15), -2);
  EXPECT_EQ(platform::Remainder(16.4, 16), 0);
  EXPECT_EQ(platform::Remainder(16.6, 16), 1);
  EXPECT_EQ(platform::Remainder(5, 0), 0);
  EXPECT_EQ(platform::Remainder(-2147483648.0, -1), 0);
  EXPECT_EQ(platform::Floor(-0.5), -1);
}

TEST(Palette, SixteenColoursWrapping) {
  // The index wraps modulo 16: 16 gives colour 0 and -1 gives colour 15.
  EXPECT_EQ(platform::PaletteColor(0), 0x000000u);
  EXPECT_EQ(platform::PaletteColor(7), 0xC0C0C0u);
  EXPECT_EQ(platform::PaletteColor(9), 0x0000FFu);
  EXPECT_EQ(platform::PaletteColor(12), 0xFF0000u);
  EXPECT_EQ(platform::PaletteColor(15), 0xFFFFFFu);
  EXPECT_EQ(platform::PaletteColor(16), 0x000000u);
  EXPECT_EQ(platform::PaletteColor(-1), 0xFFFFFFu);
}

TEST(Random, FixedHistoryFromTheDefaultSeed) {
  platform::ResetRandomForTesting();
  std::mt19937 reference;  // the same engine, seed 5489
  // Each float is the top 24 bits of a 32-bit output divided by 2^24, so it is exact in a float
  // and lies in [0, 1).
  for (int n = 0; n < 10000; ++n) {
    const auto x = static_cast<std::uint32_t>(reference());
    const float u = platform::UniformRandom();
    ASSERT_EQ(u, static_cast<float>(static_cast<double>(x >> 8) / 16777216.0)) << n;
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
  platform::ResetRandomForTesting();
  // The first output of the default-seeded engine is 3499211612.
  EXPECT_EQ(platform::UniformRandom(), static_cast<float>((3499211612u >> 8) / 16777216.0));
}

TEST(Random, SeedsAndWholeStateRoundTrip) {
  for (const std::uint32_t seed : {0u, 1u, 5489u, 4294967295u}) {
    platform::SeedRandom(seed);
    EXPECT_EQ(platform::RandomSeed(), seed);
    std::mt19937 reference(seed);
    for (int n = 0; n < 3; ++n) {
      ASSERT_EQ(platform::UniformRandom(), static_cast<float>(static_cast<double>(reference() >> 8) / 16777216.0));
    }
  }
  // The state mid-sequence, put back later, gives the same numbers again.
  platform::SeedRandom(42);
  for (int n = 0; n < 1000; ++n) platform::UniformRandom();
  // Taken after 1000 draws, at position 376 of the second block; the 700 draws that follow cross
  // the refill at draw 1248, so restoring must also restore the position.
  const std::string state = platform::RandomState();
  std::vector<float> next;
  next.reserve(700);
  for (int n = 0; n < 700; ++n) next.push_back(platform::UniformRandom());
  ASSERT_TRUE(platform::SetRandomState(state));
  for (int n = 0; n < 700; ++n) ASSERT_EQ(platform::UniformRandom(), next[static_cast<std::size_t>(n)]) << n;
  platform::ResetRandomForTesting();
}

// The state text is the one GNU libstdc++ writes for std::mt19937, at every
// point of a block, so that saved runs read the same in every build; and it
// reads back into that engine.
TEST(Random, StateTextIsLibstdcxxsAtEveryPosition) {
#if defined(__GLIBCXX__)
  platform::MersenneTwister ours(2024);
  std::mt19937 reference(2024);
  for (int n = 0; n <= 1500; ++n) {
    // 623, 624, 625 and 1248 sit at the edges where the engine regenerates its 624 words;
    // multiples of 97 sample the rest.
    if (n % 97 == 0 || n == 623 || n == 624 || n == 625 || n == 1248) {
      std::ostringstream text;
      text << reference;
      ASSERT_EQ(ours.Text(), text.str()) << "after " << n << " numbers";
      std::mt19937 back;
      // Reading our text into a standard engine must give an engine equal to the reference.
      std::istringstream(ours.Text()) >> back;
      ASSERT_TRUE(back == reference) << n;
    }
    ASSERT_EQ(ours(), reference()) << n;
  }
#else
  GTEST_SKIP() << "the reference text form is libstdc++'s";
#endif
}

TEST(Random, StateTextThatCouldNotHaveBeenWrittenIsRefused) {
  platform::SeedRandom(7);
  const std::string good = platform::RandomState();
  const std::string lastWord = good.substr(good.rfind(' ') + 1);
  std::string zeros;
  for (int n = 0; n < 624; ++n) zeros += "0 ";
  // Each bad text must be refused and must leave the state as it was, which the check of
  // RandomState against good confirms. An all-zero state is refused because it would yield zeros
  // for ever.
  const std::string cases[] = {
      "",
      "1 2 3",
      good + " 1",                                  // a word too many
      good.substr(0, good.rfind(' ')),              // a word short
      good.substr(0, good.rfind(' ') + 1) + "625",  // position beyond the state
      good.substr(0, good.rfind(' ') + 1) + "-1",
      std::string("4294967296").append(good, good.find(' ')),  // a word beyond 32 bits
      std::string("x").append(good, good.find(' ')),
      good + " ",
      zeros + "624",  // yields zeros for ever
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(platform::SetRandomState(text)) << text.substr(0, 40);
    EXPECT_EQ(platform::RandomState(), good);
  }
  EXPECT_FALSE(lastWord.empty());
  platform::ResetRandomForTesting();
}

TEST(Clock, SecondsSinceMidnight) {
  // Seconds since midnight lie below 86401, a bound just over one day.
  const float now = platform::ClockSeconds();
  EXPECT_GE(now, 0.0f);
  EXPECT_LT(now, 86401.0f);
}

}  // namespace
