// Starting a built-in lesson, as a teacher's click does: the lesson read
// from the table compiled into the program and checked, the run started
// from it (the windows shown, the display wiped, the fields typed, the
// star table filled) and its first pass made. The figure to keep is the
// 1000-star disc's, the largest lesson: well below a tenth of a second. A
// Simulate start of as many stars is the baseline.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/state.h"
#include "formats/setup.h"
#include "platform/toolkit_memory.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"

namespace {

void BM_StartLesson(benchmark::State& state, const std::string& name) {
  if (platform::memory::ControlCount() == 0) starsim::StartProgram();
  for (auto _ : state) starsim::drive::SetupPasses(starsim::formats::FindLesson(name), 1);
  benchmark::DoNotOptimize(starsim::LastRun.passCount);
}
BENCHMARK_CAPTURE(BM_StartLesson, kepler, std::string("kepler"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StartLesson, discs, std::string("discs"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StartLesson, cold_disc, std::string("cold-disc"))->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: Simulate's start of 1000 placed stars and its first pass.
void BM_StartSimulate(benchmark::State& state) {
  if (platform::memory::ControlCount() == 0) starsim::StartProgram();
  platform::memory::Type(starsim::Form1.Tstars, "1000");
  for (auto _ : state) {
    platform::memory::Type(starsim::Form1.Tstars, "1000");
    starsim::drive::RunPasses(1);
  }
}
BENCHMARK(BM_StartSimulate)->Name("StartSimulate/1000")->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading alone: the 1000-star lesson's text parsed and checked.
void BM_ReadLesson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(starsim::formats::FindLesson("cold-disc"));
}
BENCHMARK(BM_ReadLesson)->Name("ReadLesson/cold-disc")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
