// Speed of the gravity sweep (the shipping one against the step-by-step
// reference) and of whole passes as the headless runner drives them. Prints
// Google Benchmark's report, then one summary table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine/gravity.h"
#include "engine/state.h"
#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace {

constexpr int kDisplayWidth = 312;
constexpr int kDisplayHeight = 279;

void StartOnce() {
  static const bool started = [] {
    starsim::StartProgram();
    platform::memory::SetDisplaySize(starsim::Form2.window, kDisplayWidth, kDisplayHeight);
    return true;
  }();
  (void)started;
}

// A settled scene of `stars` stars: merged stars are replaced (the end count
// is high), so the count stays put, and the first crowded passes, with their
// many mergers, are behind it.
const starsim::SimulationState& SettledScene(long long stars) {
  static std::map<long long, starsim::SimulationState> scenes;
  auto found = scenes.find(stars);
  if (found != scenes.end()) return found->second;
  StartOnce();
  platform::memory::Type(starsim::Form1.Tstars, platform::NumberToText(static_cast<double>(stars)));
  platform::memory::Type(starsim::Form1.Tiend, "30000");
  starsim::drive::RunPasses(300);
  platform::memory::Type(starsim::Form1.Tiend, "1");
  return scenes.emplace(stars, starsim::Sim).first->second;
}

// Every iteration starts from the same settled scene and makes a fixed
// number of passes (more for small scenes, so that restoring the scene and
// reading the timer stay small beside the work).
int PassesPerIteration(long long stars) { return stars >= 1000 ? 1 : stars >= 100 ? 20 : 200; }

template <void (*Sweep)(starsim::RunContext&)>
void BM_Sweep(benchmark::State& state) {
  const starsim::SimulationState& scene = SettledScene(state.range(0));
  const int passes = PassesPerIteration(state.range(0));
  starsim::RunContext context{};
  context.dt = 0.01;
  context.dispW = static_cast<float>(kDisplayWidth);
  context.dispH = static_cast<float>(kDisplayHeight);
  double pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    starsim::Sim = scene;
    state.ResumeTiming();
    for (int p = 0; p < passes; ++p) {
      const double count = starsim::Sim.StarCount;
      context.rmin = starsim::rminStart;
      Sweep(context);
      pairs += (count + 1.0) * count;
    }
  }
  benchmark::DoNotOptimize(context.rmin);
  state.counters["pairs"] = benchmark::Counter(pairs, benchmark::Counter::kIsRate);
  state.counters["passesPerIteration"] = passes;
}

BENCHMARK_TEMPLATE(BM_Sweep, starsim::AdvanceStars)->Name("AdvanceStars")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_TEMPLATE(BM_Sweep, starsim::AdvanceStarsReference)
    ->Name("AdvanceStarsReference")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);

// Whole runs of 1000 stars with the default fields otherwise, as
// `starsim-batch --stars 1000` makes them: run start (placing every star),
// then the passes with their yields, plotting and result fields.
void BM_HeadlessPasses(benchmark::State& state) {
  StartOnce();
  const long long passes = state.range(0);
  double done = 0;
  for (auto _ : state) {
    platform::memory::Type(starsim::Form1.Tstars, "1000");
    platform::memory::Type(starsim::Form1.Tiend, "1");
    starsim::drive::RunPasses(passes);
    done += static_cast<double>(starsim::LastRun.passCount);
  }
  state.counters["passes"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HeadlessPasses)->Name("HeadlessPasses/1000")->Arg(200)->Unit(benchmark::kMillisecond);

// Keeps every run's figures for the summary table.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      const auto perIteration = run.counters.find("passesPerIteration");
      const double perRun = perIteration != run.counters.end() ? perIteration->second.value : 1.0;
      msPerPass[name] = run.GetAdjustedCPUTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit) / perRun;
      const auto passes = run.counters.find("passes");
      if (passes != run.counters.end()) passesPerSecond[name] = passes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> msPerPass;
  std::map<std::string, double> passesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\nGravity sweep, one pass (CPU time), shipping path: %s\n",
              starsim::SweepPathName(starsim::ActiveSweepPath()));
  std::printf("| stars | reference ms/pass | shipping ms/pass | speed-up |\n|---|---|---|---|\n");
  for (const char* stars : {"10", "100", "1000"}) {
    const auto reference = collector.msPerPass.find(std::string("AdvanceStarsReference/") + stars);
    const auto shipping = collector.msPerPass.find(std::string("AdvanceStars/") + stars);
    if (reference == collector.msPerPass.end() || shipping == collector.msPerPass.end()) continue;
    std::printf("| %s | %.4f | %.4f | %.2fx |\n", stars, reference->second, shipping->second,
                reference->second / shipping->second);
  }
  for (const auto& [name, rate] : collector.passesPerSecond) {
    std::printf("\nHeadless runner, 1000 stars (%s): %.0f passes per second\n", name.c_str(), rate);
  }
  return 0;
}
