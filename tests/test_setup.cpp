// Runs from a setup: the run start a setup gives (its stars, counts, rows,
// fields and an untouched generator) against the rules written out here,
// the same bytes in process and through the runner, escapes and
// replacements that draw from the seed, saved and resumed bit for bit; the
// setup files read and written exactly; and files that are no setup, each
// refused in its one sentence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "formats/dump.h"
#include "formats/png.h"
#include "formats/setup.h"
#include "formats/snapshot.h"
#include "program_fixture.h"
#include "tools/pass_driver.h"
#include "windows/saved_run.h"
#include "windows/setup_run.h"

namespace starsim::testing {
namespace {

namespace fs = std::filesystem;
using formats::Error;
using SetupRecord = formats::Setup;
using nlohmann::json;

// Compares doubles by their bit patterns, so 0.0 and -0.0 count as different and a change in the
// last bit is caught; the file's round-trip and restart checks all rest on this.
std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Every reading of the clock is a new second; a resumed program goes on
// from the saved second.
float g_seconds = 0;
// Adds one before it returns, so after FreshProgram sets the counter to 0 the first reading is 1,
// then 2, and so on; the resume test sets the counter to the saved second so readings go on from
// there.
float Tick() { return g_seconds += 1.0f; }

// Resets memory, the generator, the simulation globals, the counts and the last run context before
// StartProgram, so no case sees state left by an earlier one.
void FreshProgram() {
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  Sim = SimulationState{};
  Counts = RunCounts{};
  LastRun = RunContext{};
  StartProgram();
  // The counter is zeroed and Tick installed only after StartProgram, so readings by later code
  // start from 1.
  g_seconds = 0;
  platform::SetClockForTesting(Tick);
}

// A star on a circle of radius r around a central mass at (cx, cy),
// anticlockwise.
StarRow Circling(double cx, double cy, double r, double angle, double centralMass, double mass) {
  // Speed for a circular orbit with the gravitational constant taken as 1, v = sqrt(M / r): a
  // central mass of 1000 at r 50 gives sqrt(20), about 4.47.
  const double speed = std::sqrt(centralMass / r);
  // The velocity is the position's direction turned a quarter turn anticlockwise: at angle 0 the
  // star sits at (cx + r, cy) and moves at (0, speed).
  return {cx + r * std::cos(angle), cy + r * std::sin(angle), -speed * std::sin(angle), speed * std::cos(angle), mass};
}

std::vector<StarRow> Ring(int count, double radius) {
  // Slot 0 is a mass of 1000 at rest at the origin, and the count stars of mass 1 are spread
  // evenly over a full turn, so Ring(40, 100) gives 41 rows with N = 40.
  std::vector<StarRow> stars = {{0, 0, 0, 0, 1000}};
  for (int k = 0; k < count; ++k) stars.push_back(Circling(0, 0, radius, 6.283185307179586 * k / count, 1000, 1));
  return stars;
}

// One parametrised case: the setup, how many passes to run, the counts those passes must show, and
// how the runner is to be given the setup.
struct Case {
  const char* name;
  SetupRecord setup;
  // Number of passes run, both in process and through the runner.
  long long passes;
  // What the passes must show (-1: anything).
  long long merges, escapes, replacements;
  bool csv;            // through the runner as a CSV with the fields as options
  bool draws = false;  // its passes draw from the generator
};

// gtest prints a parameter with this overload, so a failing case is reported by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Builds a setup from its stars; the other arguments fill the fields, display size and seed, while
// name, title and description keep SetupRecord's defaults.
SetupRecord With(std::vector<StarRow> stars, double end = 1, double ecc = 0, double mcor = 1, double limit = 1,
                 int width = 312, int height = 279, std::uint32_t seed = 5489) {
  SetupRecord s;
  s.stars = std::move(stars);
  s.end = end;
  s.ecc = ecc;
  s.mcor = mcor;
  s.limit = limit;
  s.width = width;
  s.height = height;
  s.seed = seed;
  return s;
}

// The same central star that Ring puts in slot 0.
const StarRow kSun = {0, 0, 0, 0, 1000};

// The table the SetupRun tests run over; the -1 in every_slot leaves its merges unchecked, and
// only the two cases marked as drawing may move the generator.
std::vector<Case> Cases() {
  return {
      // Slot 0 off its usual place and moving.
      {"planet_off_centre",
       With({{10, -20, 0.25, -0.5, 1000}, Circling(10, -20, 50, 0, 1000, 1)}, 1, 0, 1, 1, 312, 279, 77), 200, 0, 0, 0,
       false},
      // Slot 0 alone: nothing beside it, and no 10 stars made of a 0.
      {"slot_0_alone", With({{0, 0, 1, 0, 1000}}, 1, 0, 1, 1, 200, 150, 3), 30, 0, 0, 0, true},
      // Two stars at one place merge in the first pass; the last star closes
      // the gap.
      {"coincident_stars_merge", With({kSun, Circling(0, 0, 50, 0, 1000, 1), Circling(0, 0, 50, 0, 1000, 1)}), 1, 1, 0,
       0, false},
      // A star beyond twice the radius scale is put back on an orbit in the
      // first pass: a placement, drawn from the seed.
      {"escape_draws", With({kSun, {400, 0, 0, 0, 1}, Circling(0, 0, 60, 1, 1000, 1)}, 1, 0, 1, 1, 312, 279, 11), 20, 0,
       1, 0, false, true},
      // End above N: the merged star is replaced by a placed one.
      {"replacement_draws",
       With({kSun, Circling(0, 0, 50, 0, 1000, 1), Circling(0, 0, 50, 0, 1000, 1)}, 5, 0.3, 1, 1, 312, 279, 11), 20, 1,
       0, 1, false, true},
      // More stars than the table lists.
      {"forty_stars_on_a_ring", With(Ring(40, 100)), 10, 0, 0, 0, true},
      // The fields corrected as typed values are: End below 1, Eccentricity
      // above 0.9, Mass Correction below 1, Limit beyond 16 bits; the
      // smallest display.
      {"fields_corrected", With({kSun, Circling(0, 0, 15, 0, 1000, 1)}, -3, 2, 0.5, 1e6, 40, 41, 0), 5, 0, 0, 0, false},
      // Slot 0 light and far out, a heavy star beside it: any positive masses.
      {"light_slot_0_far_out", With({{-2e4, 3e4, 0, 0, 1e-6}, {-2e4 + 30, 3e4, 0, 0.5, 5000}}), 10, 0, 0, 0, false},
      // Star 0 so far out that no star can be put back on an orbit around
      // it: a star that strays is left where it is (placement would loop for
      // ever), and the generator draws nothing.
      {"star_0_beyond_placement", With({{1e50, -1e50, 0, 0, 1000}, {0, 0, 0, 0, 1}}), 5, 0, 5, 0, false},
      // Every slot given.
      {"every_slot", With(Ring(1000, 120)), 1, -1, 0, 0, false},
  };
}

// FreshProgram installs Tick as the clock, so each parametrised test puts the default clock back
// when it ends.
class SetupRun : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { platform::SetClockForTesting(nullptr); }
};

// The start the rules give: slots 0 to N as given, the others at rest at 0
// with the start mass, the counts N, the fields corrected as the run start
// corrects a typed value.
void ExpectTheStartOf(const SetupRecord& setup, const std::string& freshRandom) {
  // N is the highest slot given, so setup.stars must hold at least slot 0.
  const std::size_t n = setup.stars.size() - 1;
  // A mass correction below 1 is taken as 1. Slots beyond N hold 1 / mcor, so mcor 0.5 gives them
  // mass 1 and mcor 2 gives them 0.5.
  const double mcor = setup.mcor < 1 ? 1 : setup.mcor;
  // Every one of the StarSlots slots is checked, not only the given ones, and bit for bit;
  // ASSERT_EQ returns from this helper at the first slot that differs.
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    const StarRow expected = k <= n ? setup.stars[k] : StarRow{0, 0, 0, 0, 1 / mcor};
    const std::pair<double, double> values[] = {{Sim.StarX[k], expected.x},
                                                {Sim.StarY[k], expected.y},
                                                {Sim.StarVX[k], expected.vx},
                                                {Sim.StarVY[k], expected.vy},
                                                {Sim.StarMass[k], expected.mass}};
    for (const auto& [actual, wanted] : values) ASSERT_EQ(Bits(actual), Bits(wanted)) << "slot " << k;
  }
  EXPECT_EQ(Sim.StarCount, static_cast<double>(n));
  EXPECT_EQ(Sim.StarCountStart, static_cast<double>(n));
  // End is rounded to a 16-bit whole number and raised to at least 1: an end of -3 gives 1, and an
  // end of 5 stays 5.
  const std::int16_t end = platform::RoundToInt16(setup.end);
  EXPECT_EQ(Sim.StarCountEnd, end < 1 ? 1 : end);
  // Eccentricity is capped at 0.9 and never raised, so 2 gives 0.9 and -0.25 stays -0.25.
  EXPECT_EQ(Sim.Eccentricity, setup.ecc > 0.9 ? 0.9 : setup.ecc);
  EXPECT_EQ(Sim.MassCorrection, mcor);
  EXPECT_EQ(Sim.Limit, platform::RoundToInt16(setup.limit));
  // Worked in float: a 312 by 279 display gives (312 + 279) / 4 = 147.75.
  EXPECT_EQ(Sim.OrbitRadiusMax, (static_cast<float>(setup.width) + static_cast<float>(setup.height)) / 4.0f);
  // The generator must equal one just seeded with the setup's seed, so nothing may draw between
  // seeding and the first pass.
  EXPECT_EQ(platform::RandomState(), freshRandom) << "the generator drew before the first pass";
  EXPECT_EQ(platform::RandomSeed(), setup.seed);
  // Tstars shows N; the other fields as typed (Mass Correction raised to 1
  // is written " 1", as for any run).
  EXPECT_EQ(platform::FieldText(Form1.Tstars), platform::NumberToSignedText(static_cast<double>(n)));
  EXPECT_EQ(platform::FieldText(Form1.Timax), platform::NumberToSignedText(static_cast<double>(n)));
  EXPECT_EQ(platform::FieldText(Form1.Tecc), platform::NumberToExactText(setup.ecc));
  EXPECT_EQ(platform::FieldText(Form1.Tlimit), platform::NumberToExactText(setup.limit));
  EXPECT_EQ(platform::FieldText(Form1.Tmcor), setup.mcor < 1 ? " 1" : platform::NumberToExactText(setup.mcor));
  // Table rows 0 to N are visible and the rest hidden; with 40 or 1000 stars every one of the
  // TableRows rows is visible.
  for (int k = 0; k < TableRows; ++k) {
    EXPECT_EQ(platform::IsControlVisible(Form3.Text1[static_cast<std::size_t>(k)]), k <= static_cast<int>(n))
        << "row " << k;
  }
  EXPECT_EQ(platform::DrawWidth(Form2.window), static_cast<float>(setup.width));
  EXPECT_EQ(platform::DrawHeight(Form2.window), static_cast<float>(setup.height));
}

