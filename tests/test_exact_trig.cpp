// The engine's sine and cosine against MPFR's correctly rounded values: the
// constants they are built from, every angle placement can draw, random
// doubles over the whole range, the doubles nearest multiples of pi/2, the
// ends, and the precise path on its own at each of its levels.
//
// STARSIM_TRIG_STRIDE (environment) thins the placement angles and the
// random arguments: 1 checks all of them (the release build's suite does);
// the default, a larger stride, checks a sample (sanitizer and emulator runs).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/exact_trig.h"

namespace starsim {
namespace {

using trig_detail::Function;

constexpr std::uint64_t kSampleStride = 4099;

std::uint64_t Stride() {
  const char* text = std::getenv("STARSIM_TRIG_STRIDE");
  if (text == nullptr || *text == '\0') return kSampleStride;
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  return v == 0 ? kSampleStride : v;
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// One thread's MPFR variables.
class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t precision = 53) { mpfr_inits2(precision, x_, s_, c_, static_cast<mpfr_ptr>(nullptr)); }
  ~Mpfr() {
    mpfr_clears(x_, s_, c_, static_cast<mpfr_ptr>(nullptr));
    mpfr_free_cache();
  }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  // sin x and cos x rounded to nearest.
  void SinCos(double x, double& s, double& c) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_sin_cos(s_, c_, x_, MPFR_RNDN);
    s = mpfr_get_d(s_, MPFR_RNDN);
    c = mpfr_get_d(c_, MPFR_RNDN);
  }

 private:
  mpfr_t x_, s_, c_;
};

// What a parallel check found.
struct Findings {
  std::mutex mutex;
  std::uint64_t checked = 0, wrong = 0;
  std::vector<std::string> examples;

  void Wrong(const char* what, double x, double got, double expected) {
    const std::lock_guard<std::mutex> lock(mutex);
    ++wrong;
    if (examples.size() < 8) {
      char line[160];
      std::snprintf(line, sizeof line, "%s(%a) = %a, correctly rounded %a", what, x, got, expected);
      examples.emplace_back(line);
    }
  }
};

// check(x, mpfr) for x = argument(i), i = 0, step, 2 step, ... < count, on
// every core.
void CheckInParallel(std::uint64_t count, std::uint64_t step, const std::function<double(std::uint64_t)>& argument,
                     Findings& findings) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Mpfr mpfr;
      std::uint64_t checked = 0;
      for (std::uint64_t i = t * step; i < count; i += threads * step) {
        const double x = argument(i);
        double s = 0;
        double c = 0;
        mpfr.SinCos(x, s, c);
        const double mySin = Sine(x);
        const double myCos = Cosine(x);
        if (Bits(mySin) != Bits(s)) findings.Wrong("Sine", x, mySin, s);
        if (Bits(myCos) != Bits(c)) findings.Wrong("Cosine", x, myCos, c);
        ++checked;
      }
      const std::lock_guard<std::mutex> lock(findings.mutex);
      findings.checked += checked;
    });
  }
  for (std::thread& thread : pool) thread.join();
}

