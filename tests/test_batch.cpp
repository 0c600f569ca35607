// The headless runner: its run driving, the dump and the PNG in process, and
// the starsim-batch program itself (path in STARSIM_BATCH) for the command
// line, exit statuses and reproducibility. Where outputs go is in
// test_output_file.cpp.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/state.h"
#include "files_fixture.h"
#include "formats/dump.h"
#include "formats/output_file.h"
#include "formats/png.h"
#include "platform/toolkit_memory.h"
#include "png_fixture.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/table_window.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compares doubles by their bit patterns, so 0.0 and -0.0 differ (0 against 0x8000000000000000)
// and a NaN equals itself, which == would not give.
std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

using starsim::testing::Outcome;
using starsim::testing::Picture;
using starsim::testing::ReadFile;
using starsim::testing::ReadPng;
using starsim::testing::RunBatch;
using starsim::testing::TempDir;

// ---------------------------------------------------------------------------
// In process: one short run of 100 stars, stopped after 20 passes by the
// runner's own driver.

constexpr long long kPasses = 20;

// All tests share one run made once for the suite; each test then reads or plants values in the
// state that run left.
class BatchOutputTest : public ::testing::Test {
 protected:
  // The toolkit and random generator are reset before StartProgram so that the run starts from the
  // same seed every time. The star count is typed only after StartProgram, because start-up
  // creates the fields with their own texts.
  static void SetUpTestSuite() {
    platform::memory::Reset();
    platform::ResetRandomForTesting();
    starsim::StartProgram();
    platform::memory::Type(starsim::Form1.Tstars, "100");
    // passesSeen_ is static, so it is emptied here in case the suite is set up again in the same
    // process.
    passesSeen_.clear();
    // The driver ends the run after kPasses passes and calls the lambda with each pass number as
    // it ends.
    starsim::drive::RunPasses(kPasses, [](long long pass) { passesSeen_.push_back(pass); });
  }

  // Tests that plant values put the state back for the next one.
  void SetUp() override {
    // The whole state and run context are copied here and written back in TearDown, so values a
    // test plants never reach the next test.
    savedSim_ = starsim::Sim;
    savedRun_ = starsim::LastRun;
  }
  void TearDown() override {
    starsim::Sim = savedSim_;
    starsim::LastRun = savedRun_;
  }

  // The dump goes through its text form and back, so the tests see what a reader of the file would
  // see rather than the in-memory values.
  static json Reparsed() { return json::parse(starsim::formats::DumpText(starsim::DumpOfRun())); }

  static inline std::vector<long long> passesSeen_;
  starsim::SimulationState savedSim_;
  starsim::RunContext savedRun_;
};

// Every pass from 1 to 20 must be reported once and in order; after the stop the button is back to
// End and no run is in progress.
TEST_F(BatchOutputTest, RunStopsAfterTheGivenPassWithEveryPassReported) {
  EXPECT_EQ(starsim::LastRun.passCount, kPasses);
  std::vector<long long> expected;
  for (long long p = 1; p <= kPasses; ++p) expected.push_back(p);
  EXPECT_EQ(passesSeen_, expected);
  EXPECT_FALSE(starsim::RunInProgress());
  EXPECT_EQ(platform::ButtonCaption(starsim::Form1.CommandEnd), "End");
}

