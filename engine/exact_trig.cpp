// Correctly rounded sine and cosine from plain IEEE-754 double operations.
//
// How a value is found:
//
// 1. Reduction. |x| = m * 2^e with a 53-bit integer m. The product of m with
//    a window of the bits of 2/pi, in 32-bit integer words, is exact; bits of
//    2/pi above the window only add multiples of 4 to x * 2/pi, and those
//    below it add less than 2^(85 - 32 (L - 1)) (L words in the window). So
//    x * 2/pi = 4 j + k + f with k the quadrant and |f| <= 1/2, and f is known
//    to that absolute error for every double, however large: the reduction
//    makes no rounding error, and where f has many leading zeros (x very
//    close to a multiple of pi/2) the window simply grows.
//    Then sin x and cos x are +-sin r or +-cos r with r = f * pi/2.
//
// 2. Fast path, in double-double arithmetic (u = 2^-53):
//    - f from the top 106 bits after its leading one: relative error below
//      2^-105, plus at most 2^-110 from the reduction (the window is chosen
//      so); pi/2 as a double-double: relative error below 2^-107.
//    - Double-double products, for normalised operands (|lo| <= u |hi|):
//      the neglected xl*yl, the two rounded cross products, their rounded sum
//      and the rounded sum with the exact low part of hi*hi make at most
//      (1 + 1 + 1 + 2 + 3) u^2 = 8 u^2 (times 1 + 3u) of |x y|. So r has a
//      relative error below 10.4 u^2 and z = r^2 below 2 * 10.4 u^2 + 8 u^2
//      < 29 u^2.
//    - sin r = r S(z), cos r = C(z), with S and C the Taylor series in z up to
//      z^13 and z^14: for |r| <= pi/4 (z < 0.6169) the first term left out is
//      below 2^-112 of the value. The terms from z^9 on are below 2^-57 of the
//      value; they are summed in doubles (Horner in the high part of z,
//      relative error below 2^-48, which reaches the result below 2^-105).
//      The rest is Horner in double-doubles: each step adds c_n to z times
//      the previous sum, whose share of the new sum is at most rho_n (0.119
//      for S, 0.481 for C at n = 0, at most 0.056 after), so there is no
//      cancellation. The sum of two double-doubles errs by at most
//      u^2 ((2 + u) (|xh| + |yh|) + |sum|) and each coefficient by u^2, so
//      e_n <= rho_n (e_(n+1) + e_z + 8 u^2) + u^2 (2.01 sigma_n + 2.01),
//      sigma_n = (|c_n| + |z acc|) / |acc| <= 1.24 (S) and 1.97 (C). That
//      gives S within 9.7 u^2 and C within 27.3 u^2, and sin r = r S within
//      10.4 + 9.7 + 8 + 0.2 < 29 u^2. Both stay below 2^-101; the rounding
//      test below assumes 2^-98, eight times that.
//    - Rounding test: with the result yh + yl and a bound E >= |error|, the
//      sums yh + (yl - 2E) and yh + (yl + 2E), each rounded, enclose the true
//      value's rounding (rounding is monotonic, and the inner rounding moves
//      yl -+ 2E by less than E). When they agree, that is the answer.
//
// 3. Precise path, when the fast path cannot tell (about once in 2^43
//    arguments): the same reduction with a longer window, then r, its square
//    and the Taylor series in fixed-point integer words with 8, 16 or 32
//    words after the point. Every operation truncates, with a bound in units
//    of the last word: r within 5 units, each series term within 2, the sum
//    within 5 + 3 (terms + 2). The interval around the result is rounded at
//    both ends; when they agree, that is the answer, else the next level.
//    sin x and cos x of a double other than 0 are never a double nor half way
//    between two (they are transcendental), so a precise enough level always
//    decides. 8 words leave more than 180 bits of the result even for the
//    double closest to a multiple of pi/2, far more than the hardest cases
//    published for double sine and cosine need.
//
// Tiny arguments end early: for |x| < 2^-27, |sin x - x| < 2^-54 |x| and
// 1 - cos x < 2^-55, less than half the gap to the neighbouring doubles.
#include "engine/exact_trig.h"

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

