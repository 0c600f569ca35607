// Fuzzes the setup reader with arbitrary file contents.
//
// Every input must either be refused with an Error (nothing else may be
// thrown, crash, hang or trip a sanitizer) or be accepted. An accepted setup
// must write back to a JSON text that reads as the same text, and to a CSV
// whose stars read as the same bits; and it must start a run: two passes
// from it in a fresh program leave finite stars, live stars with mass, a run
// that stopped after exactly those passes, and a state a saved run may hold
// (every run from a setup can be saved).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/state.h"
#include "formats/error.h"
#include "formats/setup.h"
#include "platform/toolkit_memory.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/saved_run.h"

namespace {

[[noreturn]] void Fail(const std::string& rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule.c_str());
  std::abort();
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

void RunTwoPasses(const starsim::formats::Setup& setup) {
  using namespace starsim;
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  Sim = SimulationState{};
  Counts = RunCounts{};
  LastRun = RunContext{};
  StartProgram();
  drive::SetupPasses(setup, 2);
  if (LastRun.passCount != 2 || RunInProgress()) Fail("the run did not stop after two passes");
  for (int k = 0; k <= MaxStars; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    for (const double v : {Sim.StarX[sk], Sim.StarY[sk], Sim.StarVX[sk], Sim.StarVY[sk], Sim.StarMass[sk]}) {
      if (!std::isfinite(v)) Fail("star " + std::to_string(k) + " has a value that is not finite");
    }
    if ((k == 0 || k <= Sim.StarCount) && !(Sim.StarMass[sk] > 0)) {
      Fail("live star " + std::to_string(k) + " has no mass");
    }
  }
  try {
    (void)CaptureSnapshot();
  } catch (const formats::Error& e) {
    Fail(std::string("the run cannot be saved: ") + e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace starsim::formats;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Setup setup;
  try {
    setup = ParseSetup(input);
  } catch (const Error&) {
    return 0;
  }
  const std::string json = SetupJson(setup);
  if (SetupJson(ParseSetup(json)) != json) Fail("a setup written back does not read as itself");
  const Setup fromCsv = ParseSetup(SetupCsv(setup));
  if (fromCsv.stars.size() != setup.stars.size()) Fail("the CSV lost stars");
  for (std::size_t k = 0; k < setup.stars.size(); ++k) {
    const starsim::StarRow& a = setup.stars[k];
    const starsim::StarRow& b = fromCsv.stars[k];
    if (!SameBits(a.x, b.x) || !SameBits(a.y, b.y) || !SameBits(a.vx, b.vx) || !SameBits(a.vy, b.vy) ||
        !SameBits(a.mass, b.mass)) {
      Fail("the CSV changed star " + std::to_string(k));
    }
  }
  RunTwoPasses(setup);
  return 0;
}
