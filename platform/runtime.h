// Runtime services: numbers <-> text, rounding, palette, random numbers, clock.
//
// Everything here is independent of the process locale: the desktop toolkit
// sets the C locale from the environment, and a German or Arabic locale must
// not change how "0.25" reads or how 0.25 is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A colour as 0x00RRGGBB. kDefaultColor stands for "whatever the field's
// default is"; it can be read from one field and set on another.
using Color = std::uint32_t;
inline constexpr Color kDefaultColor = 0xFF000000u;

// Background of the display surface, the same in the desktop program, the
// in-memory surface and the headless runner's PNG.
inline constexpr Color kDisplayBackground = 0x00F0F0F0u;

// Reads the leading decimal number of `text`: leading spaces and tabs are
// skipped, then an optional sign, digits with an optional fraction and an
// optional exponent. Anything else (empty text, words, hex, "inf", "nan",
// non-ASCII digits) reads as 0; trailing characters are ignored.
// A number too large for a double reads as the largest finite value of its
// sign; one too small reads as the nearest representable value (possibly 0).
double TextToNumber(std::string_view text);

// Plain form: "0.25", "-4", "1000", at most 15 significant digits, exponent
// form for very large or small magnitudes ("1e+308"). Negative zero is
// written as "0".
std::string NumberToText(double value);

// Exact form: the shortest text that reads back as the identical double
// ("0.1", "2.0760949989985726", "-0", "1e+300", "inf", "nan"), for files and
// messages where every bit counts.
std::string NumberToExactText(double value);

// Signed form: the plain form with one leading space for a non-negative
// number (" 1", " 7.5"); negative numbers keep their minus sign ("-4").
std::string NumberToSignedText(double value);

// Rounding to the nearest integer, halves to the even neighbour. Values
// outside the target range saturate at its limits; NaN gives 0.
std::int16_t RoundToInt16(double value);
std::int32_t RoundToInt32(double value);

// Largest integer not above the value (as a double).
double Floor(double value);

// Both operands are rounded to 32-bit integers first; the result has the sign
// of the dividend. A divisor of 0 gives 0.
std::int32_t Remainder(double dividend, double divisor);

// The 16-colour palette, index 0 to 15; other indices wrap modulo 16.
Color PaletteColor(int index);

// One uniform generator per thread (a run's, engine/state.h): std::mt19937,
// seeded once at start-up (with its default seed 5489 unless the program was
// given another) and never reseeded by a run. Each number is (x >> 8) * 2^-24 of the next output
// x, in [0, 1), exact as a 32-bit float.
float UniformRandom();

inline constexpr std::uint32_t kDefaultSeed = 5489;  // std::mt19937's own default

// Seeds the generator as std::mt19937(seed). For program start-up (a --seed
// option) and tests; a run never reseeds.
void SeedRandom(std::uint32_t seed);
// The seed the generator was last seeded with.
std::uint32_t RandomSeed();
// A seed as typed on a command line: the whole text, digits only, 0 to
// 4294967295; anything else gives nothing.
std::optional<std::uint32_t> SeedFromText(std::string_view text);

// The generator's whole state as text (std::mt19937's own stream form: 625
// decimal numbers separated by spaces), and back. SetRandomState accepts only
// text that RandomState could have written and leaves the generator as it
// was otherwise.
std::string RandomState();
bool SetRandomState(std::string_view text);
// Whether SetRandomState would take `text`; changes nothing (for checking a
// saved run before anything of it is put back).
bool IsRandomState(std::string_view text);

// Seconds since local midnight. Tests may install their own clock.
float ClockSeconds();
using ClockFunction = float (*)();
void SetClockForTesting(ClockFunction clock);  // nullptr restores the real one

// Seconds from an arbitrary start, never jumping (unlike the wall clock).
// Tests may install their own.
double MonotonicSeconds();
using MonotonicFunction = double (*)();
void SetMonotonicClockForTesting(MonotonicFunction clock);  // nullptr restores the real one

// Restarts the random generator from the default seed, as at a plain
// program start. Only for tests.
void ResetRandomForTesting();

}  // namespace platform
