// Fuzzes the reading of field texts as numbers (and the writing back).
//
// Rules checked on every input:
//   - the value is finite: overflow reads as the largest double of its sign;
//   - its sign is the sign typed (a '-' after leading blanks), zero included;
//   - leading blanks and trailing characters that cannot extend the number
//     do not change it;
//   - for texts the C library reads the same way (no hex, "inf" or "nan",
//     no other leading white space), strtod in the C locale agrees bit for
//     bit, with its infinity taken as the largest double;
//   - the written form reads back exactly whenever the value needs at most
//     15 significant digits, and always to within the 15 digits written;
//   - rounding to 16 and 32 bits saturates and stays within half a unit.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace {

[[noreturn]] void Fail(const char* rule, std::string_view text, double value) {
  std::fprintf(stderr, "broken rule: %s\n  text (%zu bytes): \"%.200s\"\n  value: %.17g\n", rule, text.size(),
               std::string(text).c_str(), value);
  std::abort();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Significant digits of the shortest text that reads back as `v`.
int ShortestDigits(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  int digits = 0;
  for (const char* p = buffer; p != result.ptr && *p != 'e'; ++p) digits += (*p >= '0' && *p <= '9') ? 1 : 0;
  return digits;
}

// strtod reads what TextToNumber reads unless the text holds hex digits
// markers, infinity or NaN words, or starts with white space other than
// blanks and tabs (which strtod would skip).
bool StrtodReadsTheSame(const std::string& text) {
  if (text.find_first_of("xXiInNpP") != std::string::npos) return false;
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos || std::strchr("\n\v\f\r", text[first]) == nullptr || text[first] == '\0';
}

template <typename Int>
void CheckRounding(Int rounded, double v, std::string_view text, const char* rule) {
  const double lo = static_cast<double>(std::numeric_limits<Int>::min());
  const double hi = static_cast<double>(std::numeric_limits<Int>::max());
  const double expected = v <= lo ? lo : v >= hi ? hi : std::nearbyint(v);
  if (static_cast<double>(rounded) != expected) Fail(rule, text, v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double v = platform::TextToNumber(text);

  if (!std::isfinite(v)) Fail("value not finite", text, v);

  const std::size_t lead = text.find_first_not_of(" \t");
  const bool typedMinus = lead != std::string::npos && text[lead] == '-';
  if (std::signbit(v) && !typedMinus) Fail("negative value without a minus sign", text, v);
  if (v != 0 && std::signbit(v) != typedMinus) Fail("sign differs from the sign typed", text, v);

  if (!SameBits(platform::TextToNumber(" \t " + text), v)) Fail("leading blanks change the value", text, v);
  if (!SameBits(platform::TextToNumber(text + "x1"), v)) Fail("trailing characters change the value", text, v);

  if (StrtodReadsTheSame(text)) {
    double c = std::strtod(text.c_str(), nullptr);
    if (std::isinf(c)) c = std::copysign(std::numeric_limits<double>::max(), c);
    if (!SameBits(c, v)) Fail("strtod reads a different value", text, v);
  }

  const std::string written = platform::NumberToText(v);
  if (written.find_first_not_of("0123456789.e+-") != std::string::npos) Fail("written with other characters", text, v);
  const double back = platform::TextToNumber(written);
  if (ShortestDigits(v) <= 15 && back != v) Fail("written form does not read back exactly", text, v);
  if (!(std::fabs(back - v) <= 1e-14 * std::fabs(v) + std::numeric_limits<double>::denorm_min())) {
    Fail("written form reads back too far off", text, v);
  }
  const std::string signedText = platform::NumberToSignedText(v);
  if (signedText != (v < 0 ? written : " " + written)) Fail("signed form is not the plain form with its sign", text, v);

  CheckRounding(platform::RoundToInt16(v), v, text, "RoundToInt16");
  CheckRounding(platform::RoundToInt32(v), v, text, "RoundToInt32");
  return 0;
}
