// The cost of one call of the engine's correctly rounded sine and cosine next
// to the C library's, on the angles placement draws and on large arguments
// (whose reduction by pi/2 reaches further into the bits of 2/pi).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/exact_trig.h"

namespace {

// 4096 of the 2^24 angles placement can draw, spread over [0, 2 pi).
const std::vector<double>& PlacementAngles() {
  static const std::vector<double> angles = [] {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < 4096; ++i) {
      const auto u = static_cast<float>(static_cast<double>((i * 4093u) % (1u << 24)) * 0x1p-24);
      v.push_back((static_cast<double>(u) * starsim::kPi) * 2.0);
    }
    return v;
  }();
  return angles;
}

// 4096 arguments from 2^20 to 2^60.
const std::vector<double>& LargeArguments() {
  static const std::vector<double> arguments = [] {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < 4096; ++i) v.push_back(std::ldexp(1.0 + i / 4096.0, 20 + static_cast<int>(i % 41)));
    return v;
  }();
  return arguments;
}

double LibrarySin(double x) { return std::sin(x); }
double LibraryCos(double x) { return std::cos(x); }

template <double (*F)(double), const std::vector<double>& (*Arguments)()>
void Calls(benchmark::State& state) {
  const std::vector<double>& xs = Arguments();
  for (auto _ : state) {
    for (const double x : xs) benchmark::DoNotOptimize(F(x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs.size()));
}

BENCHMARK(Calls<starsim::Sine, PlacementAngles>)->Name("BM_Sine/placement");
BENCHMARK(Calls<LibrarySin, PlacementAngles>)->Name("BM_LibrarySin/placement");
BENCHMARK(Calls<starsim::Cosine, PlacementAngles>)->Name("BM_Cosine/placement");
BENCHMARK(Calls<LibraryCos, PlacementAngles>)->Name("BM_LibraryCos/placement");
BENCHMARK(Calls<starsim::Sine, LargeArguments>)->Name("BM_Sine/large");
BENCHMARK(Calls<LibrarySin, LargeArguments>)->Name("BM_LibrarySin/large");

}  // namespace