std::string Report(const Findings& findings) {
  std::string text;
  for (const std::string& line : findings.examples) text += "\n  " + line;
  return text;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The angle placement draws from the k-th float of the generator, k / 2^24.
double PlacementAngle(std::uint64_t k) {
  const auto u = static_cast<float>(static_cast<double>(k) * 0x1p-24);
  return (static_cast<double>(u) * kPi) * 2.0;
}

TEST(ExactTrig, ConstantsAreTheCorrectlyRoundedValues) {
  mpfr_t pi, v, hi;
  mpfr_inits2(4000, pi, v, hi, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(pi, MPFR_RNDN);
  EXPECT_EQ(Bits(kPi), Bits(mpfr_get_d(pi, MPFR_RNDN)));

  // A double-double: hi the nearest double, lo the nearest to the rest.
  const auto expectDD = [&](const trig_detail::DoubleDouble& dd, const std::string& what) {
    const double h = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(hi, v, h, MPFR_RNDN);
    EXPECT_EQ(Bits(dd.hi), Bits(h)) << what;
    EXPECT_EQ(Bits(dd.lo), Bits(mpfr_get_d(hi, MPFR_RNDN))) << what;
  };
  mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
  expectDD(trig_detail::kPiOver2DD, "pi/2");

  // The series' coefficients (-1)^n / (2n + 1)! and (-1)^n / (2n)!.
  const auto coefficient = [&](int n, int extra) {
    mpfr_fac_ui(v, 2 * static_cast<unsigned long>(n) + static_cast<unsigned long>(extra), MPFR_RNDN);
    mpfr_ui_div(v, 1, v, MPFR_RNDN);
    if (n % 2 != 0) mpfr_neg(v, v, MPFR_RNDN);
  };
  for (int n = 0; n < trig_detail::kSeriesDD; ++n) {
    coefficient(n, 1);
    expectDD(trig_detail::kSinSeries[static_cast<std::size_t>(n)], "sine term " + std::to_string(n));
    coefficient(n, 0);
    expectDD(trig_detail::kCosSeries[static_cast<std::size_t>(n)], "cosine term " + std::to_string(n));
  }
  for (std::size_t i = 0; i < trig_detail::kSinTail.size(); ++i) {
    coefficient(trig_detail::kSeriesDD + static_cast<int>(i), 1);
    EXPECT_EQ(Bits(trig_detail::kSinTail[i]), Bits(mpfr_get_d(v, MPFR_RNDN))) << "sine tail " << i;
  }
  for (std::size_t i = 0; i < trig_detail::kCosTail.size(); ++i) {
    coefficient(trig_detail::kSeriesDD + static_cast<int>(i), 0);
    EXPECT_EQ(Bits(trig_detail::kCosTail[i]), Bits(mpfr_get_d(v, MPFR_RNDN))) << "cosine tail " << i;
  }

  // The words of 2/pi and pi/2, truncated: word by word, the integer part of
  // what is left times 2^32 (exact at this precision).
  const auto expectWords = [&](const std::uint32_t* words, std::size_t count, bool firstIsInteger) {
    mpfr_set(hi, v, MPFR_RNDN);
    if (!firstIsInteger) mpfr_mul_2ui(hi, hi, 32, MPFR_RNDN);
    for (std::size_t i = 0; i < count; ++i) {
      mpfr_floor(pi, hi);
      EXPECT_EQ(words[i], static_cast<std::uint32_t>(mpfr_get_ui(pi, MPFR_RNDN))) << "word " << i;
      mpfr_sub(hi, hi, pi, MPFR_RNDN);
      mpfr_mul_2ui(hi, hi, 32, MPFR_RNDN);
    }
  };
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_ui_div(v, 2, pi, MPFR_RNDN);
  expectWords(trig_detail::kTwoOverPi.data(), trig_detail::kTwoOverPi.size(), false);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
  expectWords(trig_detail::kPiOver2.data(), trig_detail::kPiOver2.size(), true);
  mpfr_clears(pi, v, hi, static_cast<mpfr_ptr>(nullptr));
  mpfr_free_cache();
}

TEST(ExactTrig, EveryPlacementAngle) {
  const auto start = std::chrono::steady_clock::now();
  Findings findings;
  CheckInParallel(std::uint64_t{1} << 24, Stride(), PlacementAngle, findings);
  EXPECT_EQ(findings.wrong, 0u) << Report(findings);
  const double seconds = Seconds(start);
  // How many of the same angles this machine's C library rounds otherwise:
  // for the log only.
  Mpfr mpfr;
  std::uint64_t libSin = 0, libCos = 0;
  for (std::uint64_t k = 0; k < (std::uint64_t{1} << 24); k += 256 * Stride()) {
    const double x = PlacementAngle(k);
    double s = 0, c = 0;
    mpfr.SinCos(x, s, c);
    libSin += std::sin(x) != s ? 1 : 0;
    libCos += std::cos(x) != c ? 1 : 0;
  }
  std::printf(
      "placement angles checked: %llu of 2^24 (stride %llu), both functions, in %.1f s on %u threads;"
      " the C library's sin / cos differ at %llu / %llu of every 256th\n",
      static_cast<unsigned long long>(findings.checked), static_cast<unsigned long long>(Stride()), seconds,
      std::max(1u, std::thread::hardware_concurrency()), static_cast<unsigned long long>(libSin),
      static_cast<unsigned long long>(libCos));
  EXPECT_EQ(findings.checked, ((std::uint64_t{1} << 24) + Stride() - 1) / Stride());
}

TEST(ExactTrig, RandomDoublesOverTheWholeRange) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t stride = Stride();
  // Each argument from its own index, so that any thread can make it.
  const auto mix = [](std::uint64_t i) {
    std::uint64_t z = i + 0x9e3779b97f4a7c15ull;  // splitmix64
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  const auto fromBits = [](std::uint64_t exponentField, std::uint64_t rest) {
    return std::bit_cast<double>((exponentField << 52) | (rest & 0x800fffffffffffffull));
  };
  struct Kind {
    const char* name;
    std::uint64_t count;
    std::function<double(std::uint64_t)> argument;
  };
  const Kind kinds[] = {
      // Any double in [0, 2 pi], not only the angles placement draws.
      {"in [0, 2 pi]", 1000000,
       [&](std::uint64_t i) { return static_cast<double>(mix(i) >> 11) * 0x1p-53 * (2.0 * kPi); }},
      // Either sign, magnitudes from 2^-30 to 2^60.
      {"from 2^-30 to 2^60", 1000000,
       [&](std::uint64_t i) {
         const std::uint64_t r = mix(i + (1ull << 40));
         return fromBits(1023 - 30 + (r >> 52) % 91, r);
       }},
      // Any finite double: random bit patterns, the exponent field uniform.
      {"any finite", 500000,
       [&](std::uint64_t i) {
         const std::uint64_t r = mix(i + (2ull << 40));
         return fromBits((r >> 52) % 2047, r);
       }},
      // Next to k pi/2, k = 1 .. 2^18: k pi/2 in double-double, rounded, and
      // its two neighbours.
      {"next to k pi/2", 3 << 18,
       [&](std::uint64_t i) {
         const std::uint64_t k = i / 3 + 1;  // whole multiples of pi/2
         const double nearest =
             static_cast<double>(k) * trig_detail::kPiOver2DD.hi + static_cast<double>(k) * trig_detail::kPiOver2DD.lo;
         return i % 3 == 0 ? nearest : std::nextafter(nearest, i % 3 == 1 ? 0.0 : 1e300);
       }},
  };
  for (const Kind& kind : kinds) {
    Findings findings;
    CheckInParallel(kind.count, stride, kind.argument, findings);
    EXPECT_EQ(findings.wrong, 0u) << kind.name << Report(findings);
    EXPECT_EQ(findings.checked, (kind.count + stride - 1) / stride) << kind.name;
    std::printf("random doubles %s: %llu checked\n", kind.name, static_cast<unsigned long long>(findings.checked));
  }
  std::printf("random doubles checked in %.1f s\n", Seconds(start));
}

TEST(ExactTrig, EndsAndHardestReductions) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const double cases[] = {
      0.0, kTiny, std::numeric_limits<double>::min(), 0x1p-27, std::nextafter(0x1p-27, 0.0), 0x1p-26, 0x1.8p-27, 1e-8,
      0.5, 1.0, 1.5, kPi / 4, trig_detail::kPiOver2DD.hi, kPi, 2 * kPi, std::nextafter(2 * kPi, 0.0),
      PlacementAngle((std::uint64_t{1} << 24) - 1), 1e22, 0x1p+1023, kMax, std::nextafter(kMax, 0.0),
      // The double closest to a multiple of pi/2 (6381956970095103 * 2^797),
      // the doubles around pi/2, and numerators of fractions close to pi.
      0x1.6ac5b262ca1ffp+849, 0x1.921fb54442d18p+0, 0x1.921fb54442d19p+0, 355.0, 103993.0, 104348.0, 208341.0};
  Mpfr mpfr;
  for (const double c : cases) {
    for (const double x : {c, -c}) {
      double s = 0, co = 0;
      mpfr.SinCos(x, s, co);
      EXPECT_EQ(Bits(Sine(x)), Bits(s)) << std::hexfloat << "Sine(" << x << ")";
      EXPECT_EQ(Bits(Cosine(x)), Bits(co)) << std::hexfloat << "Cosine(" << x << ")";
    }
  }
  for (const double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(Sine(x))) << x;
    EXPECT_TRUE(std::isnan(Cosine(x))) << x;
  }
}