TEST_F(BatchOutputTest, DumpHoldsEveryKeyAndAllStarSlots) {
  const json dump = Reparsed();
  for (const char* key : {"passCount", "StarCount", "StarCountStart", "StarCountEnd", "Limit", "Eccentricity",
                          "MassCorrection", "OrbitRadiusMax", "rmin", "imin", "jmin"}) {
    ASSERT_TRUE(dump.contains(key)) << key;
    EXPECT_TRUE(dump[key].is_number()) << key;
  }
  EXPECT_EQ(dump["passCount"], kPasses);
  // The dump orders the closest pair smaller index first: with imin 7 and jmin 3 in LastRun it
  // holds imin 3 and jmin 7.
  EXPECT_EQ(dump["imin"], std::min(starsim::LastRun.imin, starsim::LastRun.jmin));
  EXPECT_EQ(dump["jmin"], std::max(starsim::LastRun.imin, starsim::LastRun.jmin));

  const starsim::RunCounts& c = starsim::Counts;
  EXPECT_EQ(
      dump["counts"],
      (json{{"merges", c.merges}, {"replacements", c.replacements}, {"removals", c.removals}, {"escapes", c.escapes}}));

  const starsim::ControlWindow& f = starsim::Form1;
  // The fields are recorded as the texts the control window shows, with row 1 of the two-row
  // result fields.
  EXPECT_EQ(dump["fields"], (json{{"Tstars", platform::FieldText(f.Tstars)},
                                  {"Timax", platform::FieldText(f.Timax)},
                                  {"Tiend", platform::FieldText(f.Tiend)},
                                  {"Tmcor", platform::FieldText(f.Tmcor)},
                                  {"Tiprint(1)", platform::FieldText(f.Tiprint[1])},
                                  {"Tjprint(1)", platform::FieldText(f.Tjprint[1])},
                                  {"Trmin(1)", platform::FieldText(f.Trmin[1])}}));

  // "rows" holds one visibility flag per table row, in row order.
  ASSERT_EQ(dump["rows"].size(), static_cast<std::size_t>(starsim::TableRows));
  for (int k = 0; k < starsim::TableRows; ++k) {
    EXPECT_EQ(dump["rows"][static_cast<std::size_t>(k)],
              platform::IsControlVisible(starsim::Form3.Text1[static_cast<std::size_t>(k)]))
        << "row " << k;
  }

  // Every star slot is dumped, live or not, as five numbers in the order x, y, vx, vy, mass.
  ASSERT_EQ(dump["stars"].size(), static_cast<std::size_t>(starsim::StarSlots));
  for (const json& star : dump["stars"]) ASSERT_EQ(star.size(), 5u);
}

TEST_F(BatchOutputTest, NumbersReadBackBitForBit) {
  // Values that a printed form loses easily, planted in slot 1000 and in the
  // closest approach; the rest is what the run left.
  starsim::SimulationState& s = starsim::Sim;
  s.StarX[1000] = 0.1;
  // -0.0 differs from 0.0 only in its sign bit, which a printed "0" would drop.
  s.StarY[1000] = -0.0;
  // The smallest subnormal and the largest double test both ends of the exponent range.
  s.StarVX[1000] = std::numeric_limits<double>::denorm_min();
  s.StarVY[1000] = std::numeric_limits<double>::max();
  s.StarMass[1000] = 1.0 / 3.0;
  // nextafter(2.0, 3.0) is 2 + 2^-51; printing too few digits would read it back as 2.
  starsim::LastRun.rmin = std::nextafter(2.0, 3.0);
  // 147.1f widened to double is exactly 147.100006103515625, so the dump must hold the widened
  // value and not 147.1.
  s.OrbitRadiusMax = 147.1f;  // not a short decimal as a double

  const json dump = Reparsed();
  // Every slot is compared, so a planted value that spoils its neighbours would also show up.
  for (std::size_t k = 0; k < static_cast<std::size_t>(starsim::StarSlots); ++k) {
    const json& star = dump["stars"][k];
    const double expected[5] = {s.StarX[k], s.StarY[k], s.StarVX[k], s.StarVY[k], s.StarMass[k]};
    for (std::size_t n = 0; n < 5; ++n) {
      ASSERT_EQ(Bits(star[n].get<double>()), Bits(expected[n])) << "slot " << k << " column " << n;
    }
  }
  EXPECT_EQ(Bits(dump["rmin"].get<double>()), Bits(starsim::LastRun.rmin));
  EXPECT_EQ(Bits(dump["OrbitRadiusMax"].get<double>()), Bits(static_cast<double>(s.OrbitRadiusMax)));
  EXPECT_EQ(Bits(dump["StarCount"].get<double>()), Bits(s.StarCount));
  EXPECT_EQ(Bits(dump["StarCountStart"].get<double>()), Bits(s.StarCountStart));
  EXPECT_EQ(Bits(dump["Eccentricity"].get<double>()), Bits(s.Eccentricity));
  EXPECT_EQ(Bits(dump["MassCorrection"].get<double>()), Bits(s.MassCorrection));
}