struct Outputs {
  std::string dump, png;
};

// Captures what a run leaves behind as bytes, the dump text and the display encoded as PNG, so two
// runs compare with ==.
Outputs Look() {
  const platform::Window display = Form2.window;
  return {formats::DumpText(DumpOfRun()),
          formats::EncodePng(platform::memory::DisplayWidth(display), platform::memory::DisplayHeight(display),
                             platform::memory::Pixels(display))};
}

// A fresh program, busy with a run of its own in another display size and
// generator, then the setup's run.
Outputs RunSetup(const SetupRecord& setup, long long passes, const std::function<void()>& atStart = {}) {
  // The setup's run starts from a program that has already run a run of its own (seed 4242, 12
  // stars, 3 passes). Matching outputs therefore show the setup replaces that state, not only a
  // fresh one.
  FreshProgram();
  platform::SeedRandom(4242);
  platform::memory::Type(Form1.Tstars, "12");
  drive::RunPasses(3, {});
  drive::SetupPasses(setup, passes, {}, atStart);
  return Look();
}

// Seeds, reads the state, then puts the earlier state back, so working out the expected state
// leaves the generator under test as it was. It is called from inside the start callback, before
// the first pass.
std::string FreshRandomState(std::uint32_t seed) {
  const std::string before = platform::RandomState();
  platform::SeedRandom(seed);
  std::string fresh = platform::RandomState();
  platform::SetRandomState(before);
  return fresh;
}

