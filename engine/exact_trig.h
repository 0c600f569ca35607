#pragma once
// The engine's own sine and cosine, correctly rounded to nearest for every
// double: the exact value rounded to the nearest double, the one answer that
// belongs to no C library, processor or compiler. They use only IEEE-754
// double addition, subtraction and multiplication, and 32-bit integer words;
// no fused multiply-add, no wider floating type and no C library function.

#include <array>
#include <cstdint>
#include <optional>

namespace starsim {

// The double nearest pi.
inline constexpr double kPi = 0x1.921fb54442d18p+1;

// sin x and cos x rounded to the nearest double, for every finite x; NaN for
// an infinity or a NaN. Sine keeps the sign of a zero.
double Sine(double x);
double Cosine(double x);

// The parts, for the tests that check them against an arbitrary-precision
// library.
namespace trig_detail {

// 2/pi = sum of kTwoOverPi[i] * 2^(-32 (i + 1)), truncated: enough words for
// the reduction of the largest double at the most precise level.
inline constexpr int kTwoOverPiWords = 66;
extern const std::array<std::uint32_t, kTwoOverPiWords> kTwoOverPi;

// The precise path's levels: 32-bit fraction words of its fixed-point numbers.
inline constexpr std::array<int, 3> kPreciseLevels = {8, 16, 32};

// pi/2 = sum of kPiOver2[i] * 2^(-32 i), truncated (word 0 is the integer 1).
extern const std::array<std::uint32_t, kPreciseLevels.back() + 1> kPiOver2;

// A double-double: the unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct DoubleDouble {
  double hi = 0;
  double lo = 0;
};

// pi/2, and the coefficients (-1)^n / (2n + 1)! of sin r / r and (-1)^n / (2n)!
// of cos r in powers of r^2, each rounded to a double-double.
extern const DoubleDouble kPiOver2DD;
inline constexpr int kSeriesDD = 9;
extern const std::array<DoubleDouble, kSeriesDD> kSinSeries;
extern const std::array<DoubleDouble, kSeriesDD> kCosSeries;
// The terms after those, in doubles: n = 9..13 for the sine, 9..14 for the
// cosine.
extern const std::array<double, 5> kSinTail;
extern const std::array<double, 6> kCosTail;

enum class Function { kSine, kCosine };

// The fast path alone: the correctly rounded value, or nothing when its
// double-double result is too close to a rounding boundary to tell.
// For finite x with 2^-27 <= |x|, nothing otherwise.
std::optional<double> Fast(Function f, double x);

// The precise path at one level (a value of kPreciseLevels): the correctly
// rounded value, or nothing when that precision cannot tell. Same domain.
std::optional<double> Precise(Function f, double x, int words);

}  // namespace trig_detail
}  // namespace starsim
