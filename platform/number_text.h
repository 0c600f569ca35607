// Number <-> text without the standard library's floating-point charconv,
// giving exactly the text std::to_chars writes and the value std::from_chars
// reads. For toolchains whose library lacks them (the browser build's);
// runtime.cpp uses std::to_chars and std::from_chars wherever they exist, and
// the tests compare the two routes value for value.
#pragma once

#include <string>
#include <string_view>

namespace platform::number_text {

// std::to_chars(first, last, value): the shortest text that reads back as
// the identical double, fixed or scientific, whichever is shorter.
std::string Shortest(double value);

// std::to_chars(first, last, value, std::chars_format::general, 15).
std::string General15(double value);

// std::from_chars(first, last, value, std::chars_format::general) for text
// that is exactly a decimal number without sign: digits, an optional
// fraction and an optional exponent ("12", "0.5", "3e-7"). Returns false
// when the value is out of a double's range (too large, or so small that it
// rounds to zero), leaving `value` as it was.
bool ParseDecimal(std::string_view text, double& value);

}  // namespace platform::number_text