TEST_P(SetupRun, StartsAsTheRulesSayAndGoesOnAsAnyRun) {
  const Case& c = GetParam();
  bool started = false;
  long long passesSeen = 0;
  FreshProgram();
  // The third argument records the number of each pass; the fourth runs once at the run's start
  // and checks it there.
  drive::SetupPasses(
      c.setup, c.passes, [&passesSeen](long long pass) { passesSeen = pass; },
      [&] {
        started = true;
        // A pass count of 0 shows the start callback runs before the first pass.
        EXPECT_EQ(ActiveRun()->passCount, 0);
        ExpectTheStartOf(c.setup, FreshRandomState(c.setup.seed));
      });
  EXPECT_TRUE(started);
  EXPECT_EQ(passesSeen, c.passes);
  EXPECT_EQ(LastRun.passCount, c.passes);
  EXPECT_FALSE(RunInProgress());
  // A count of -1 in the case skips that check.
  for (const auto& [what, count, expected] :
       {std::tuple{"merges", Counts.merges, c.merges}, std::tuple{"escapes", Counts.escapes, c.escapes},
        std::tuple{"replacements", Counts.replacements, c.replacements}}) {
    if (expected >= 0) {
      EXPECT_EQ(count, expected) << what;
    }
  }
  // For a case that does not draw, the generator after every pass must still equal one just
  // seeded.
  if (!c.draws) {
    EXPECT_EQ(platform::RandomState(), FreshRandomState(c.setup.seed)) << "a run without escapes drew";
  }
}

TEST_P(SetupRun, TheRunnerWritesTheSameBytes) {
  const Case& c = GetParam();
  // The in-process run is made first, then the same setup is written to a file and handed to the
  // runner, which writes its dump and PNG into the temporary folder.
  const Outputs inProcess = RunSetup(c.setup, c.passes);
  const TempDir dir;
  const fs::path file = dir / (c.csv ? "setup.csv" : "setup.json");
  formats::WriteSetupFile(file.string(), c.setup);
  std::vector<std::string> args = {"--setup",
                                   file.string(),
                                   "--passes",
                                   std::to_string(c.passes),
                                   "--quiet",
                                   "--dump",
                                   (dir / "d.json").string(),
                                   "--png",
                                   (dir / "p.png").string()};
  // A CSV holds the stars alone, so the fields, size and seed go on the command line; exact text
  // keeps each double's bits through the option.
  if (c.csv) {
    const SetupRecord& s = c.setup;
    for (const auto& [option, value] : {std::pair{"--end", s.end}, std::pair{"--ecc", s.ecc},
                                        std::pair{"--mcor", s.mcor}, std::pair{"--limit", s.limit}}) {
      args.insert(args.end(), {option, platform::NumberToExactText(value)});
    }
    args.insert(args.end(), {"--width", std::to_string(s.width), "--height", std::to_string(s.height), "--seed",
                             std::to_string(s.seed)});
  }
  // Status 0 is asserted first, so the file comparisons only run when the runner finished.
  const Outcome outcome = RunBatch(args);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // EXPECT_TRUE on == keeps a failure report from printing the whole dump or PNG.
  EXPECT_TRUE(ReadFile(dir / "d.json") == inProcess.dump);
  EXPECT_TRUE(ReadFile(dir / "p.png") == inProcess.png);
}

// Each test is named after its case, so case names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SetupRun, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// Escapes and replacements draw from the setup's seed, and from nothing else.
TEST(SetupSeed, EscapesAndReplacementsDrawFromTheSeed) {
  // Only the two drawing cases: the same seed twice must give identical bytes, and the next seed
  // must give different stars.
  for (const Case& c : Cases()) {
    if (!c.draws) continue;
    SetupRecord other = c.setup;
    other.seed = c.setup.seed + 1;
    const Outputs first = RunSetup(c.setup, c.passes);
    const Outputs again = RunSetup(c.setup, c.passes);
    const Outputs reseeded = RunSetup(other, c.passes);
    EXPECT_TRUE(first.dump == again.dump) << c.name;
    EXPECT_TRUE(first.png == again.png) << c.name;
    EXPECT_NE(json::parse(first.dump)["stars"], json::parse(reseeded.dump)["stars"]) << c.name;
  }
  // A plain TEST has no TearDown, so the default clock is put back here.
  platform::SetClockForTesting(nullptr);
}

