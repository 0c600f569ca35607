// The shipping sweep against the step-by-step reference, bit for bit, and a
// fixed scenario whose final state must never change.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gravity.h"
#include "program_fixture.h"

namespace starsim::testing {
namespace {

struct Outcome {
  SimulationState state;
  RunCounts counts;
  RunContext last;
  std::vector<platform::Color> pixels;
};

Outcome Busy(SweepPath path, int passes) {
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  Sim = SimulationState{};
  StartProgram();
  SetSweepPath(path);
  // 1000 stars crowd the disc (many mergers); a negative eccentricity
  // launches outer stars faster than circular (escapes); replacements run
  // until 1100 stars have been started, removals after that.
  platform::memory::Type(Form1.Tstars, "1000");
  platform::memory::Type(Form1.Tiend, "1100");
  platform::memory::Type(Form1.Tecc, "-0.99");
  ProgramTest::Run(passes);
  SetSweepPath(SweepPath::Auto);
  return {Sim, Counts, LastRun, platform::memory::Pixels(Form2.window)};
}

bool SameBits(const StarArray& a, const StarArray& b) { return std::memcmp(a.data(), b.data(), sizeof(a)) == 0; }

SweepPath Resolved(SweepPath path) {
  SetSweepPath(path);
  const SweepPath resolved = ActiveSweepPath();
  SetSweepPath(SweepPath::Auto);
  return resolved;
}

TEST(Sweep, EveryPathMatchesTheReferenceBitForBit) {
  constexpr int kPasses = 300;
  const Outcome reference = Busy(SweepPath::Scalar, kPasses);
  EXPECT_GT(reference.counts.replacements, 0);
  EXPECT_GT(reference.counts.removals, 0);
  EXPECT_GT(reference.counts.escapes, 0);
  std::string compared;
  for (const SweepPath path :
       {SweepPath::Sse2, SweepPath::Avx2, SweepPath::Avx512, SweepPath::Neon, SweepPath::Wasm128, SweepPath::Auto}) {
    if (!SweepPathSupported(path)) continue;
    const SweepPath resolved = Resolved(path);
    // A vector path that quietly ran the reference would only compare the
    // reference with itself.
    if (resolved != SweepPath::Scalar) {
      EXPECT_NE(detail::KernelsFor(path), nullptr) << SweepPathName(path) << " runs no vector kernels";
    }
    compared += std::string(compared.empty() ? "" : ", ") + SweepPathName(path);
    if (path == SweepPath::Auto) compared += std::string(" (") + SweepPathName(resolved) + ")";
    const Outcome o = Busy(path, kPasses);
    const char* name = SweepPathName(path);
    EXPECT_TRUE(SameBits(o.state.StarX, reference.state.StarX)) << name;
    EXPECT_TRUE(SameBits(o.state.StarY, reference.state.StarY)) << name;
    EXPECT_TRUE(SameBits(o.state.StarVX, reference.state.StarVX)) << name;
    EXPECT_TRUE(SameBits(o.state.StarVY, reference.state.StarVY)) << name;
    EXPECT_TRUE(SameBits(o.state.StarMass, reference.state.StarMass)) << name;
    EXPECT_EQ(o.state.StarCount, reference.state.StarCount) << name;
    EXPECT_EQ(o.counts.merges, reference.counts.merges) << name;
    EXPECT_EQ(o.counts.escapes, reference.counts.escapes) << name;
    EXPECT_EQ(o.last.rmin, reference.last.rmin) << name;
    EXPECT_EQ(o.last.imin, reference.last.imin) << name;
    EXPECT_EQ(o.last.jmin, reference.last.jmin) << name;
    EXPECT_TRUE(o.pixels == reference.pixels) << name;
  }
  // The log names the paths that ran, so that a processor or build without
  // its vector kernels shows.
  std::printf("sweep paths compared with the reference: %s\n", compared.c_str());
  RecordProperty("paths", compared);
#if defined(__aarch64__)
  // Every AArch64 processor has NEON.
  EXPECT_EQ(Resolved(SweepPath::Auto), SweepPath::Neon);
#endif
}

// FNV-1a over the bytes of the star table and the counts.
std::uint64_t Fingerprint(const Outcome& o) {
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ull;
  };
  for (const StarArray* a : {&o.state.StarX, &o.state.StarY, &o.state.StarVX, &o.state.StarVY, &o.state.StarMass}) {
    add(a->data(), sizeof(*a));
  }
  add(&o.state.StarCount, sizeof(double));
  add(&o.state.StarCountStart, sizeof(double));
  add(&o.counts, sizeof(o.counts));
  return h;
}

TEST(Sweep, FixedScenarioGivesTheSameStateInEveryBuild) {
  // Any change to the arithmetic, its order, the random history or the
  // engine's sine and cosine shows up here; the value is the same in every
  // build type, on every path, on every processor (x86-64 and AArch64) and
  // with any code the C library picks. It is also what correctly rounded
  // values from MPFR in place of placement's cosine and sine give.
  const std::uint64_t fingerprint = Fingerprint(Busy(SweepPath::Auto, 200));
  EXPECT_EQ(fingerprint, 0x91915630747b5c8cull) << std::hex << "actual fingerprint: 0x" << fingerprint;
}

}  // namespace
}  // namespace starsim::testing