static_assert(std::numeric_limits<double>::is_iec559, "IEEE-754 doubles");
static_assert(FLT_EVAL_METHOD == 0, "double expressions must be evaluated in double, not wider");

namespace starsim {
namespace trig_detail {

const std::array<std::uint32_t, kTwoOverPiWords> kTwoOverPi = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a,
    0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41,
    0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f, 0xef2f118b, 0x5a0a6d1f, 0x6d367ecf,
    0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08,
    0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d, 0xa9e39161, 0x5ee61b08, 0x6599855f, 0x14a06840, 0x8dffd880,
    0x4d732731, 0x06061556, 0xca73a8c9, 0x60e27bc0, 0x8c6b47c4, 0x19c367cd, 0xdce8092a, 0x8359c476, 0x8b961ca6,
    0xddaf44d1, 0x5719053e, 0xa5ff0705, 0x3f7e33e8, 0x32c2de4f, 0x98327dbb, 0xc33d26ef, 0x6b1e5ef8, 0x9f3a1f35,
    0xcaf27f1d, 0x87f12190, 0x7c7c246a};

const std::array<std::uint32_t, kPreciseLevels.back() + 1> kPiOver2 = {
    0x00000001, 0x921fb544, 0x42d18469, 0x898cc517, 0x01b839a2, 0x52049c11, 0x14cf98e8, 0x04177d4c, 0x76273644,
    0xa29410f3, 0x1c6809bb, 0xdf2a3367, 0x9a748636, 0x605614db, 0xe4be286e, 0x9fc26ada, 0xdaa3848b, 0xc90b6aec,
    0xc4bcfd8d, 0xe89885d3, 0x4c6fdad6, 0x17feb96d, 0xe80d6fdb, 0xdc70d7f6, 0xb5133f4b, 0x5d3e4822, 0xf8963fcc,
    0x9250cca3, 0xd9c8b67b, 0x8400f971, 0x42c77e0b, 0x31b4906c, 0x38aba734};

const DoubleDouble kPiOver2DD = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

const std::array<DoubleDouble, kSeriesDD> kSinSeries = {{
    {0x1p+0, 0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
}};

const std::array<DoubleDouble, kSeriesDD> kCosSeries = {{
    {0x1p+0, 0},
    {-0x1p-1, 0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
}};

const std::array<double, 5> kSinTail = {-0x1.2f49b46814157p-57, 0x1.71b8ef6dcf572p-66, -0x1.761b41316381ap-75,
                                        0x1.3f3ccdd165fa9p-84, -0x1.d1ab1c2dccea3p-94};
const std::array<double, 6> kCosTail = {-0x1.6827863b97d97p-53, 0x1.e542ba4020225p-62,  -0x1.0ce396db7f853p-70,
                                        0x1.f2cf01972f578p-80,  -0x1.88e85fc6a4e5ap-89, 0x1.0a18a2635085dp-98};

namespace {

using DD = DoubleDouble;

// std::bit_cast, which not every standard library has yet (the browser
// build's lacks it).
template <typename To, typename From>
To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof(To));
  return to;
}

// 2^k for a normal result (-1022 <= k <= 1023).
double Pow2(int k) { return BitCast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// --- Exact building blocks (Knuth, Dekker, Veltkamp) -----------------------

// a + b = s + e exactly.
DD TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// a + b = s + e exactly, for |a| >= |b|.
DD FastTwoSum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// a = hi + lo with both halves of at most 26 significant bits.
DD Split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b = p + e exactly (no overflow or underflow here: |a|, |b| <= 2).
DD TwoProduct(double a, double b) {
  const double p = a * b;
  const DD as = Split(a);
  const DD bs = Split(b);
  const double e = (((as.hi * bs.hi - p) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

// --- Double-double arithmetic (error bounds in the comment at the top) ------

DD Mul(const DD& x, const DD& y) {
  const DD p = TwoProduct(x.hi, y.hi);
  const double cross = x.hi * y.lo + x.lo * y.hi;
  return FastTwoSum(p.hi, p.lo + cross);
}

DD MulDouble(const DD& x, double y) {
  const DD p = TwoProduct(x.hi, y);
  return FastTwoSum(p.hi, p.lo + x.lo * y);
}

// For operands whose sum cancels little (the sum at least half the larger).
DD Add(const DD& x, const DD& y) {
  const DD s = TwoSum(x.hi, y.hi);
  return FastTwoSum(s.hi, s.lo + (x.lo + y.lo));
}

// --- Reduction --------------------------------------------------------------

constexpr int kMostWindow = kPreciseLevels.back() + 5;

// x * 2/pi = 4 j + quadrant + f (f signed): |f| = sum fraction[i] 2^(-32 (i + 1)),
// i < words, less than 2^(85 - 32 words) below the exact value when f >= 0
// and above it when f < 0.
struct Reduction {
  unsigned quadrant = 0;
  bool negative = false;
  int words = 0;
  std::array<std::uint32_t, kMostWindow> fraction{};
};

// The reduction of ax (finite, ax >= 2^-27) with a window of `window` words
// of 2/pi (window <= kMostWindow).
Reduction Reduce(double ax, int window) {
  const auto bits = BitCast<std::uint64_t>(ax);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = static_cast<int>(bits >> 52) - 1075;
  // e = 32 q + t, 0 <= t < 32; M = m * 2^t in three words, ax = M * 2^(32 q).
  const int q = e >= 0 ? e / 32 : -((31 - e) / 32);
  const int t = e - 32 * q;
  const std::uint64_t low = m << t;
  const std::uint64_t high = t == 0 ? 0 : m >> (64 - t);
  const std::array<std::uint64_t, 3> mw = {low & 0xffffffffu, low >> 32, high};

  // Word j of 2/pi weighs 2^(32 (q - j - 1)) in ax * 2/pi: words before
  // j0 = q - 1 only add multiples of 2^32, and words before the start of the
  // table (j < 0) are zero. The window is j0 .. jn; A = sum over it of
  // M * word_j * 2^(32 (jn - j)) holds the integer part in word window - 1
  // (little-endian) and the fraction in the words below.
  const int j0 = q - 1;
  const int jn = j0 + window - 1;
  std::array<std::uint64_t, kMostWindow + 4> sums{};
  for (int j = j0 < 0 ? 0 : j0; j <= jn; ++j) {
    const std::uint64_t w = kTwoOverPi[static_cast<std::size_t>(j)];
    const auto offset = static_cast<std::size_t>(jn - j);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint64_t p = mw[k] * w;
      sums[offset + k] += p & 0xffffffffu;
      sums[offset + k + 1] += p >> 32;
    }
  }
  std::array<std::uint32_t, kMostWindow + 4> a;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(window); ++i) {
    const std::uint64_t v = sums[i] + carry;
    a[i] = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }

  Reduction r;
  const auto integerWord = static_cast<std::size_t>(window - 1);
  r.quadrant = a[integerWord] & 3u;
  r.words = window - 1;
  for (std::size_t i = 0; i < integerWord; ++i) r.fraction[i] = a[integerWord - 1 - i];
  if ((r.fraction[0] >> 31) != 0) {
    // The fraction is 1/2 or more: the next quadrant, f = fraction - 1.
    r.quadrant = (r.quadrant + 1) & 3u;
    r.negative = true;
    std::uint64_t borrow = 1;  // two's complement: invert and add one
    for (std::size_t i = integerWord; i-- > 0;) {
      const std::uint64_t v = std::uint64_t{static_cast<std::uint32_t>(~r.fraction[i])} + borrow;
      r.fraction[i] = static_cast<std::uint32_t>(v);
      borrow = v >> 32;
    }
  }
  return r;
}

// Bits p .. p + 63 of a big-endian run of 32-bit words (bit 0 is the top bit
// of word 0), zeros past the end.
std::uint64_t Take64(const std::uint32_t* words, int count, int p) {
  const auto word = [&](int i) -> std::uint64_t { return i < count ? words[i] : 0u; };
  const int w = p / 32;
  const int b = p % 32;
  std::uint64_t v = (word(w) << 32) | word(w + 1);
  if (b != 0) v = (v << b) | (word(w + 2) >> (32 - b));
  return v;
}

// The position of the first 1 bit, or -1 when all are zero.
int LeadingOne(const std::uint32_t* words, int count) {
  for (int i = 0; i < count; ++i) {
    if (words[i] != 0) return 32 * i + std::countl_zero(words[i]);
  }
  return -1;
}

// How sin x or cos x follows from sin |r| or cos |r|: which one, and its sign.
struct Outcome {
  bool useSine;
  bool negative;
};

Outcome Quadrant(Function f, bool xNegative, const Reduction& r) {
  // sin(k pi/2 + r) = sin r, cos r, -sin r, -cos r; cos(k pi/2 + r) = cos r,
  // -sin r, -cos r, sin r; sin r has the sign of r, cos r is even, sine odd.
  const unsigned k = f == Function::kSine ? r.quadrant : (r.quadrant + 1) & 3u;
  const bool useSine = (k & 1u) == 0;
  bool negative = k >= 2;
  if (useSine && r.negative) negative = !negative;
  if (f == Function::kSine && xNegative) negative = !negative;
  return {useSine, negative};
}

bool InFastDomain(double x) {
  const double ax = x < 0 ? -x : x;
  return ax >= 0x1p-27 && ax <= std::numeric_limits<double>::max();
}

// --- Fast path --------------------------------------------------------------

// Horner in z over the double-double coefficients after the tail in doubles.
template <std::size_t N>
DD Series(const DD& z, const std::array<DoubleDouble, kSeriesDD>& head, const std::array<double, N>& tail) {
  double t = tail[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) t = tail[i] + z.hi * t;
  DD acc = Add(head[kSeriesDD - 1], MulDouble(z, t));
  for (std::size_t i = kSeriesDD - 1; i-- > 0;) acc = Add(head[i], Mul(z, acc));
  return acc;
}

std::optional<double> FastPath(Function f, double x) {
  if (!InFastDomain(x)) return std::nullopt;
  const double ax = x < 0 ? -x : x;
  // A window of 8 words leaves the fraction within 2^-139, 12 words within
  // 2^-267; f needs that to be 2^-110 of it.
  Reduction red = Reduce(ax, 8);
  int lead = LeadingOne(red.fraction.data(), red.words);
  if (lead < 0 || 85 - 32 * red.words > -lead - 111) {
    red = Reduce(ax, 12);
    lead = LeadingOne(red.fraction.data(), red.words);
    if (lead < 0 || 85 - 32 * red.words > -lead - 111) return std::nullopt;
  }
  // |f| = 0.b0 b1 ... with b_lead the first 1: the 106 bits from it.
  const std::uint64_t hiBits = Take64(red.fraction.data(), red.words, lead) >> 11;
  const std::uint64_t loBits = Take64(red.fraction.data(), red.words, lead + 53) >> 11;
  const DD fraction =
      FastTwoSum(static_cast<double>(hiBits) * Pow2(-(lead + 53)), static_cast<double>(loBits) * Pow2(-(lead + 106)));

  const DD r = Mul(fraction, kPiOver2DD);
  const DD z = Mul(r, r);
  const Outcome out = Quadrant(f, x < 0, red);
  const DD y = out.useSine ? Mul(r, Series(z, kSinSeries, kSinTail)) : Series(z, kCosSeries, kCosTail);

  // The error is below 2^-98 of the value, so below e = 2^-97 |y.hi|; the
  // sums with y.lo -+ 2e bracket the rounding of the exact value.
  const double e2 = y.hi * 0x1p-96;
  const double below = y.hi + (y.lo - e2);
  const double above = y.hi + (y.lo + e2);
  if (below != above) return std::nullopt;
  return out.negative ? -below : below;
}

// --- Precise path: fixed point in 32-bit words --------------------------------

// A number in [0, 2): word 0 is the integer part, words 1..n the fraction.
using Fixed = std::array<std::uint32_t, kPreciseLevels.back() + 1>;

// a * b truncated to n fraction words: less than one unit of the last word
// below the exact product.
Fixed MulFixed(const Fixed& a, const Fixed& b, int n) {
  // sums[k + 1] collects the weight 2^(-32 k) (k = -1 for a carry beyond the
  // integer word, which values below 2 never make).
  std::array<std::uint64_t, 2 * (kPreciseLevels.back() + 1) + 1> sums{};
  const auto count = static_cast<std::size_t>(n) + 1;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint64_t p = std::uint64_t{a[i]} * b[j];
      sums[i + j + 1] += p & 0xffffffffu;
      sums[i + j] += p >> 32;
    }
  }
  std::uint64_t carry = 0;
  for (std::size_t k = 2 * count; k-- > 1;) {
    const std::uint64_t v = sums[k] + carry;
    sums[k] = v & 0xffffffffu;
    carry = v >> 32;
  }
  Fixed out{};
  for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<std::uint32_t>(sums[k + 1]);
  return out;
}

// a / d truncated: less than one unit below.
void DivideFixed(Fixed& a, int n, std::uint32_t d) {
  std::uint64_t rest = 0;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(n); ++i) {
    const std::uint64_t v = (rest << 32) | a[i];
    a[i] = static_cast<std::uint32_t>(v / d);
    rest = v % d;
  }
}

void AddFixed(Fixed& a, const Fixed& b, int n) {
  std::uint64_t carry = 0;
  for (std::size_t i = static_cast<std::size_t>(n) + 1; i-- > 0;) {
    const std::uint64_t v = std::uint64_t{a[i]} + b[i] + carry;
    a[i] = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
}

// a - b for a >= b.
void SubtractFixed(Fixed& a, const Fixed& b, int n) {
  std::uint64_t borrow = 0;
  for (std::size_t i = static_cast<std::size_t>(n) + 1; i-- > 0;) {
    const std::uint64_t v = std::uint64_t{a[i]} - b[i] - borrow;
    a[i] = static_cast<std::uint32_t>(v);
    borrow = (v >> 32) != 0 ? 1 : 0;
  }
}

bool IsZero(const Fixed& a, int n) {
  for (std::size_t i = 0; i <= static_cast<std::size_t>(n); ++i) {
    if (a[i] != 0) return false;
  }
  return true;
}

Fixed Units(std::uint32_t units, int n) {
  Fixed u{};
  u[static_cast<std::size_t>(n)] = units;
  return u;
}

// a rounded to the nearest double (ties to even), or nothing for a value
// too small to matter here (below 2^-900) or zero.
std::optional<double> ToDouble(const Fixed& a, int n) {
  const int count = n + 1;
  const int lead = LeadingOne(a.data(), count);
  if (lead < 0 || lead > 900) return std::nullopt;
  std::uint64_t mantissa = Take64(a.data(), count, lead) >> 11;
  // The bit after the 53 kept, and whether any bit after that is set.
  const std::uint64_t next = Take64(a.data(), count, lead + 53);
  const bool half = (next >> 63) != 0;
  bool sticky = (next << 1) != 0;
  for (int p = lead + 117; !sticky && p < 32 * count; p += 64) sticky = Take64(a.data(), count, p) != 0;
  if (half && (sticky || (mantissa & 1u) != 0)) ++mantissa;
  // Bit p weighs 2^(31 - p); the last kept bit is lead + 52.
  return static_cast<double>(mantissa) * Pow2(31 - (lead + 52));
}

// With `settle`, the value rounded even when the interval around it cannot
// tell.
std::optional<double> PrecisePath(Function f, double x, int n, bool settle) {
  if (!InFastDomain(x) || n < 1 || n > kPreciseLevels.back()) return std::nullopt;
  const double ax = x < 0 ? -x : x;
  // A window of n + 5 words: the fraction within 2^(-32 n - 43).
  const Reduction red = Reduce(ax, n + 5);
  const auto count = static_cast<std::size_t>(n);
  Fixed fraction{};
  for (std::size_t i = 0; i < count; ++i) fraction[i + 1] = red.fraction[i];
  // |f| within 2 units (truncation, reduction); pi/2 within 1: r within
  // 2 pi/2 + 1/2 + 1 < 5 units.
  Fixed piOver2{};
  for (std::size_t i = 0; i <= count; ++i) piOver2[i] = kPiOver2[i];
  const Fixed r = MulFixed(fraction, piOver2, n);
  const Fixed z = MulFixed(r, r, n);
  const Outcome out = Quadrant(f, x < 0, red);

  // Taylor series: term_k = term_(k-1) z / (d (d + 1)); each term within 2
  // units (derived from |z| < 0.62 and d (d + 1) >= 2), the terms alternate
  // and shrink, so the tail after the last term kept (zero) is within 2 too.
  Fixed sum = out.useSine ? r : Units(0, n);
  if (!out.useSine) sum[0] = 1;
  Fixed term = sum;
  std::uint32_t d = out.useSine ? 2 : 1;
  int terms = 0;
  for (bool minus = true;; minus = !minus) {
    term = MulFixed(term, z, n);
    DivideFixed(term, n, d * (d + 1));
    d += 2;
    if (IsZero(term, n)) break;
    ++terms;
    if (minus) {
      SubtractFixed(sum, term, n);
    } else {
      AddFixed(sum, term, n);
    }
  }
  const Fixed bound = Units(static_cast<std::uint32_t>(5 + 3 * (terms + 2)), n);
  std::optional<double> value;
  if (settle) {
    value = ToDouble(sum, n);
    if (!value) value = 0.0;
  } else if (!(sum < bound)) {
    Fixed low = sum;
    SubtractFixed(low, bound, n);
    Fixed high = sum;
    AddFixed(high, bound, n);
    const std::optional<double> a = ToDouble(low, n);
    const std::optional<double> b = ToDouble(high, n);
    if (a && b && *a == *b) value = a;
  }
  if (!value) return std::nullopt;
  return out.negative ? -*value : *value;
}

double Evaluate(Function f, double x) {
  if (const std::optional<double> fast = FastPath(f, x)) return *fast;
  for (const int words : kPreciseLevels) {
    if (const std::optional<double> precise = PrecisePath(f, x, words, false)) return *precise;
  }
  // Not reached for any double known (see the top of this file); the most
  // precise value, rounded, is still the same on every machine.
  return *PrecisePath(f, x, kPreciseLevels.back(), true);
}

}  // namespace

std::optional<double> Fast(Function f, double x) { return FastPath(f, x); }

std::optional<double> Precise(Function f, double x, int words) { return PrecisePath(f, x, words, false); }

}  // namespace trig_detail

double Sine(double x) {
  const double ax = x < 0 ? -x : x;
  if (!(ax <= std::numeric_limits<double>::max())) return x - x;  // NaN for infinities and NaN
  if (ax < 0x1p-27) return x;
  return trig_detail::Evaluate(trig_detail::Function::kSine, x);
}

double Cosine(double x) {
  const double ax = x < 0 ? -x : x;
  if (!(ax <= std::numeric_limits<double>::max())) return x - x;
  if (ax < 0x1p-27) return 1.0;
  return trig_detail::Evaluate(trig_detail::Function::kCosine, x);
}

}  // namespace starsim
