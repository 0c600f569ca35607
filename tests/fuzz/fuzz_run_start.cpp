// Fuzzes a run started from arbitrary field texts.
//
// The input is split at newlines into the texts typed into Tstars, Tiend,
// Tecc, Tmcor and Tlimit before Simulate (a missing line leaves the field's
// start-up text), and an optional sixth text typed into Tlimit after the
// first pass. The run is stopped after a few passes; during and after it the
// rules of tests/run_invariants.h must hold. Where the processor has a vector
// sweep, the same run is repeated with the plain sweep and must give the same
// bits, the same counts and the same windows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../run_invariants.h"
#include "engine/gravity.h"
#include "engine/state.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace {

using Texts = std::vector<std::optional<std::string>>;

constexpr int kTexts = 6;
const char* const kTextNames[kTexts] = {"Tstars", "Tiend", "Tecc", "Tmcor", "Tlimit", "Tlimit during the run"};

Texts Split(std::string_view input) {
  Texts texts(kTexts);
  for (std::size_t t = 0; t < texts.size() && !input.empty(); ++t) {
    const std::size_t end = input.find('\n');
    texts[t] = std::string(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  return texts;
}

[[noreturn]] void Fail(const std::string& rule, const Texts& texts) {
  std::fprintf(stderr, "broken rule: %s\n", rule.c_str());
  for (int t = 0; t < kTexts; ++t) {
    const auto& text = texts[static_cast<std::size_t>(t)];
    if (text) {
      std::fprintf(stderr, "  %s: \"%.200s\" (%zu bytes)\n", kTextNames[t], text->c_str(), text->size());
    } else {
      std::fprintf(stderr, "  %s: (not typed)\n", kTextNames[t]);
    }
  }
  std::abort();
}

// The clock moves a whole second per reading, so every pass writes its report.
float g_seconds = 0;
float TickingClock() { return g_seconds += 1.0f; }

struct Outcome {
  starsim::SimulationState sim;
  starsim::RunCounts counts;
  starsim::RunContext last;
  std::vector<std::string> fields;
  std::vector<bool> rowsVisible;
  std::vector<platform::Color> pixels;
};

Outcome RunOnce(const Texts& texts, starsim::SweepPath path) {
  using namespace starsim;
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  g_seconds = 0;
  platform::SetClockForTesting(TickingClock);
  SetSweepPath(path);
  Sim = SimulationState{};
  Counts = RunCounts{};
  LastRun = RunContext{};
  StartProgram();

  const platform::Field before[] = {Form1.Tstars, Form1.Tiend, Form1.Tecc, Form1.Tmcor, Form1.Tlimit};
  for (std::size_t f = 0; f < 5; ++f) {
    if (texts[f]) platform::memory::Type(before[f], *texts[f]);
  }

  // A pass ends at every yield of the run loop; the yields that an edit of
  // Tlimit causes from inside the hook are not passes.
  int passes = 3;
  long long yields = 0;
  bool inHook = false;
  std::string broken;
  platform::memory::SetYieldHook([&](long long) {
    if (inHook) return;
    inHook = true;
    const long long pass = ++yields - 2;
    if (pass >= 1) {
      if (pass == 1 && Sim.StarCount <= 100) passes = 12;
      if (broken.empty()) broken = checks::BrokenStateRule();
      if (!broken.empty()) broken += " (after pass " + std::to_string(pass) + ")";
      if (pass == 1 && texts[5]) platform::memory::Type(Form1.Tlimit, *texts[5]);
      if (pass == passes || !broken.empty()) platform::memory::Click(Form1.CommandEnd);
    }
    inHook = false;
  });
  platform::memory::Click(Form1.CommandSimulate);
  platform::memory::SetYieldHook({});
  if (!broken.empty()) Fail(broken, texts);
  const std::string stopBroken = checks::BrokenStopRule(passes);
  if (!stopBroken.empty()) Fail(stopBroken + " (after Stop)", texts);

  Outcome out{Sim, Counts, LastRun, {}, {}, platform::memory::Pixels(Form2.window)};
  for (const platform::Field f :
       {Form1.Tstars, Form1.Timax, Form1.Tiend, Form1.Tcycle, Form1.Tmcor, Form1.Tiprint[0], Form1.Tjprint[0],
        Form1.Trmin[0], Form1.Tiprint[1], Form1.Tjprint[1], Form1.Trmin[1]}) {
    out.fields.push_back(platform::memory::Info(f).text);
  }
  for (const platform::Field f : Form3.Text1) {
    out.fields.push_back(platform::memory::Info(f).text);
    out.rowsVisible.push_back(platform::memory::Info(f).visible);
  }
  return out;
}

bool SameBits(const starsim::StarArray& a, const starsim::StarArray& b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Difference(const Outcome& a, const Outcome& b) {
  if (!SameBits(a.sim.StarX, b.sim.StarX) || !SameBits(a.sim.StarY, b.sim.StarY)) return "positions";
  if (!SameBits(a.sim.StarVX, b.sim.StarVX) || !SameBits(a.sim.StarVY, b.sim.StarVY)) return "velocities";
  if (!SameBits(a.sim.StarMass, b.sim.StarMass)) return "masses";
  if (!SameBits(a.sim.StarCount, b.sim.StarCount) || !SameBits(a.sim.StarCountStart, b.sim.StarCountStart)) {
    return "star counts";
  }
  if (a.counts.merges != b.counts.merges || a.counts.replacements != b.counts.replacements ||
      a.counts.removals != b.counts.removals || a.counts.escapes != b.counts.escapes) {
    return "merger or escape counts";
  }
  if (!SameBits(a.last.rmin, b.last.rmin) || a.last.imin != b.last.imin || a.last.jmin != b.last.jmin) {
    return "closest approach";
  }
  if (a.fields != b.fields) return "field texts";
  if (a.rowsVisible != b.rowsVisible) return "table rows shown";
  if (a.pixels != b.pixels) return "display pixels";
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using starsim::SweepPath;
  const Texts texts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  // Inputs of odd length take the AVX2 kernel even where AVX-512 is there, so
  // both kernels meet hostile values.
  SweepPath vectorPath = SweepPath::Scalar;
  if (starsim::SweepPathSupported(SweepPath::Avx2)) vectorPath = SweepPath::Avx2;
  if (starsim::SweepPathSupported(SweepPath::Avx512) && size % 2 == 0) vectorPath = SweepPath::Avx512;
  const Outcome vector = RunOnce(texts, vectorPath);
  if (vectorPath != SweepPath::Scalar) {
    const Outcome plain = RunOnce(texts, SweepPath::Scalar);
    const std::string difference = Difference(vector, plain);
    if (!difference.empty()) Fail("the vector sweep and the plain sweep differ in the " + difference, texts);
  }
  return 0;
}