// A run from a setup is saved and opened again like any run, bit for bit:
// star 0 far out, an escape that draws, a replacement.
TEST(SetupSaved, GoesOnBitForBitInAnotherProgram) {
  // The run is saved at pass 60 of 150, and the restarted program runs the remaining 90.
  constexpr long long kSaveAt = 60, kPasses = 150;
  // N is 4 and End is 6: star 1 sits 400 out and strays, and stars 2 and 3 start at one place and
  // merge. Since End is above N, the merged star is replaced, so both kinds of draw happen before
  // or after the save.
  SetupRecord setup = With({{-2e4, 3e4, 0.5, 0, 2000},
                            {-2e4 + 400, 3e4, 0, 0, 1},
                            Circling(-2e4, 3e4, 50, 0, 2000, 1),
                            Circling(-2e4, 3e4, 50, 0, 2000, 1),
                            Circling(-2e4, 3e4, 90, 2, 2000, 3)},
                           6, 0.5, 1, 1, 300, 200, 91);
  std::optional<formats::Snapshot> saved;
  FreshProgram();
  drive::SetupPasses(setup, kPasses, [&saved](long long pass) {
    // The snapshot is taken inside the progress callback, at the end of pass 60.
    if (pass == kSaveAt) saved = CaptureSnapshot();
  });
  // Without an escape and a replacement the run would not test that the generator's state is
  // saved.
  EXPECT_GT(Counts.escapes, 0);
  EXPECT_GT(Counts.replacements, 0);
  const Outputs straight = Look();
  const std::string straightState = formats::SnapshotText(CaptureSnapshot());
  ASSERT_TRUE(saved.has_value());

  // Passing the snapshot through its text form and back checks the text form, not only the
  // in-memory copy.
  const formats::Snapshot loaded = formats::ParseSnapshot(formats::SnapshotText(*saved));
  FreshProgram();
  // The clock must already stand at the saved second when the snapshot is applied and the run
  // resumes.
  g_seconds = loaded.context.thisSecond;
  ApplySnapshot(loaded);
  drive::ResumePasses([&loaded] { ResumeSimulation(loaded.context); }, kPasses - kSaveAt, {});
  const Outputs resumed = Look();
  EXPECT_TRUE(resumed.dump == straight.dump);
  EXPECT_TRUE(resumed.png == straight.png);
  // The whole saved state must match too, not only the dump and picture.
  EXPECT_TRUE(formats::SnapshotText(CaptureSnapshot()) == straightState);
  platform::SetClockForTesting(nullptr);
}

// ---------------------------------------------------------------------------
// Taking a run's stars as a setup, and starting from it.

class TakingSetups : public ProgramTest {};

// ProgramTest supplies Type, Run and SetUp; the test calls SetUp again further down to start from
// a reset program.
TEST_F(TakingSetups, TheLiveStarsFieldsSizeAndSeedStartTheSameRun) {
  // With no run yet there are no stars to take.
  EXPECT_THROW(CaptureSetup(), Error);  // no run yet
  platform::SeedRandom(31);
  platform::memory::SetDisplaySize(Form2.window, 280, 220);
  Type(Form1.Tstars, "7.5");
  Type(Form1.Tecc, "0.4");
  Type(Form1.Tmcor, "2");
  Type(Form1.Tlimit, "0");
  Type(Form1.Tiend, "9");
  std::string starting;
  // At yield 1 the run is still starting, and CaptureSetup must refuse with a message that says
  // so; the message is kept for the check below.
  Run(40, [&starting](long long yield) {
    if (yield != 1) return;
    try {
      CaptureSetup();
    } catch (const Error& e) {
      starting = e.what();
    }
  });
  EXPECT_NE(starting.find("still starting"), std::string::npos) << starting;
  const SetupRecord taken = CaptureSetup();
  // Stars 0 to 7 of a count of 7.5.
  ASSERT_EQ(taken.stars.size(), 8u);
  for (std::size_t k = 0; k < taken.stars.size(); ++k) {
    EXPECT_EQ(Bits(taken.stars[k].x), Bits(Sim.StarX[k]));
    EXPECT_EQ(Bits(taken.stars[k].vy), Bits(Sim.StarVY[k]));
    EXPECT_EQ(Bits(taken.stars[k].mass), Bits(Sim.StarMass[k]));
  }
  // The fields are taken as typed, not as the run corrected them: a limit of 0 stays 0.
  EXPECT_EQ(taken.end, 9);
  EXPECT_EQ(taken.ecc, 0.4);
  EXPECT_EQ(taken.mcor, 2);
  EXPECT_EQ(taken.limit, 0);
  EXPECT_EQ(taken.width, 280);
  EXPECT_EQ(taken.height, 220);
  EXPECT_EQ(taken.seed, 31u);

  // Started again (after a round trip through its file), it starts with
  // those stars, whatever the program held.
  const SetupRecord read = formats::ParseSetup(formats::SetupJson(taken));
  SetUp();
  drive::SetupPasses(read, 1, {}, [&taken] {
    for (std::size_t k = 0; k < taken.stars.size(); ++k) EXPECT_EQ(Bits(Sim.StarX[k]), Bits(taken.stars[k].x));
    // Eight rows give a star count of 7.
    EXPECT_EQ(Sim.StarCount, 7);
    EXPECT_EQ(Sim.Limit, 0);
  });
}

TEST_F(TakingSetups, ARefusedSetupChangesNothing) {
  Type(Form1.Tstars, "20");
  Run(5);
  const std::string state = formats::SnapshotText(CaptureSnapshot());
  const std::vector<platform::Color> pixels = platform::memory::Pixels(Form2.window);
  // Star 1 has mass 0, which must be refused.
  SetupRecord bad = With({kSun, {10, 0, 0, 0, 0}}, 3, 0.2, 2, 4, 400, 300, 8);
  EXPECT_THROW(ApplySetup(bad), Error);
  // The mass is now valid, but a width of 20 is below the smallest display, so the second try is
  // refused as well.
  bad.stars[1].mass = 1;
  bad.width = 20;
  EXPECT_THROW(ApplySetup(bad), Error);
  // After both refusals the saved state and the pixels are as before.
  EXPECT_TRUE(formats::SnapshotText(CaptureSnapshot()) == state);
  EXPECT_TRUE(platform::memory::Pixels(Form2.window) == pixels);
}

