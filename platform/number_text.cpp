#include "platform/number_text.h"

#include <cmath>
#include <cstdlib>

// {fmt}'s shortest form comes from Dragonbox: the same digits as the Ryu
// behind std::to_chars (the fewest that read back, the closest of those,
// ties to even). Only the layout differs, and is redone here.
#define FMT_HEADER_ONLY
#include <fmt/format.h>

namespace platform::number_text {

namespace {

struct Decimal {
  std::string digits;  // no leading or trailing zeros, at least one digit
  int exponent = 0;    // the value is d.ddd x 10^exponent
};

// The digits and exponent of {fmt}'s shortest form, whichever layout it chose.
Decimal ShortestDecimal(double magnitude) {
  const std::string text = fmt::format("{}", magnitude);
  Decimal d;
  int pointAt = -1;  // digits before the point, counted over all digits seen
  int seen = 0;
  int leadingZeros = 0;
  std::size_t pos = 0;
  for (; pos < text.size() && text[pos] != 'e'; ++pos) {
    const char c = text[pos];
    if (c == '.') {
      pointAt = seen;
      continue;
    }
    ++seen;
    if (c == '0' && d.digits.empty()) {
      ++leadingZeros;
    } else {
      d.digits.push_back(c);
    }
  }
  if (pointAt < 0) pointAt = seen;
  int exponent = 0;
  if (pos < text.size()) exponent = std::atoi(text.c_str() + pos + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // The first significant digit stands at index leadingZeros of all digits.
  d.exponent = exponent + pointAt - leadingZeros - 1;
  return d;
}

std::string Scientific(const Decimal& d) {
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) {
    text.push_back('.');
    text.append(d.digits, 1);
  }
  const int e = d.exponent < 0 ? -d.exponent : d.exponent;
  text += d.exponent < 0 ? "e-" : "e+";
  if (e < 10) text += '0';
  text += std::to_string(e);
  return text;
}

}  // namespace

std::string Shortest(double value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return sign + "nan";
  if (std::isinf(value)) return sign + "inf";
  if (value == 0) return sign + "0";
  const double magnitude = std::fabs(value);
  const Decimal d = ShortestDecimal(magnitude);
  const int n = static_cast<int>(d.digits.size());
  const int x = d.exponent;
  const std::string scientific = Scientific(d);
  // The fixed form's length; ties go to the fixed form.
  const int fixedLength = x >= n - 1 ? x + 1 : x >= 0 ? n + 1 : n + 1 - x;
  if (fixedLength > static_cast<int>(scientific.size())) return sign + scientific;
  if (x >= n - 1) {
    // An integer: written exactly, every digit of the double's own value
    // (which past 2^53 need not end in the shortest form's zeros).
    return sign + fmt::format("{:.0f}", magnitude);
  }
  if (x >= 0) {
    const std::size_t whole = static_cast<std::size_t>(x) + 1;
    return sign + d.digits.substr(0, whole) + "." + d.digits.substr(whole);
  }
  return sign + "0." + std::string(static_cast<std::size_t>(-x) - 1, '0') + d.digits;
}

std::string General15(double value) {
  // The general format with a precision is defined as %g's; {fmt}'s is
  // exact, and unlike the C library's it never takes the process locale's
  // decimal point.
  return fmt::format("{:.15g}", value);
}

bool ParseDecimal(std::string_view text, double& value) {
  const std::string copy(text);
  // strtod reads the locale's decimal point: the browser build, the one
  // that takes this route, never leaves the C locale.
  const double parsed = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(parsed)) return false;
  if (parsed == 0 && copy.find_first_of("123456789") < copy.find_first_of("eE")) return false;
  value = parsed;
  return true;
}

}  // namespace platform::number_text
