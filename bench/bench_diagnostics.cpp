// Cost of one row of diagnostics (the headless runner's time series) at 1000
// stars, to set beside the cost of a pass in bench_gravity.cpp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>

#include "engine/diagnostics.h"
#include "engine/state.h"

namespace {

// The cost does not depend on where the stars are (the pair sum has no
// branches): a spiral of `stars` stars around the central one will do.
void SpiralScene(int stars) {
  starsim::SimulationState& s = starsim::Sim;
  s.StarCount = stars;
  for (int k = 0; k <= stars; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const double angle = 0.1 * k;
    const double radius = 3.0 * k;
    s.StarX[sk] = 300.0 + radius * std::cos(angle);
    s.StarY[sk] = 200.0 + radius * std::sin(angle);
    s.StarVX[sk] = -std::sin(angle);
    s.StarVY[sk] = std::cos(angle);
    s.StarMass[sk] = k == 0 ? 1000.0 : 1.0;
  }
}

void BM_Diagnostics(benchmark::State& state) {
  SpiralScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const starsim::Diagnostics d = starsim::ComputeDiagnostics();
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Diagnostics)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