// ---------------------------------------------------------------------------
// The files.

TEST(SetupFile, NumbersReadBackAsTheSameBitsInBothForms) {
  // The smallest positive subnormal double, one of the values a decimal writer most easily loses.
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  // Edge values: -0.0, subnormals, the 1e50 bound on both signs, a number with more digits than a
  // double holds, the largest width (16384), the smallest height (40) and the largest seed.
  SetupRecord s = With({{0.1, -0.0, kTiny, 1e50, 1.0 / 3.0},
                        {2.0760949989985726, -1e-300, 5e-324, -1e50, 1e50},
                        {std::nextafter(300.0, 0.0), 1e22, 123456789012345678.0, -7.5, 2.2250738585072014e-308}},
                       -0.0, -1e300, 1.0 / 7.0, 0.5, 16384, 40, 4294967295u);
  s.name = "edge-values-2";
  s.title = "Numbers \"quoted\" \u00e9t\u00e9";
  s.description = "Two lines,\nand a tab\there.";
  // Both forms must give back each star value bit for bit. A CSV holds the stars alone, so the
  // fields, name, size and seed are checked only for JSON.
  for (const bool csv : {false, true}) {
    const SetupRecord back = formats::ParseSetup(csv ? formats::SetupCsv(s) : formats::SetupJson(s));
    ASSERT_EQ(back.stars.size(), s.stars.size());
    for (std::size_t k = 0; k < s.stars.size(); ++k) {
      const StarRow& a = s.stars[k];
      const StarRow& b = back.stars[k];
      for (const auto& [x, y] : {std::pair{a.x, b.x}, std::pair{a.y, b.y}, std::pair{a.vx, b.vx}, std::pair{a.vy, b.vy},
                                 std::pair{a.mass, b.mass}}) {
        EXPECT_EQ(Bits(x), Bits(y)) << (csv ? "CSV" : "JSON") << " star " << k << ": " << x;
      }
    }
    if (csv) continue;
    EXPECT_EQ(back.name, s.name);
    EXPECT_EQ(back.title, s.title);
    EXPECT_EQ(back.description, s.description);
    for (const auto& [x, y] : {std::pair{s.end, back.end}, std::pair{s.ecc, back.ecc}, std::pair{s.mcor, back.mcor},
                               std::pair{s.limit, back.limit}}) {
      EXPECT_EQ(Bits(x), Bits(y));
    }
    EXPECT_EQ(back.width, s.width);
    EXPECT_EQ(back.height, s.height);
    EXPECT_EQ(back.seed, s.seed);
  }
}

TEST(SetupFile, ReadsWhatPeopleWrite) {
  // A text as someone might write it, with the number of stars it should give and the mass of its
  // last star.
  struct Written {
    const char* name;
    std::string text;
    std::size_t stars;
    double lastMass;
  };
  // The first text has a byte-order mark, CRLF endings, blank lines, spaces and a tab around
  // values, and forms such as "+3.", "-.5" and "2E-1" (read as 0.2). The last case shows whole
  // numbers written as 1.0 or 312.0 are taken.
  const Written cases[] = {
      {"csv_windows_lines_bom_blanks",
       "\xEF\xBB\xBFx,y,vx,vy,mass\r\n\r\n 0 , 0,0,0,1000\r\n\t1e2,+3.,-.5,0,2E-1\r\n\n", 2, 0.2},
      {"csv_no_last_line_end", "x,y,vx,vy,mass\n0,0,0,0,1000", 1, 1000},
      {"json_defaults", R"({"stars": [[0, 0, 0, 0, 1000]], "version": 1, "format": "starsim-setup"})", 1, 1000},
      {"json_whole_as_decimals", R"({"format":"starsim-setup","version":1.0,"width":312.0,"stars":[[0,0,0,0,5e2]]})", 1,
       500},
  };
  for (const Written& w : cases) {
    SetupRecord s;
    // A text that throws is reported by name and skipped, so s is never checked after a failed
    // parse.
    try {
      s = formats::ParseSetup(w.text);
    } catch (const Error& e) {
      ADD_FAILURE() << w.name << ": " << e.what();
      continue;
    }
    EXPECT_EQ(s.stars.size(), w.stars) << w.name;
    EXPECT_EQ(s.stars.back().mass, w.lastMass) << w.name;
    // Every case leaves width, seed, end and limit out, so each must read as the default.
    EXPECT_EQ(s.width, 312) << w.name;
    EXPECT_EQ(s.seed, platform::kDefaultSeed) << w.name;
    EXPECT_EQ(s.end, 1) << w.name;
    EXPECT_EQ(s.limit, 1) << w.name;
  }
}

// Count rows of a star of mass 1 at rest at the origin, one per line.
std::string Rows(int count) {
  std::string rows;
  for (int k = 0; k < count; ++k) rows += "0,0,0,0,1\n";
  return rows;
}

std::string JsonSetup(const std::string& inside) {
  return "{\"format\": \"starsim-setup\", \"version\": 1,\n" + inside + "\n}\n";
}

