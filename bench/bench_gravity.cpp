// Speed of the gravity sweep (the shipping one against the plain reference)
// and of whole passes as the headless runner drives them.
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/state.h"
#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace {

constexpr int kDisplayWidth = 312;
constexpr int kDisplayHeight = 279;

// Presses Simulate and presses Stop at the end of pass `passes`. A run yields
// twice while it starts, then once after every pass.
void RunPasses(long long passes) {
  const long long start = platform::memory::YieldCount();
  platform::memory::SetYieldHook([start, passes](long long yieldNumber) {
    if (yieldNumber - start == 2 + passes) platform::memory::Click(starsim::Form1.CommandEnd);
  });
  platform::memory::Click(starsim::Form1.CommandSimulate);
  platform::memory::SetYieldHook({});
}

// Fresh stars: the windows once per process, then a one-pass run that
// places `stars` stars exactly as the program does.
void PrepareStars(long long stars) {
  static const bool started = [] {
    starsim::StartProgram();
    platform::memory::SetDisplaySize(starsim::Form2.window, kDisplayWidth, kDisplayHeight);
    return true;
  }();
  (void)started;
  platform::memory::Type(starsim::Form1.Tstars, platform::NumberToText(static_cast<double>(stars)));
  RunPasses(1);
}

// One call of the sweep is one pass over all live star pairs. Mergers may
// lower the star count as the state evolves, so the pairs are counted from
// the count before each call.
template <void (*Sweep)(starsim::RunContext&)>
void BM_Sweep(benchmark::State& state) {
  PrepareStars(state.range(0));
  starsim::RunContext context{};
  context.dt = 0.01;
  context.dispW = static_cast<float>(kDisplayWidth);
  context.dispH = static_cast<float>(kDisplayHeight);
  double pairs = 0;
  for (auto _ : state) {
    context.rmin = starsim::rminStart;
    const double count = starsim::Sim.StarCount;
    Sweep(context);
    pairs += (count + 1.0) * count;
  }
  benchmark::DoNotOptimize(context.rmin);
  state.counters["pairs"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate);
  state.counters["StarCount"] = starsim::Sim.StarCount;
}

BENCHMARK_TEMPLATE(BM_Sweep, starsim::AdvanceStars)->Name("AdvanceStars")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_TEMPLATE(BM_Sweep, starsim::AdvanceStarsReference)
    ->Name("AdvanceStarsReference")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);

// Whole runs of 1000 stars as the headless runner makes them: run start
// (placing every star), then the passes with their yields, display and
// result fields, stopped after the given number of passes.
void BM_HeadlessPasses(benchmark::State& state) {
  PrepareStars(1000);
  const long long passes = state.range(0);
  double done = 0;
  for (auto _ : state) {
    platform::memory::Type(starsim::Form1.Tstars, "1000");
    RunPasses(passes);
    done += static_cast<double>(starsim::LastRun.passCount);
  }
  state.counters["passes"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HeadlessPasses)->Name("HeadlessPasses/stars:1000")->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