// The precise path is taken about once in 2^43 arguments, so the checks above
// hardly reach it: here it is asked directly, at every level.
TEST(ExactTrig, PrecisePathAtEveryLevel) {
  std::mt19937_64 random(20240611);
  std::vector<double> xs = {0x1p-27,
                            1.0,
                            trig_detail::kPiOver2DD.hi,
                            kPi,
                            2 * kPi,
                            0x1.6ac5b262ca1ffp+849,
                            std::numeric_limits<double>::max()};
  for (int i = 0; i < 300; ++i) {
    xs.push_back(static_cast<double>(random() >> 11) * 0x1p-53 * (2.0 * kPi));
    xs.push_back(std::bit_cast<double>(((1023 - 27 + random() % 1050) << 52) | (random() & 0x800fffffffffffffull)));
    const double k = static_cast<double>(random() % 100000 + 1);
    xs.push_back(k * trig_detail::kPiOver2DD.hi + k * trig_detail::kPiOver2DD.lo);
  }
  Mpfr mpfr;
  for (const double x : xs) {
    double s = 0, c = 0;
    mpfr.SinCos(x, s, c);
    for (const int words : trig_detail::kPreciseLevels) {
      const std::optional<double> ps = trig_detail::Precise(Function::kSine, x, words);
      const std::optional<double> pc = trig_detail::Precise(Function::kCosine, x, words);
      // Every one of these needs far less than the first level's precision.
      ASSERT_TRUE(ps.has_value() && pc.has_value()) << std::hexfloat << x << " at " << words << " words";
      EXPECT_EQ(Bits(*ps), Bits(s)) << std::hexfloat << "sin " << x << " at " << words << " words";
      EXPECT_EQ(Bits(*pc), Bits(c)) << std::hexfloat << "cos " << x << " at " << words << " words";
    }
    const std::optional<double> fast = trig_detail::Fast(Function::kSine, x);
    if (fast) {
      EXPECT_EQ(Bits(*fast), Bits(s)) << std::hexfloat << x;
    }
  }
  // Outside their domain both paths answer nothing.
  for (const double x : {0.0, 0x1p-28, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(trig_detail::Fast(Function::kCosine, x).has_value()) << x;
    EXPECT_FALSE(trig_detail::Precise(Function::kCosine, x, 8).has_value()) << x;
  }
}

}  // namespace
}  // namespace starsim