// Files that are no setup: each gets its one sentence.
TEST(SetupFile, WhatIsNoSetupIsSaidInOneSentence) {
  const std::string header = "x,y,vx,vy,mass\n0,0,0,0,1000\n";
  const std::string stars = "\"stars\": [[0, 0, 0, 0, 1000]]";
  std::string snapshot;
  {
    FreshProgram();
    platform::SetClockForTesting(nullptr);
    // A short genuine run on a small display, so the saved-run case holds a real snapshot's text.
    platform::memory::SetDisplaySize(Form2.window, 60, 50);
    drive::RunPasses(2, {});
    snapshot = formats::SnapshotText(CaptureSnapshot());
  }
  std::string manyJsonRows = "\"stars\": [";
  for (int k = 0; k < 1002; ++k) manyJsonRows += std::string(k > 0 ? ",\n" : "") + "[0, 0, 0, 0, 1]";
  manyJsonRows += "]";
  struct Bad {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // Each position is traced from the text. In "twice", "ecc": 0.1, followed by a space takes 12
  // characters, so the second "ecc" starts at column 13. In comma_decimal the quotes do not hold
  // "0,5" together, so the row reads as 6 values. In plain_text the line is cut short and ends in
  // "...".
  const Bad cases[] = {
      {"empty", "", "the file is empty"},
      {"blank", " \n\t\r\n", "the file is empty"},
      {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "this is a PNG picture, not a setup"},
      {"gzip", std::string("\x1f\x8b\x08\0\0\0\0\0", 8), "this is a compressed (gzip) file, not a setup"},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0",
                   9),
       "the file holds binary data, not text, so it is not a setup"},
      {"no_header", "0,0,0,0,1000\n",
       "line 1: a setup's CSV begins with the header \"x,y,vx,vy,mass\", not \"0,0,0,0,1000\""},
      {"short_header", "x,y,vx,vy\n0,0,0,0\n",
       "line 1: a setup's CSV begins with the header \"x,y,vx,vy,mass\", not \"x,y,vx,vy\""},
      {"plain_text", "Orbits to try: a planet and its moon, and a long line that goes on and on\n",
       "line 1: a setup's CSV begins with the header \"x,y,vx,vy,mass\", not \"Orbits to try: a planet and its moon, "
       "an...\""},
      {"missing_column", header + "1,2,3,4\n",
       "line 3: the row has 4 values, not the 5 of a star (x, y, vx, vy, mass)"},
      {"extra_column", header + "1,2,3,4,5,6\n",
       "line 3: the row has 6 values, not the 5 of a star (x, y, vx, vy, mass)"},
      {"text", header + "\n1,2,3,abc,5\n", "line 4: \"abc\" in column vy is not a number"},
      {"nan", header + "nan,2,3,4,5\n", "line 3: \"nan\" in column x is not a number"},
      {"infinity", header + "1,-inf,3,4,5\n", "line 3: \"-inf\" in column y is not a number"},
      {"hex", header + "0x10,2,3,4,5\n", "line 3: \"0x10\" in column x is not a number"},
      {"comma_decimal", header + "1,2,3,4,\"0,5\"\n",
       "line 3: the row has 6 values, not the 5 of a star (x, y, vx, vy, mass)"},
      {"empty_value", header + "1,,3,4,5\n", "line 3: column y is empty"},
      {"beyond_a_double", header + "1e999,2,3,4,5\n", "line 3: \"1e999\" in column x is more than 1e50 in size"},
      {"too_large", header + "1,2,3,-2e50,5\n", "line 3: \"-2e50\" in column vy is more than 1e50 in size"},
      {"massless", header + "1,2,3,4,0\n",
       "line 3: \"0\" in column mass is not above 0; every star needs a mass above 0"},
      {"negative_mass", header + "1,2,3,4,-1\n",
       "line 3: \"-1\" in column mass is not above 0; every star needs a mass above 0"},
      {"not_utf8", header + "1,\xff\xfe,3,4,5\n", "line 3: \"\\xFF\\xFE\" in column y is not a number"},
      {"header_only", "x,y,vx,vy,mass\n",
       "line 2: no stars after the header; a setup has at least slot 0, the central star"},
      {"1002_stars", "x,y,vx,vy,mass\n" + Rows(1002), "line 1,003: more than 1001 stars (slot 0 and 1000 more)"},
      {"series", "run,pass,StarCount\n1,1,10\n", "this is a series of a run's numbers (CSV), not a setup"},
      {"saved_run", snapshot, "this is a saved run, not a setup"},
      {"dump", "{\"passCount\":5,\"rows\":[],\"seed\":5489,\"stars\":[]}",
       "this is the dump of a run (starsim-batch --dump), not a setup"},
      {"other_json", "{\"stars\": [[0, 0, 0, 0, 1000]]}",
       "this is JSON, but not a setup (it has no \"format\": \"starsim-setup\")"},
      {"json_array", "[[0, 0, 0, 0, 1000]]", "this is JSON, but not a setup"},
      {"json_broken", "{\"format\": \"starsim-setup\",\n \"version\": 1x}",
       "line 2, column 14: not valid JSON: syntax error while parsing object - invalid literal; expected '}'"},
      {"json_cut_short", JsonSetup(stars).substr(0, 60), "the text ends before its JSON does"},
      {"json_nan", JsonSetup("\"stars\": [[NaN, 0, 0, 0, 1000]]"),
       "line 2, column 12: not valid JSON: syntax error while parsing value - invalid literal"},
      {"json_overflow", JsonSetup("\"stars\": [[1e999, 0, 0, 0, 1000]]"),
       "line 2, column 16: not valid JSON: number overflow parsing '1e999'"},
      {"version_2", "{\"format\": \"starsim-setup\", \"version\": 2, " + stars + "}",
       "line 1, column 40: this setup is of version 2; this program reads version 1"},
      {"no_version", "{\"format\": \"starsim-setup\", " + stars + "}", "the setup has no \"version\""},
      {"no_stars", JsonSetup("\"width\": 312"), "the setup has no \"stars\""},
      {"unknown_key", JsonSetup(stars + ", \"colour\": 3"), "line 2, column 32: unknown key \"colour\""},
      {"twice", JsonSetup("\"ecc\": 0.1, \"ecc\": 0.2, " + stars), "line 2, column 13: \"ecc\" is given twice"},
      {"number_as_text", JsonSetup("\"ecc\": \"0.5\", " + stars),
       "line 2, column 8: \"ecc\" is a string, not a number"},
      {"text_as_number", JsonSetup("\"title\": 5, " + stars), "line 2, column 10: \"title\" is a number, not a string"},
      {"stars_as_number", JsonSetup("\"stars\": 5"), "line 2, column 10: \"stars\" is a number, not a list of stars"},
      {"stars_empty", JsonSetup("\"stars\": []"),
       "line 2, column 10: \"stars\" is empty; a setup has at least slot 0, the central star"},
      {"star_as_number", JsonSetup("\"stars\": [5]"),
       "line 2, column 11: star 0 is a number, not a list of its 5 values (x, y, vx, vy, mass)"},
      {"four_values", JsonSetup("\"stars\": [[0, 0, 0, 0, 1000],\n  [1, 2, 3, 4]]"),
       "line 3, column 3: star 1 has 4 values, not the 5 of a star (x, y, vx, vy, mass)"},
      {"value_as_text", JsonSetup("\"stars\": [[0, 0, 0, 0, 1000],\n  [1, 2, 3, \"4\", 5]]"),
       "line 3, column 13: vy of star 1 is a string, not a number"},
      {"value_as_list", JsonSetup("\"stars\": [[0, 0, 0, 0, 1000],\n  [1, [2], 3, 4, 5]]"),
       "line 3, column 7: y of star 1 is a list, not a number"},
      {"json_massless", JsonSetup("\"stars\": [[0, 0, 0, 0, 1000],\n  [1, 2, 3, 4, 0]]"),
       "line 3, column 16: mass of star 1 (0) is not above 0; every star needs a mass above 0"},
      {"json_too_large", JsonSetup("\"stars\": [[0, 0, 0, 0, 1000],\n  [2e60, 2, 3, 4, 1]]"),
       "line 3, column 4: x of star 1 (2e+60) is more than 1e50 in size"},
      {"json_1002_stars", JsonSetup(manyJsonRows), "line 1,003, column 1: more than 1001 stars (slot 0 and 1000 more)"},
      {"narrow", JsonSetup("\"width\": 20, " + stars),
       "line 2, column 10: \"width\" is 20; a display is 40 to 16384 pixels wide and high"},
      {"fraction_of_a_pixel", JsonSetup("\"height\": 279.5, " + stars),
       "line 2, column 11: \"height\" is 279.5, not a whole number"},
      {"seed_negative", JsonSetup("\"seed\": -1, " + stars),
       "line 2, column 9: \"seed\" is -1; a seed is 0 to 4294967295"},
      {"seed_too_large", JsonSetup("\"seed\": 4294967296, " + stars),
       "line 2, column 9: \"seed\" is 4294967296; a seed is 0 to 4294967295"},
      {"bad_name", JsonSetup("\"name\": \"Two Words\", " + stars),
       "line 2, column 9: the name \"Two Words\" is not 1 to 32 lower-case letters, digits and '-'"},
      {"title_of_two_lines", JsonSetup("\"title\": \"one\\ntwo\", " + stars),
       "line 2, column 10: the title is not one line of text"},
      {"json_not_utf8", JsonSetup("\"title\": \"\xff\", " + stars),
       "line 2, column 11: not valid JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {"larger_than_a_setup", std::string(formats::kSetupMostBytes + 1, ' '),
       "the file is 1 MiB, more than the 1 MiB a setup may take"},
  };
  // The message starts as "accepted", so a text that parses without throwing fails the comparison.
  for (const Bad& bad : cases) {
    std::string message = "accepted";
    try {
      formats::ParseSetup(bad.bytes);
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, bad.says) << bad.name;
  }
  // FreshProgram installed Tick and the run itself put the default clock back, so this ends the
  // test on the default clock.
  platform::SetClockForTesting(nullptr);
}

