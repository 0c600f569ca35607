// Fuzzes the snapshot reader with arbitrary file contents.
//
// Every input must either be refused with a Error (nothing else may
// be thrown, crash, hang or trip a sanitizer) or be accepted. An accepted
// snapshot must write back to a text that reads as the same snapshot, and
// must go on as a run: put back into a fresh program and resumed for two
// passes, its stars stay finite, live stars keep their mass, and the run
// stops after exactly those passes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/state.h"
#include "formats/snapshot.h"
#include "platform/toolkit_memory.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/saved_run.h"

namespace {

[[noreturn]] void Fail(const std::string& rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule.c_str());
  std::abort();
}

void ResumeTwoPasses(const starsim::formats::Snapshot& snapshot) {
  using namespace starsim;
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  Sim = SimulationState{};
  Counts = RunCounts{};
  LastRun = RunContext{};
  StartProgram();
  starsim::ApplySnapshot(snapshot);

  constexpr int kPasses = 2;
  drive::ResumePasses([&snapshot] { ResumeSimulation(snapshot.context); }, kPasses);

  const std::int32_t expected =
      snapshot.context.passCount > INT32_MAX - kPasses ? INT32_MAX : snapshot.context.passCount + kPasses;
  if (LastRun.passCount != expected || RunInProgress()) Fail("the resumed run did not stop after two passes");
  for (int k = 0; k <= MaxStars; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    for (const double v : {Sim.StarX[sk], Sim.StarY[sk], Sim.StarVX[sk], Sim.StarVY[sk], Sim.StarMass[sk]}) {
      if (!std::isfinite(v)) Fail("star " + std::to_string(k) + " has a value that is not finite");
    }
    if (!(Sim.StarMass[sk] >= 0)) Fail("star " + std::to_string(k) + " has a negative mass");
    if ((k == 0 || k <= Sim.StarCount) && !(Sim.StarMass[sk] > 0)) {
      Fail("live star " + std::to_string(k) + " has no mass");
    }
  }
  if (!(Sim.StarCount <= MaxStars)) Fail("StarCount above 1000");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace starsim::formats;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Snapshot snapshot;
  try {
    snapshot = ParseSnapshot(input);
  } catch (const Error&) {
    return 0;
  }
  const std::string text = SnapshotText(snapshot);
  if (SnapshotText(ParseSnapshot(text)) != text) Fail("a snapshot written back does not read as itself");
  ResumeTwoPasses(snapshot);
  return 0;
}
