// Saving and opening a saved run of 1000 stars, as the programs do it: the
// snapshot taken and written through the output writer (a temporary file,
// flushed to the disk, renamed), and read, checked and put back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/state.h"
#include "formats/snapshot.h"
#include "platform/toolkit_memory.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"

namespace {

// A run of 1000 stars stopped after 250 passes, and where its snapshot goes.
const std::string& SavedRunFile() {
  static const std::string path = [] {
    if (platform::memory::ControlCount() == 0) starsim::StartProgram();
    platform::memory::SetDisplaySize(starsim::Form2.window, 312, 279);
    platform::memory::Type(starsim::Form1.Tstars, "1000");
    platform::memory::Type(starsim::Form1.Tiend, "1");
    starsim::drive::RunPasses(250);
    return (std::filesystem::temp_directory_path() / "starsim-bench-snapshot.json").string();
  }();
  return path;
}

void BM_SaveSnapshot(benchmark::State& state) {
  const std::string& path = SavedRunFile();
  for (auto _ : state) starsim::formats::WriteSnapshotFile(path, starsim::CaptureSnapshot());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_SaveSnapshot)->Name("SaveSnapshot/1000")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSnapshot(benchmark::State& state) {
  const std::string& path = SavedRunFile();
  starsim::formats::WriteSnapshotFile(path, starsim::CaptureSnapshot());
  for (auto _ : state) starsim::ApplySnapshot(starsim::formats::ReadSnapshotFile(path));
}
BENCHMARK(BM_OpenSnapshot)->Name("OpenSnapshot/1000")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