// The file as a whole: missing, a folder, too large to read; the runner says
// the same in one line and ends before its first pass.
TEST(SetupFile, TheFileIsNamedAndTheRunnerEndsAtOnce) {
  const TempDir dir;
  const std::string missing = (dir / "missing.csv").string();
  const std::string folder = (dir / "folder").string();
  const std::string huge = (dir / "huge.json").string();
  const std::string text = (dir / "text.csv").string();
  fs::create_directory(folder);
  {
    // 100 MB, sparse: no disk is used.
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 100 << 20 is 104857600 bytes, 100 MiB, which the message reports by that size.
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
    std::ofstream(text) << "x,y,vx,vy,mass\n0,0,0,0,1000\n1,2,3,abc,5\n";
  }
  const std::pair<std::string, std::string> files[] = {
      {missing, "No such file or directory"},
      {folder, "it is a folder"},
      {huge, "the file is 100 MiB, more than the 1 MiB a setup may take"},
      {text, "line 3: \"abc\" in column vy is not a number"},
  };
  for (const auto& [path, says] : files) {
    // The reader's message names the path, then gives the reason.
    const std::string expected = "cannot load '" + path + "': " + says;
    try {
      formats::ReadSetupFile(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    // A run this long would not end in time: the file is checked first.
    const Outcome outcome = RunBatch({"--setup", path, "--passes", "2000000000"}, {}, {"timeout", "60"});
    // The runner prints the same message after "starsim-batch: " with status 1 and nothing on
    // standard output.
    EXPECT_EQ(outcome.status, 1) << path;
    EXPECT_EQ(outcome.err, "starsim-batch: " + expected + "\n");
    EXPECT_EQ(outcome.out, "");
  }
  // A name that is no file is looked up as a lesson, and an unknown one says how to list the
  // lessons.
  const Outcome unknown = RunBatch({"--setup", "no-such-lesson"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "starsim-batch: there is no setup file or lesson named 'no-such-lesson' (starsim-batch --list-setups "
            "lists the lessons)\n");
}

// The runner's options beside a setup, and its stars written as one.
TEST(SetupProgram, OptionsTakeThePlaceOfTheSetupsAndItsStarsAreWrittenBack) {
  const TempDir dir;
  // Three rows, so N is 2, on a 320 by 240 display with seed 5.
  SetupRecord setup =
      With({kSun, Circling(0, 0, 40, 0, 1000, 1), Circling(0, 0, 80, 2, 1000, 1)}, 1, 0.1, 1, 1, 320, 240, 5);
  const std::string file = (dir / "s.json").string();
  formats::WriteSetupFile(file, setup);
  // The options replace the file's values: End 4.5 gives a star count end of 4, Eccentricity -0.25
  // is kept because only values above 0.9 are lowered, and "abc" reads as 0, which is raised to 1.
  // Width 200 with the file's height 240 gives an orbit radius of (200 + 240) / 4 = 110.
  const Outcome outcome =
      RunBatch({"--setup",  file,     "--limit", "2",       "--ecc", "-0.25",        "--end",
                "4.5",      "--mcor", "abc",     "--width", "200",   "--seed",       "9",
                "--passes", "10",     "--quiet", "--dump",  "-",     "--save-setup", (dir / "out.json").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const json dump = json::parse(outcome.out);
  EXPECT_EQ(dump["Limit"], 2);
  EXPECT_EQ(dump["Eccentricity"], -0.25);
  EXPECT_EQ(dump["StarCountEnd"], 4);
  EXPECT_EQ(dump["MassCorrection"], 1.0);  // "abc" reads 0, raised to 1
  EXPECT_EQ(dump["OrbitRadiusMax"], (200.0 + 240.0) / 4.0);
  EXPECT_EQ(dump["seed"], 9);
  EXPECT_EQ(dump["StarCountStart"], 2.0);

  // The written setup holds the values the run used: the options where given, and the file's
  // height otherwise.
  const SetupRecord written = formats::ReadSetupFile((dir / "out.json").string());
  EXPECT_EQ(written.width, 200);
  EXPECT_EQ(written.height, 240);
  EXPECT_EQ(written.seed, 9u);
  EXPECT_EQ(written.limit, 2);
  ASSERT_EQ(written.stars.size(), 3u);
  // Column 2 of each dump row is vx, and it must match the written setup bit for bit.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(Bits(written.stars[k].vx), Bits(dump["stars"][k][2].get<double>()));

  // The dump's star table as a CSV (its own numbers, read back exactly),
  // with the same fields, size and seed, starts the run the written setup
  // starts.
  std::string csv = "x,y,vx,vy,mass\n";
  // nlohmann's dump() writes each double so that it reads back as the same bits, which lets the
  // CSV built here start the same run.
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t c = 0; c < 5; ++c) csv += dump["stars"][k][c].dump() + (c < 4 ? "," : "\n");
  }
  std::ofstream(dir / "from-dump.csv") << csv;
  const std::vector<std::string> fields = {"--limit",  "2",   "--ecc",    "-0.25",  "--end",  "4",
                                           "--width",  "200", "--height", "240",    "--seed", "9",
                                           "--passes", "300", "--quiet",  "--dump", "-"};
  std::vector<std::string> fromDump = {"--setup", (dir / "from-dump.csv").string()};
  std::vector<std::string> fromSetup = {"--setup", (dir / "out.json").string(), "--passes", "300", "--quiet", "--dump",
                                        "-"};
  // The CSV run gets the fields as options, while the JSON run reads them from the written setup;
  // their dumps must be identical.
  fromDump.insert(fromDump.end(), fields.begin(), fields.end());
  const Outcome a = RunBatch(fromDump);
  const Outcome b = RunBatch(fromSetup);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(a.out == b.out);

  // A CSV holds the stars alone.
  const Outcome csvOut =
      RunBatch({"--setup", file, "--passes", "1", "--quiet", "--save-setup", "-", "--runs", "1"}, {});
  ASSERT_EQ(csvOut.status, 0) << csvOut.err;
  EXPECT_TRUE(csvOut.out.starts_with("{\n  \"format\": \"starsim-setup\""));
  const Outcome asCsv =
      RunBatch({"--setup", file, "--passes", "1", "--quiet", "--save-setup", (dir / "OUT.CSV").string()});
  ASSERT_EQ(asCsv.status, 0) << asCsv.err;
  EXPECT_TRUE(ReadFile(dir / "OUT.CSV").starts_with("x,y,vx,vy,mass\n"));
}

// Each parameter is a whole command line the runner must refuse before doing anything.
class BadSetupCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

// A refused command line exits with status 2, prints the usage to the error stream and prints
// nothing on standard output.
TEST_P(BadSetupCommandLine, ShowsUsageAndExitsWith2) {
  const Outcome outcome = RunBatch(GetParam());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("Usage:"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

// A star count or a resume beside a setup, a width below the 40-pixel smallest display, --setup
// with no value, and both outputs sent to standard output.
INSTANTIATE_TEST_SUITE_P(Cases, BadSetupCommandLine,
                         ::testing::Values(std::vector<std::string>{"--setup", "kepler", "--stars", "5"},
                                           std::vector<std::string>{"--setup", "kepler", "--resume", "s.json"},
                                           std::vector<std::string>{"--setup", "kepler", "--width", "39"},
                                           std::vector<std::string>{"--setup"},
                                           std::vector<std::string>{"--save-setup", "-", "--dump", "-"}));

}  // namespace
}  // namespace starsim::testing