// JSON has no literal for NaN or infinity, so each non-finite number must be written as null.
TEST_F(BatchOutputTest, NonFiniteNumbersAreNull) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  starsim::Sim.StarX[3] = std::numeric_limits<double>::quiet_NaN();
  starsim::Sim.StarVY[4] = kInf;
  starsim::Sim.StarMass[5] = -kInf;
  starsim::Sim.OrbitRadiusMax = std::numeric_limits<float>::infinity();
  starsim::LastRun.rmin = std::numeric_limits<double>::quiet_NaN();

  const json dump = Reparsed();
  EXPECT_TRUE(dump["stars"][3][0].is_null());
  EXPECT_TRUE(dump["stars"][4][3].is_null());
  EXPECT_TRUE(dump["stars"][5][4].is_null());
  EXPECT_TRUE(dump["OrbitRadiusMax"].is_null());
  EXPECT_TRUE(dump["rmin"].is_null());
  // The y of star 3, next to its NaN x, must still be a number: null replaces only the non-finite
  // entry.
  EXPECT_TRUE(dump["stars"][3][1].is_number());
}

TEST_F(BatchOutputTest, PngHoldsTheDisplayPixelsExactly) {
  const platform::Window display = starsim::Form2.window;
  const std::vector<platform::Color>& pixels = platform::memory::Pixels(display);
  const int width = platform::memory::DisplayWidth(display);
  const int height = platform::memory::DisplayHeight(display);
  const TempDir dir;
  const fs::path file = dir / "display.png";
  // The display's pixels are encoded, written to a file and decoded again, so this covers the
  // encoder and the file writing together.
  starsim::formats::WriteOutputFile(file.string(), starsim::formats::EncodePng(width, height, pixels));

  const Picture picture = ReadPng(file);
  EXPECT_EQ(picture.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
  EXPECT_EQ(picture.width, width);
  EXPECT_EQ(picture.height, height);
  // Trails of several colours and the background: a swapped channel or a
  // shifted row would show.
  EXPECT_TRUE(picture.pixels == pixels);
}

// ---------------------------------------------------------------------------
// The program.

// A sweep path of another processor than this build's.
#if defined(__x86_64__)
constexpr const char* kForeignPath = "neon";
#else
// On any build other than x86-64, "sse2" is the path of another processor; on x86-64 it is "neon".
constexpr const char* kForeignPath = "sse2";
#endif

// Each parameter is a whole argument list that the program must reject as a usage error.
class BadCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

// A usage error means status 2, a usage text on standard error and nothing on standard output.
TEST_P(BadCommandLine, ShowsUsageAndExitsWith2) {
  const Outcome outcome = RunBatch(GetParam());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("Usage:"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

// Rejected here: malformed or out-of-range numbers, two outputs on standard output whether named
// "-", /dev/stdout or /dev/fd/1, --every and --fps without the output they belong to, seeds that
// are not plain digits, options that clash with --resume, and sweep names in another case or of
// another processor.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    ::testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"stray"},
                      std::vector<std::string>{"--passes", "abc"}, std::vector<std::string>{"--passes", "0"},
                      std::vector<std::string>{"--passes", "1.5"}, std::vector<std::string>{"--passes"},
                      std::vector<std::string>{"--runs", "0"}, std::vector<std::string>{"--width", "16385"},
                      std::vector<std::string>{"--height", "0"},
                      std::vector<std::string>{"--width", "5", "--height", "5"},
                      // (16 + 4) / 4 is exactly 5: still too small.
                      std::vector<std::string>{"--width", "16", "--height", "4"},
                      // Two outputs in one stream.
                      std::vector<std::string>{"--dump", "-", "--png", "-"},
                      std::vector<std::string>{"--png", "-", "--dump", "/dev/stdout"},
                      std::vector<std::string>{"--series", "-", "--gif", "/dev/fd/1"},
                      // Options of the series and the animation.
                      std::vector<std::string>{"--every", "5"},
                      std::vector<std::string>{"--series", "s.csv", "--every", "0"},
                      std::vector<std::string>{"--series", "s.csv", "--fps", "10"},
                      std::vector<std::string>{"--gif", "g.gif", "--fps", "0"},
                      std::vector<std::string>{"--gif", "g.gif", "--fps", "50.5"},
                      std::vector<std::string>{"--gif", "g.gif", "--fps", "nan"},
                      std::vector<std::string>{"--gif", "g.gif", "--fps", "25fps"},
                      std::vector<std::string>{"--save", "-", "--dump", "-"},
                      // Seeds: whole numbers from 0 to 2^32 - 1, digits only.
                      std::vector<std::string>{"--seed", "-1"}, std::vector<std::string>{"--seed", "4294967296"},
                      std::vector<std::string>{"--seed", "1.5"}, std::vector<std::string>{"--seed", "0x10"},
                      std::vector<std::string>{"--seed", "+5"}, std::vector<std::string>{"--seed", " 5"},
                      std::vector<std::string>{"--seed", ""},
                      // A resumed run has the snapshot's fields and display.
                      std::vector<std::string>{"--resume", "s.json", "--stars", "5"},
                      std::vector<std::string>{"--resume", "s.json", "--limit", "2"},
                      std::vector<std::string>{"--resume", "s.json", "--width", "400"},
                      // A snapshot needs the desktop's smallest display.
                      std::vector<std::string>{"--save", "s.json", "--width", "39"},
                      // Sweep paths by their names; none of another processor.
                      std::vector<std::string>{"--sweep", "fast"}, std::vector<std::string>{"--sweep", "SSE2"},
                      std::vector<std::string>{"--sweep", kForeignPath}));

TEST(BatchProgram, EveryOutputIsCheckedBeforeTheRun) {
  // A run of this length would not end within the time limit: only a check
  // made before the first pass ends the program in time.
  const TempDir dir;
  for (const char* option : {"--dump", "--png"}) {
    // The folder "missing" is never created, so this target cannot be opened.
    const std::string target = (dir.path() / "missing" / "x.out").string();
    const Outcome outcome =
        RunBatch({"--stars", "1000", "--passes", "2000000000", option, target}, {}, {"timeout", "60"});
    // Status 1 marks an output error, apart from the usage status 2; the message quotes the target
    // and then names its folder.
    EXPECT_EQ(outcome.status, 1) << option;
    EXPECT_NE(outcome.err.find("'" + target + "': the folder '"), std::string::npos) << option << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << option;
  }
}

// Neither run is given a seed, so both use the default; the dumps and PNGs must match byte for
// byte.
TEST(BatchProgram, IdenticalRunsWriteIdenticalFiles) {
  const TempDir dir;
  for (const char* name : {"a", "b"}) {
    const fs::path base = dir / name;
    const Outcome outcome = RunBatch(
        {"--stars", "1000", "--passes", "30", "--dump", base.string() + ".json", "--png", base.string() + ".png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  const std::string dump = ReadFile(dir / "a.json");
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ(dump, ReadFile(dir / "b.json"));
  EXPECT_EQ(ReadFile(dir / "a.png"), ReadFile(dir / "b.png"));
  // The dump records the start count as the number 1000.0 taken from --stars.
  EXPECT_EQ(json::parse(dump)["StarCountStart"], 1000.0);
}

// The scalar path is the reference. Each vector path of this processor, and "auto", must write the
// same bytes; on other processors only the scalar path runs.
TEST(BatchProgram, EverySweepPathWritesTheSameFiles) {
  const TempDir dir;
  std::vector<std::string> paths = {"scalar"};
#if defined(__x86_64__)
  paths.insert(paths.end(), {"sse2", "auto"});
#elif defined(__aarch64__)
  paths.insert(paths.end(), {"neon", "auto"});
#endif
  for (const std::string& path : paths) {
    const fs::path base = dir / path;
    const Outcome outcome = RunBatch({"--stars", "300", "--passes", "40", "--sweep", path, "--dump",
                                      base.string() + ".json", "--png", base.string() + ".png"});
    ASSERT_EQ(outcome.status, 0) << path << ": " << outcome.err;
  }
  for (const std::string& path : paths) {
    EXPECT_EQ(ReadFile(dir / (path + ".json")), ReadFile(dir / "scalar.json")) << path;
    EXPECT_EQ(ReadFile(dir / (path + ".png")), ReadFile(dir / "scalar.png")) << path;
  }
}

TEST(BatchProgram, OptionsGoToTheirFieldsAndRunsFollowOneAnother) {
  const TempDir dir;
  const fs::path dump = dir / "d.json";
  const Outcome outcome = RunBatch({"--stars", "50", "--end", "60", "--ecc", "0.25", "--mcor", "2", "--limit", "3",
                                    "--runs", "2", "--passes", "5", "--dump", dump.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // One line per run.
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(R"((run [12]  passes 5  passes/s \S+  StarCount \S+  )"
                                                       R"(mergers \d+  rmin \S+ \(\d+, \d+\)\n){2})")))
      << outcome.out;
  const json d = json::parse(ReadFile(dump));
  // With --runs 2 and one dump name, the values read here are those of the second run, which is
  // why the start count is only bounded below.
  EXPECT_EQ(d["passCount"], 5);
  EXPECT_EQ(d["Eccentricity"], 0.25);
  EXPECT_EQ(d["MassCorrection"], 2.0);
  EXPECT_EQ(d["Limit"], 3);
  EXPECT_EQ(d["StarCountEnd"], 60);
  // The second run starts from the count the first one left in the field.
  EXPECT_GE(d["StarCountStart"].get<double>(), 50.0);
}

TEST(BatchProgram, PngHasTheDisplaySizeAndTheCentralStarInBlack) {
  const TempDir dir;
  const fs::path png = dir / "p.png";
  const Outcome outcome =
      RunBatch({"--stars", "100", "--passes", "20", "--width", "200", "--height", "150", "--png", png.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Picture picture = ReadPng(png);
  ASSERT_EQ(picture.width, 200);
  ASSERT_EQ(picture.height, 150);
  EXPECT_EQ(picture.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
  // The centre of a 200 by 150 display is row 75, column 100, index 75 * 200 + 100 = 15100, where
  // the central star is drawn in black; the corner keeps the background.
  EXPECT_EQ(picture.pixels[75 * 200 + 100], 0x000000u);
  EXPECT_EQ(picture.pixels[0], platform::kDisplayBackground);
}

// A value the run does not use as given is named once on standard error,
// with what the run uses; the run and its exit status are those of --quiet.
TEST(BatchProgram, SaysWhenTheRunCorrectsAValueItWasGiven) {
  // Each case pairs arguments with the exact notices expected on standard error.
  const struct {
    std::vector<std::string> args;
    std::string says;  // "" : nothing
  } cases[] = {
      {{"--ecc", "5"}, "starsim-batch: --ecc 5: the run uses 0.9, the largest eccentricity\n"},
      {{"--stars", "abc"}, "starsim-batch: --stars abc: read as 0, the run uses 10 stars (0 stands for 10)\n"},
      {{"--stars", "1500", "--mcor", "0.25"},
       "starsim-batch: --stars 1500: the run uses 1000 stars, the most\n"
       "starsim-batch: --mcor 0.25: the run uses 1, the least mass correction\n"},
      {{"--end", "2.5", "--limit", "-1e9"},
       "starsim-batch: --end 2.5: the run uses 2 (the nearest whole number)\n"
       "starsim-batch: --limit -1e9: the run uses -32768, the least\n"},
      {{"--ecc", "0,5"}, "starsim-batch: --ecc 0,5: read as 0\n"},
      {{"--stars", " 30", "--ecc", "-0.5", "--end", "40", "--limit", "0"}, ""},
  };
  // Each case runs twice, once with --quiet; the same dump on standard output shows that the
  // notices leave the run unchanged.
  for (const auto& c : cases) {
    // Three passes keep each run short; the dump goes to standard output so that the two runs can
    // be compared.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--passes", "3", "--dump", "-"});
    const Outcome told = RunBatch(args);
    args.push_back("--quiet");
    const Outcome quiet = RunBatch(args);
    ASSERT_EQ(told.status, 0) << told.err;
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(told.out, quiet.out);
    // The notices come first, then the summary line of run 1, which --quiet also drops.
    EXPECT_TRUE(told.err.starts_with(c.says)) << told.err;  // then the summary line
    EXPECT_TRUE(told.err.substr(c.says.size()).starts_with("run 1  passes 3 ")) << told.err;
  }
}

// --events: a row per merger, replacement, removal and escape, a file per
// run with {run}, as many of each kind as the run counted.
TEST(BatchProgram, EventsOfEachRunAsManyAsItCounted) {
  // These options must give each run at least one escape and one removal, as the checks below
  // require.
  const TempDir dir;
  const Outcome outcome =
      RunBatch({"--stars", "300", "--end", "310", "--ecc", "-0.99", "--passes", "300", "--runs", "2", "--events",
                (dir / "events-{run}.csv").string(), "--dump", (dir / "dump-{run}.json").string(), "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const char* run : {"1", "2"}) {
    const std::string text = ReadFile(dir / ("events-" + std::string(run) + ".csv"));
    // Eight columns in a fixed order; the header is skipped before the rows are counted.
    ASSERT_TRUE(text.starts_with("run,pass,kind,id,other,x,y,mass\n")) << text.substr(0, 100);
    std::map<std::string, long long> kinds;
    std::istringstream lines(text.substr(text.find('\n') + 1));
    long long lastPass = 0;
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> cells;
      std::istringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
      ASSERT_EQ(cells.size(), 8U) << line;
      EXPECT_EQ(cells[0], run);
      const long long pass = std::stoll(cells[1]);
      // Rows come in pass order; equal pass numbers are allowed because one pass may record
      // several events.
      EXPECT_GE(pass, lastPass);
      EXPECT_LE(pass, 300);
      lastPass = pass;
      // The kind column is tallied and compared with the counts the same run's dump holds.
      ++kinds[cells[2]];
    }
    const json counts = json::parse(ReadFile(dir / ("dump-" + std::string(run) + ".json")))["counts"];
    EXPECT_EQ(kinds["merge"], counts["merges"].get<long long>());
    EXPECT_EQ(kinds["replace"], counts["replacements"].get<long long>());
    EXPECT_EQ(kinds["remove"], counts["removals"].get<long long>());
    EXPECT_EQ(kinds["escape"], counts["escapes"].get<long long>());
    EXPECT_GT(kinds["escape"], 0);
    EXPECT_GT(kinds["remove"], 0);
  }
  // Taking them changes no bit of the runs.
  const Outcome without = RunBatch({"--stars", "300", "--end", "310", "--ecc", "-0.99", "--passes", "300", "--runs",
                                    "2", "--dump", (dir / "plain-{run}.json").string(), "--quiet"});
  ASSERT_EQ(without.status, 0) << without.err;
  for (const char* run : {"1", "2"}) {
    EXPECT_EQ(ReadFile(dir / ("plain-" + std::string(run) + ".json")),
              ReadFile(dir / ("dump-" + std::string(run) + ".json")));
  }
}

}  // namespace
