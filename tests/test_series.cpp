// Time series and animations: the diagnostics against a step-by-step
// reference, what mergers and a two-body orbit do to them, the CSV's numbers,
// and starsim-batch's --series, --gif, {run} names and early checks (the
// program's path in STARSIM_BATCH).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/diagnostics.h"
#include "engine/exact_trig.h"
#include "engine/state.h"
#include "files_fixture.h"
#include "formats/gif.h"
#include "formats/series.h"
#include "png_fixture.h"
#include "program_fixture.h"
#include "tools/batch_outputs.h"
#include "tools/pass_driver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using starsim::Diagnostics;
using starsim::testing::BatchCommand;
using starsim::testing::DirEntries;
using starsim::testing::Outcome;
using starsim::testing::Picture;
using starsim::testing::ReadFile;
using starsim::testing::ReadPng;
using starsim::testing::RunBatch;
using starsim::testing::TempDir;

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// A star table as plain arrays: the live state, or one read from a dump.
struct Table {
  double count = 0;
  std::vector<double> x, y, vx, vy, m;
};

Table LiveTable() {
  const starsim::SimulationState& s = starsim::Sim;
  Table t;
  t.count = s.StarCount;
  t.x.assign(s.StarX.begin(), s.StarX.end());
  t.y.assign(s.StarY.begin(), s.StarY.end());
  t.vx.assign(s.StarVX.begin(), s.StarVX.end());
  t.vy.assign(s.StarVY.begin(), s.StarVY.end());
  t.m.assign(s.StarMass.begin(), s.StarMass.end());
  return t;
}

// The diagnostics written out as their definition reads, one pair at a
// time (i outside, j inside), in the documented order of additions: the
// shipping code's vector lanes and loop order must give these bits.
Diagnostics Reference(const Table& t) {
  std::vector<std::size_t> live;
  for (std::size_t k = 0; k < t.m.size() && static_cast<double>(k) <= t.count; ++k) {
    if (t.m[k] > 0) live.push_back(k);
  }
  Diagnostics d;
  d.live = static_cast<int>(live.size());
  for (const std::size_t k : live) {
    d.mass = d.mass + t.m[k];
    d.px = d.px + t.m[k] * t.vx[k];
    d.py = d.py + t.m[k] * t.vy[k];
    d.Lz = d.Lz + t.m[k] * (t.x[k] * t.vy[k] - t.y[k] * t.vx[k]);
    d.kinetic = d.kinetic + (0.5 * t.m[k]) * (t.vx[k] * t.vx[k] + t.vy[k] * t.vy[k]);
  }
  double pairs = 0;
  for (std::size_t a = 0; a < live.size(); ++a) {
    double s = 0;
    for (std::size_t b = a + 1; b < live.size(); ++b) {
      const double dx = t.x[live[a]] - t.x[live[b]];
      const double dy = t.y[live[a]] - t.y[live[b]];
      s = s + t.m[live[b]] / std::sqrt(dx * dx + dy * dy);
    }
    pairs = pairs + t.m[live[a]] * s;
  }
  d.potential = 0.0 - pairs;
  d.energy = d.kinetic + d.potential;
  return d;
}

void ExpectSameBits(const Diagnostics& actual, const Diagnostics& expected) {
  EXPECT_EQ(actual.live, expected.live);
  const std::pair<const char*, std::pair<double, double>> values[] = {
      {"mass", {actual.mass, expected.mass}},
      {"px", {actual.px, expected.px}},
      {"py", {actual.py, expected.py}},
      {"Lz", {actual.Lz, expected.Lz}},
      {"kinetic", {actual.kinetic, expected.kinetic}},
      {"potential", {actual.potential, expected.potential}},
      {"energy", {actual.energy, expected.energy}},
  };
  for (const auto& [name, pair] : values) {
    EXPECT_EQ(Bits(pair.first), Bits(pair.second)) << name << ": " << pair.first << " against " << pair.second;
  }
}

// ---------------------------------------------------------------------------
// The diagnostics in process, on scenes set up by hand.

class DiagnosticsTest : public starsim::testing::ProgramTest {
 protected:
  static void Star(int k, double x, double y, double vx, double vy, double m) {
    const auto sk = static_cast<std::size_t>(k);
    starsim::Sim.StarX[sk] = x;
    starsim::Sim.StarY[sk] = y;
    starsim::Sim.StarVX[sk] = vx;
    starsim::Sim.StarVY[sk] = vy;
    starsim::Sim.StarMass[sk] = m;
  }

  // Stars 1..n scattered irregularly around the central star, with masses
  // that are not short binary fractions.
  static void Scatter(int n) {
    Star(0, 300, 200, 0.01, -0.02, 1000);
    for (int k = 1; k <= n; ++k) {
      const double a = 0.37 * k;
      Star(k, 300 + (5 + 0.9 * k) * std::cos(a), 200 + (5 + 0.7 * k) * std::sin(a), -std::sin(a) / 3, std::cos(a) / 7,
           (1.0 + (k % 5)) / 3.0);
    }
  }
};

TEST_F(DiagnosticsTest, EqualTheReferenceBitForBitAndChangeNothing) {
  struct Case {
    double count;
    std::vector<int> emptied;  // slots given mass 0
  };
  // Lane tails of every width, a fractional and a negative count, emptied
  // slots inside the count.
  const Case cases[] = {
      {0, {}}, {1, {}}, {2, {}}, {7, {}}, {17, {3}}, {64.5, {10, 64}}, {999, {}}, {1000, {1, 500, 1000}}, {-3, {}}};
  for (const Case& c : cases) {
    Scatter(starsim::MaxStars);
    for (const int k : c.emptied) starsim::Sim.StarMass[static_cast<std::size_t>(k)] = 0;
    starsim::Sim.StarCount = c.count;
    const Table before = LiveTable();
    const Diagnostics d = starsim::ComputeDiagnostics();
    SCOPED_TRACE("StarCount " + std::to_string(c.count));
    ExpectSameBits(d, Reference(before));
    const Table after = LiveTable();
    EXPECT_TRUE(std::memcmp(&before.count, &after.count, sizeof(double)) == 0 && before.x == after.x &&
                before.y == after.y && before.vx == after.vx && before.vy == after.vy && before.m == after.m);
  }
  starsim::Sim.StarCount = 0;
  EXPECT_EQ(Bits(starsim::ComputeDiagnostics().potential), Bits(0.0));  // no pair: +0, not -0
}

// A merger conserves the mass exactly (the masses here are multiples of a
// power of two, so every sum is exact and any lost or doubled star shows) and
// the momentum up to rounding; a replacement adds exactly the new star.
struct MergerCase {
  const char* name;
  int i, j;           // the colliding pair, i the star whose turn it is
  double count;       // StarCount
  double start, end;  // StarCountStart, StarCountEnd
};

class MergerConservation : public DiagnosticsTest, public ::testing::WithParamInterface<MergerCase> {};

TEST_P(MergerConservation, MassExactlyMomentumToRounding) {
  const MergerCase& c = GetParam();
  starsim::Sim.MassCorrection = 4;
  starsim::Sim.OrbitRadiusMax = 147.75f;
  starsim::Sim.Pi = starsim::kPi;
  starsim::Sim.StarCount = c.count;
  starsim::Sim.StarCountStart = c.start;
  starsim::Sim.StarCountEnd = static_cast<std::int16_t>(c.end);
  Star(0, 300, 200, 0.125, -0.25, 1000);
  for (int k = 1; k <= static_cast<int>(c.count); ++k) {
    const double a = 0.5 * k;
    // Slots 1 and 2 double stars, the rest single: a merger of two singles
    // moves a double star down.
    Star(k, 300 + 40 * std::cos(a), 200 + 40 * std::sin(a), 1.5 * std::sin(a) + 0.1 * k, -1.5 * std::cos(a),
         k <= 2 ? 0.5 : 0.25);
  }
  const Diagnostics before = starsim::ComputeDiagnostics();
  starsim::MergeStars(c.i, c.j, 1.5);
  const Diagnostics after = starsim::ComputeDiagnostics();

  ASSERT_EQ(starsim::Counts.merges, 1);
  const bool replaced = starsim::Counts.replacements == 1;
  EXPECT_EQ(replaced, c.start < c.end);
  const double added = replaced ? 1.0 / starsim::Sim.MassCorrection : 0.0;
  EXPECT_EQ(after.mass, before.mass + added);
  EXPECT_EQ(after.live, before.live - (replaced ? 0 : 1));

  // The new star's momentum, when one came in, is the only other change.
  double newPx = 0, newPy = 0, scale = 0;
  if (replaced) {
    const auto hi = static_cast<std::size_t>(std::max(c.i, c.j));
    newPx = starsim::Sim.StarMass[hi] * starsim::Sim.StarVX[hi];
    newPy = starsim::Sim.StarMass[hi] * starsim::Sim.StarVY[hi];
  }
  for (int k = 0; k <= static_cast<int>(c.count); ++k) {
    const auto sk = static_cast<std::size_t>(k);
    scale += std::fabs(starsim::Sim.StarMass[sk] * starsim::Sim.StarVX[sk]) +
             std::fabs(starsim::Sim.StarMass[sk] * starsim::Sim.StarVY[sk]);
  }
  const double rounding = 1e-14 * scale;
  EXPECT_NEAR(after.px, before.px + newPx, rounding);
  EXPECT_NEAR(after.py, before.py + newPy, rounding);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergerConservation,
                         ::testing::Values(MergerCase{"CentralStarAbsorbs", 5, 0, 12, 12, 1},
                                           MergerCase{"TwoSinglesAndAPromotion", 9, 7, 12, 12, 1},
                                           MergerCase{"DoubleAndSingle", 1, 8, 12, 12, 1},
                                           MergerCase{"LastStarAbsorbed", 4, 12, 12, 12, 1},
                                           MergerCase{"ReplacedByANewStar", 6, 3, 12, 12, 20}),
                         [](const auto& test) { return std::string(test.param.name); });

// Two bodies on a circular orbit about their centre of mass. The step is
// semi-implicit Euler (each star's velocity, then its position), which keeps
// the energy error bounded and oscillating instead of drifting: over 10,000
// passes (about 1.4 orbits) it stays within kEnergyBound of the start,
// relative to the start energy. Measured: 1.5e-5 at most (the angular
// momentum: 1.8e-5); the bound leaves a margin of three and still catches a
// drift or a wrong term.
constexpr double kEnergyBound = 5e-5;

TEST_F(DiagnosticsTest, TwoBodyCircularOrbitKeepsItsEnergyWithinTheBound) {
  constexpr double kCentral = 1000, kStar = 1, kDistance = 50;
  const double v = std::sqrt((kCentral + kStar) / kDistance);  // relative speed of a circular orbit
  starsim::Sim.OrbitRadiusMax = 1000;
  starsim::Sim.MassCorrection = 1;
  starsim::Sim.StarCount = 1;
  Star(0, 300, 200, 0, -v * kStar / (kCentral + kStar), kCentral);
  Star(1, 300 + kDistance, 200, 0, v * kCentral / (kCentral + kStar), kStar);
  starsim::RunContext context{};
  context.dt = 0.01;
  context.dispW = 312;
  context.dispH = 279;

  const Diagnostics start = starsim::ComputeDiagnostics();
  ASSERT_LT(start.energy, 0);
  double worst = 0;
  double worstLz = 0;
  for (int pass = 1; pass <= 10000; ++pass) {
    context.rmin = starsim::rminStart;
    starsim::AdvanceStars(context);
    const Diagnostics d = starsim::ComputeDiagnostics();
    worst = std::max(worst, std::fabs((d.energy - start.energy) / start.energy));
    worstLz = std::max(worstLz, std::fabs((d.Lz - start.Lz) / start.Lz));
  }
  EXPECT_EQ(starsim::Counts.merges + starsim::Counts.escapes, 0);
  EXPECT_LT(worst, kEnergyBound);
  EXPECT_GT(worst, 0);  // the bound is about a real oscillation, not a frozen orbit
  std::cout << "two-body orbit over 10,000 passes: largest relative energy change " << worst << ", angular momentum "
            << worstLz << "\n";
}

// ---------------------------------------------------------------------------
// The CSV.

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  return fields;
}

double ReadNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << "not a number: '" << text << "'";
  return value;
}

// A series file as rows of named numbers.
struct Series {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, double>> rows;
};

Series ReadSeries(const std::string& text) {
  Series series;
  std::stringstream stream(text);
  std::string line;
  if (!std::getline(stream, line)) return series;
  series.columns = SplitFields(line);
  while (std::getline(stream, line)) {
    const std::vector<std::string> fields = SplitFields(line);
    EXPECT_EQ(fields.size(), series.columns.size()) << line;
    std::map<std::string, double> row;
    for (std::size_t k = 0; k < fields.size() && k < series.columns.size(); ++k) {
      row[series.columns[k]] = ReadNumber(fields[k]);
    }
    series.rows.push_back(row);
  }
  return series;
}

TEST(SeriesFormat, NumbersReadBackAsTheSameDouble) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  starsim::formats::SeriesRow row;
  row.run = 3;
  row.pass = 2147483647;
  row.StarCount = 999.5;
  row.StarCountStart = 1e300;
  row.counts = {1, 2, 3, 4};
  row.rmin = std::nextafter(2.0, 3.0);
  row.diagnostics = {
      7,         0.1,   -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
      1.0 / 3.0, -kInf, kInf};
  const std::string line = starsim::formats::SeriesLine(row);
  ASSERT_EQ(line.back(), '\n');
  const Series series = ReadSeries(starsim::formats::SeriesHeader() + line);
  EXPECT_EQ(series.columns, (std::vector<std::string>{"run", "pass", "StarCount", "live", "StarCountStart", "merges",
                                                      "replacements", "removals", "escapes", "rmin", "mass", "px", "py",
                                                      "Lz", "kinetic", "potential", "energy"}));
  ASSERT_EQ(series.rows.size(), 1u);
  const std::map<std::string, double>& r = series.rows[0];
  const std::pair<const char*, double> expected[] = {
      {"run", 3},
      {"pass", 2147483647},
      {"StarCount", 999.5},
      {"live", 7},
      {"StarCountStart", 1e300},
      {"merges", 1},
      {"replacements", 2},
      {"removals", 3},
      {"escapes", 4},
      {"rmin", row.rmin},
      {"mass", 0.1},
      {"px", -0.0},
      {"py", std::numeric_limits<double>::denorm_min()},
      {"Lz", std::numeric_limits<double>::max()},
      {"kinetic", 1.0 / 3.0},
      {"potential", -kInf},
      {"energy", kInf},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(Bits(r.at(name)), Bits(value)) << name;
  EXPECT_EQ(line.find_first_not_of("0123456789.,-+einf\n"), std::string::npos) << line;
}

// ---------------------------------------------------------------------------
// The program.

Table DumpTable(const json& dump) {
  Table t;
  t.count = dump["StarCount"].get<double>();
  for (const json& star : dump["stars"]) {
    t.x.push_back(star[0].get<double>());
    t.y.push_back(star[1].get<double>());
    t.vx.push_back(star[2].get<double>());
    t.vy.push_back(star[3].get<double>());
    t.m.push_back(star[4].get<double>());
  }
  return t;
}

TEST(SeriesProgram, LastRowMatchesTheDumpOfTheSamePass) {
  const TempDir dir;
  const fs::path series = dir / "s.csv", dump = dir / "d.json";
  const Outcome outcome = RunBatch(
      {"--stars", "300", "--passes", "47", "--every", "10", "--series", series.string(), "--dump", dump.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Series s = ReadSeries(ReadFile(series));
  ASSERT_EQ(s.rows.size(), 5u);
  std::vector<double> passes;
  for (const auto& row : s.rows) passes.push_back(row.at("pass"));
  EXPECT_EQ(passes, (std::vector<double>{10, 20, 30, 40, 47}));  // every 10th and the last

  const json d = json::parse(ReadFile(dump));
  const std::map<std::string, double>& last = s.rows.back();
  EXPECT_EQ(last.at("run"), 1);
  EXPECT_EQ(last.at("pass"), d["passCount"].get<double>());
  EXPECT_EQ(Bits(last.at("StarCount")), Bits(d["StarCount"].get<double>()));
  EXPECT_EQ(Bits(last.at("StarCountStart")), Bits(d["StarCountStart"].get<double>()));
  EXPECT_EQ(Bits(last.at("rmin")), Bits(d["rmin"].get<double>()));
  for (const char* counter : {"merges", "replacements", "removals", "escapes"}) {
    EXPECT_EQ(last.at(counter), d["counts"][counter].get<double>()) << counter;
  }
  EXPECT_GT(last.at("merges"), 0);

  Diagnostics fromFile;
  fromFile.live = static_cast<int>(last.at("live"));
  fromFile.mass = last.at("mass");
  fromFile.px = last.at("px");
  fromFile.py = last.at("py");
  fromFile.Lz = last.at("Lz");
  fromFile.kinetic = last.at("kinetic");
  fromFile.potential = last.at("potential");
  fromFile.energy = last.at("energy");
  ExpectSameBits(fromFile, Reference(DumpTable(d)));
}

// Over a whole run with many mergers the mass only changes by the stars
// that come in: 1000 for the central star plus one start mass per star ever
// started, exactly (the start mass 1/4 is a power of two).
TEST(SeriesProgram, MassIsExactlyTheStartedStarsThroughEveryMerger) {
  for (const char* end : {"1", "1500"}) {  // mergers remove stars / bring new ones in
    const TempDir dir;
    const fs::path series = dir / "s.csv";
    const Outcome outcome = RunBatch(
        {"--stars", "1000", "--end", end, "--mcor", "4", "--passes", "60", "--series", series.string(), "--quiet"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Series s = ReadSeries(ReadFile(series));
    ASSERT_EQ(s.rows.size(), 60u);
    EXPECT_GT(s.rows.back().at("merges"), 10) << end;
    for (const auto& row : s.rows) {
      ASSERT_EQ(row.at("mass"), 1000 + row.at("StarCountStart") / 4) << "end " << end << ", pass " << row.at("pass");
      ASSERT_EQ(row.at("StarCountStart"), 1000 + row.at("replacements"));
      ASSERT_EQ(row.at("live"), row.at("StarCount") + 1);
    }
  }
}

// ---------------------------------------------------------------------------
// The animation.

// One decoded frame: its rectangle and delay, and the whole picture once it
// is laid over the frames before it.
struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  int delay = 0;
  int disposal = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<platform::Color> picture;
};

// Decodes with giflib's own decoder.
std::vector<Frame> DecodeGif(const fs::path& path, int& width, int& height) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
    return {};
  }
  std::vector<Frame> frames;
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return {};
  }
  width = gif->SWidth;
  height = gif->SHeight;
  const ColorMapObject* map = gif->SColorMap;
  EXPECT_NE(map, nullptr);
  EXPECT_EQ(map->ColorCount, starsim::formats::kGifColors);
  std::vector<platform::Color> canvas(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xDEADBEu);
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    Frame frame;
    frame.left = image.ImageDesc.Left;
    frame.top = image.ImageDesc.Top;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
    GraphicsControlBlock control{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, k, &control), GIF_OK);
    frame.delay = control.DelayTime;
    frame.disposal = control.DisposalMode;
    frame.transparent = control.TransparentColor;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const GifByteType index = image.RasterBits[y * frame.width + x];
        if (index == frame.transparent) continue;  // the frame before shows through
        const GifColorType c = map->Colors[index];
        canvas[static_cast<std::size_t>(frame.top + y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(frame.left + x)] =
            (platform::Color{c.Red} << 16) | (platform::Color{c.Green} << 8) | c.Blue;
      }
    }
    frame.picture = canvas;
    frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  return frames;
}

// The smallest rectangle holding every pixel that differs: {left, top,
// width, height}; {0, 0, 1, 1} when none does.
std::array<int, 4> ChangedRectangle(const std::vector<platform::Color>& a, const std::vector<platform::Color>& b,
                                    int width, int height) {
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
      if (a[k] == b[k]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

TEST(GifProgram, FramesAreThePicturesOfThosePassesAndTheLastIsThePng) {
  constexpr int kWidth = 200, kHeight = 150;
  const std::vector<long long> framePasses = {7, 14, 21, 25};  // --every 7, --passes 25

  // The pictures of those passes, from the same run in this process: the
  // runner's own steps, at its start-up seed.
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  starsim::StartProgram();
  platform::memory::SetDisplaySize(starsim::Form2.window, kWidth, kHeight);
  platform::memory::Type(starsim::Form1.Tstars, "60");
  std::vector<std::vector<platform::Color>> expected;
  starsim::drive::RunPasses(25, [&](long long pass) {
    if (std::find(framePasses.begin(), framePasses.end(), pass) != framePasses.end()) {
      expected.push_back(platform::memory::Pixels(starsim::Form2.window));
    }
  });

  const TempDir dir;
  const fs::path gif = dir / "a.gif", png = dir / "a.png";
  const Outcome outcome =
      RunBatch({"--stars", "60", "--width", std::to_string(kWidth), "--height", std::to_string(kHeight), "--passes",
                "25", "--every", "7", "--fps", "30", "--gif", gif.string(), "--png", png.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  int width = 0, height = 0;
  const std::vector<Frame> frames = DecodeGif(gif, width, height);
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  ASSERT_EQ(frames.size(), framePasses.size());
  int shown = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k) + ", pass " + std::to_string(framePasses[k]));
    EXPECT_TRUE(frames[k].picture == expected[k]);
    // Only the changed rectangle; the first frame is the whole picture.
    const std::array<int, 4> rect = k == 0 ? std::array<int, 4>{0, 0, kWidth, kHeight}
                                           : ChangedRectangle(expected[k - 1], expected[k], kWidth, kHeight);
    EXPECT_EQ((std::array<int, 4>{frames[k].left, frames[k].top, frames[k].width, frames[k].height}), rect);
    EXPECT_EQ(frames[k].disposal, DISPOSE_DO_NOT);
    EXPECT_EQ(frames[k].transparent, k == 0 ? NO_TRANSPARENT_COLOR : starsim::formats::kGifTransparentIndex);
    // 30 frames a second: 3 or 4 hundredths each, ending on the rounded
    // hundredth of (k + 1) / 30 s.
    shown += frames[k].delay;
    EXPECT_EQ(shown, static_cast<int>(std::floor(static_cast<double>(k + 1) * 100.0 / 30.0 + 0.5)));
  }
  EXPECT_LT(frames[1].width * frames[1].height, kWidth * kHeight);
  const Picture last = ReadPng(png);
  EXPECT_TRUE(last.pixels == frames.back().picture);
}

TEST(GifWriter, AnUnchangedPictureGivesAOnePixelFrameAndForeignColoursAreRefused) {
  const TempDir dir;
  const fs::path path = dir / "g.gif";
  std::vector<platform::Color> picture(std::size_t{6} * 4, platform::kDisplayBackground);
  {
    starsim::formats::GifWriter writer(path.string(), 6, 4, 25);
    writer.AddFrame(picture);
    writer.AddFrame(picture);
    picture[2 * 6 + 3] = platform::PaletteColor(12);
    picture[3 * 6 + 1] = platform::PaletteColor(15);
    writer.AddFrame(picture);
    EXPECT_EQ(writer.frames(), 3);
    std::vector<platform::Color> foreign = picture;
    foreign[0] = 0x123456u;
    EXPECT_THROW(writer.AddFrame(foreign), starsim::formats::Error);
    // Abandoned: nothing is left behind.
  }
  EXPECT_TRUE(DirEntries(dir.path()).empty());

  {
    starsim::formats::GifWriter writer(path.string(), 6, 4, 25);
    for (int k = 0; k < 2; ++k)
      writer.AddFrame(std::vector<platform::Color>(std::size_t{6} * 4, platform::kDisplayBackground));
    writer.AddFrame(picture);
    writer.Commit();
  }
  int width = 0, height = 0;
  const std::vector<Frame> frames = DecodeGif(path, width, height);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ((std::array<int, 4>{frames[1].left, frames[1].top, frames[1].width, frames[1].height}),
            (std::array<int, 4>{0, 0, 1, 1}));
  EXPECT_EQ((std::array<int, 4>{frames[2].left, frames[2].top, frames[2].width, frames[2].height}),
            (std::array<int, 4>{1, 2, 3, 2}));
  EXPECT_TRUE(frames[2].picture == picture);
  for (const Frame& frame : frames) EXPECT_EQ(frame.delay, 4);  // 25 frames a second
}

// The animation as giflib's encoder writes it, from the same rectangles and
// indices: what the program's own coder must give byte for byte.
std::string GiflibAnimation(const std::vector<std::vector<platform::Color>>& frames, int width, int height,
                            double fps) {
  std::string bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &bytes,
      [](GifFileType* file, const GifByteType* data, int length) {
        static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(length));
        return length;
      },
      &error);
  EGifSetGifVersion(gif, true);
  std::array<GifColorType, starsim::formats::kGifColors> colors{};
  for (int k = 0; k < starsim::formats::kGifColors; ++k) {
    const platform::Color c = starsim::formats::GifTableColor(k);
    colors[std::size_t(k)] = GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
  }
  ColorMapObject* map = GifMakeMapObject(starsim::formats::kGifColors, colors.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, starsim::formats::kGifBackgroundIndex, map), GIF_OK);
  GifFreeMapObject(map);
  static constexpr GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kLoop[] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, sizeof kApplication, kApplication);
  EGifPutExtensionBlock(gif, sizeof kLoop, kLoop);
  EGifPutExtensionTrailer(gif);
  const auto index = [](platform::Color c) {
    for (int k = 0; k <= starsim::formats::kGifBackgroundIndex; ++k)
      if (starsim::formats::GifTableColor(k) == c) return GifPixelType(k);
    ADD_FAILURE() << "colour not in the table";
    return GifPixelType(0);
  };
  const std::size_t w = std::size_t(width);
  std::vector<platform::Color> shown;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::vector<platform::Color>& now = frames[k];
    std::size_t top = 0, bottom = std::size_t(height), left = 0, right = w;
    if (!shown.empty()) {
      bottom = 0;
      left = w;
      right = 0;
      top = std::size_t(height);
      for (std::size_t y = 0; y < std::size_t(height); ++y)
        for (std::size_t x = 0; x < w; ++x)
          if (shown[y * w + x] != now[y * w + x]) {
            top = std::min(top, y), bottom = std::max(bottom, y + 1);
            left = std::min(left, x), right = std::max(right, x + 1);
          }
      if (bottom == 0) top = 0, bottom = 1, left = 0, right = 1;
    }
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = int(std::floor(double(k + 1) * 100 / fps + 0.5) - std::floor(double(k) * 100 / fps + 0.5));
    control.TransparentColor = shown.empty() ? NO_TRANSPARENT_COLOR : starsim::formats::kGifTransparentIndex;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    EGifPutImageDesc(gif, int(left), int(top), int(right - left), int(bottom - top), false, nullptr);
    for (std::size_t y = top; y < bottom; ++y) {
      std::vector<GifPixelType> line;
      for (std::size_t x = left; x < right; ++x)
        line.push_back(!shown.empty() && shown[y * w + x] == now[y * w + x] ? starsim::formats::kGifTransparentIndex
                                                                            : index(now[y * w + x]));
      EXPECT_EQ(EGifPutLine(gif, line.data(), int(line.size())), GIF_OK);
    }
    if (shown.empty()) shown = now;
    for (std::size_t y = top; y < bottom; ++y)
      for (std::size_t x = left; x < right; ++x) shown[y * w + x] = now[y * w + x];
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return bytes;
}

// Noise over every colour fills the coder's table several times in the
// first frame (clear codes at 12 bits), an unchanged picture gives the 1 x 1
// frame, a few pixels a small rectangle, long runs the widest strings.
TEST(GifEncoder, WritesGiflibsBytesForTheSameFrames) {
  struct Case {
    int width, height;
    double fps;
  };
  for (const Case c : {Case{300, 200, 25}, Case{1, 1, 7}, Case{37, 3, 0.3}, Case{700, 9, 50}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::size_t n = std::size_t(c.width) * std::size_t(c.height);
    std::uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1103515245u + 12345u, (random >> 16) % 17u; };
    const auto colour = [](unsigned k) { return starsim::formats::GifTableColor(int(k)); };
    std::vector<std::vector<platform::Color>> frames(1, std::vector<platform::Color>(n));
    for (platform::Color& p : frames[0]) p = colour(next());
    frames.push_back(frames.back());
    frames.push_back(frames.back());
    for (int k = 0; k < 5; ++k) frames.back()[std::size_t{next()} * 7 % n] = colour(next());
    frames.emplace_back(n, platform::kDisplayBackground);
    for (std::size_t i = 0; i < n; i += 1 + next()) frames.back()[i] = colour(next() % 3);

    starsim::formats::GifEncoder encoder(c.width, c.height, c.fps);
    std::string bytes = encoder.TakeBytes();
    for (const auto& frame : frames) {
      encoder.AddFrame(frame);
      bytes += encoder.TakeBytes();
    }
    encoder.Finish();
    bytes += encoder.TakeBytes();
    EXPECT_EQ(encoder.size(), static_cast<long long>(bytes.size()));
    EXPECT_TRUE(bytes == GiflibAnimation(frames, c.width, c.height, c.fps));
  }
}

// ---------------------------------------------------------------------------
// Runs, names and checks.

TEST(RunNames, EachRunGetsItsFilesAndTheSharedOnesHoldTheSameData) {
  const TempDir dir;
  const std::vector<std::string> common = {"--stars", "80", "--passes", "6", "--every", "2", "--runs", "3"};
  // The four outputs in `folder`, each named <letter><suffix>.<extension>.
  const auto withOutputs = [&common](const fs::path& folder, const std::string& suffix) {
    std::vector<std::string> args = common;
    for (const auto& [option, name, extension] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"--dump", "d", ".json"}, {"--png", "p", ".png"}, {"--series", "s", ".csv"}, {"--gif", "g", ".gif"}}) {
      args.push_back(option);
      args.push_back((folder / (name + suffix + extension)).string());
    }
    return args;
  };
  const std::vector<std::string> each = withOutputs(dir.path(), "-{run}");
  const Outcome perRun = RunBatch(each);
  ASSERT_EQ(perRun.status, 0) << perRun.err;
  EXPECT_EQ(DirEntries(dir.path()),
            (std::vector<std::string>{"d-1.json", "d-2.json", "d-3.json", "g-1.gif", "g-2.gif", "g-3.gif", "p-1.png",
                                      "p-2.png", "p-3.png", "s-1.csv", "s-2.csv", "s-3.csv"}));
  // One summary line per run.
  std::stringstream lines(perRun.out);
  std::string line;
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("run " + std::to_string(run) + "  passes 6  ", 0), 0u) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));

  // Without {run}: the state's outputs hold the last run, the series all runs.
  const TempDir shared;
  const std::vector<std::string> once = withOutputs(shared.path(), "");
  const Outcome together = RunBatch(once);
  ASSERT_EQ(together.status, 0) << together.err;
  EXPECT_EQ(ReadFile(shared / "d.json"), ReadFile(dir / "d-3.json"));
  EXPECT_EQ(ReadFile(shared / "p.png"), ReadFile(dir / "p-3.png"));
  std::string rows = starsim::formats::SeriesHeader();
  for (const char* name : {"s-1.csv", "s-2.csv", "s-3.csv"}) {
    const std::string text = ReadFile(dir / name);
    ASSERT_EQ(text.rfind(starsim::formats::SeriesHeader(), 0), 0u);
    rows += text.substr(starsim::formats::SeriesHeader().size());
  }
  EXPECT_EQ(ReadFile(shared / "s.csv"), rows);
  int width = 0, height = 0;
  EXPECT_EQ(DecodeGif(shared / "g.gif", width, height).size(), 9u);  // passes 2, 4, 6 of each run
  EXPECT_NE(ReadFile(dir / "d-1.json"), ReadFile(dir / "d-3.json"));
}

TEST(RunNames, PlaceholderIsReplacedEverywhereInTheName) {
  EXPECT_EQ(starsim::batch::NameForRun("out/{run}/s-{run}.csv", 12), "out/12/s-12.csv");
  EXPECT_EQ(starsim::batch::NameForRun("plain.csv", 3), "plain.csv");
  EXPECT_EQ(starsim::batch::NameForRun("{run", 3), "{run");
  EXPECT_TRUE(starsim::batch::NamesEachRun("a{run}b"));
  EXPECT_FALSE(starsim::batch::NamesEachRun("a{Run}b"));
}

// A run of this length would not end within the time limit: only a check
// made before the first pass ends the program in time, and nothing is
// written.
TEST(EarlyChecks, UnwritableOutputsFailBeforeTheFirstPass) {
  const TempDir dir;
  fs::create_directory(dir / "r1");
  fs::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the name the message must give
  };
  const std::string missing = (dir / "missing" / "x").string();
  const Case cases[] = {
      {{"--series", missing}, missing},
      {{"--gif", missing}, missing},
      {{"--series", (dir / "folder").string()}, (dir / "folder").string()},
      // The second run's folder is missing; the first run's is there.
      {{"--runs", "2", "--dump", (dir / "r{run}" / "d.json").string()}, (dir / "r2" / "d.json").string()},
      {{"--runs", "3", "--gif", (dir / "r{run}.gif").string(), "--series", (dir / "r{run}" / "s.csv").string()},
       (dir / "r2" / "s.csv").string()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--stars", "1000", "--passes", "2000000000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = RunBatch(args, {}, {"timeout", "60"});
    EXPECT_EQ(outcome.status, 1) << c.named;
    EXPECT_NE(outcome.err.find("'" + c.named + "'"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(DirEntries(dir.path()), (std::vector<std::string>{"folder", "r1"}));
  EXPECT_TRUE(fs::is_empty(dir / "r1"));
}

TEST(EarlyChecks, AFailingStreamLeavesNoOtherOutputBehind) {
  // /dev/full takes the name but refuses every byte: the animation fails as
  // it starts, and the series begun beside it is removed.
  const TempDir dir;
  const Outcome outcome = RunBatch({"--stars", "50", "--passes", "20", "--series", (dir / "s.csv").string(), "--dump",
                                    (dir / "d.json").string(), "--gif", "/dev/full"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("'/dev/full'"), std::string::npos) << outcome.err;
  EXPECT_TRUE(DirEntries(dir.path()).empty());
}

TEST(EarlyChecks, AFailureDuringTheRunStopsItAndRemovesWhatWasBegun) {
  // The series goes into a pipe whose reader leaves after 100 bytes: a later
  // write fails ("Broken pipe"), which must end this endless run at once,
  // with status 1 and without the animation begun beside it.
  const std::vector<std::string> command = BatchCommand();
  ASSERT_FALSE(command.empty());
  std::string quoted;
  for (const std::string& word : command) quoted += "'" + word + "' ";
  const TempDir dir;
  const std::string script = quoted + "--stars 50 --passes 2000000000 --every 1 --series - --gif '" +
                             (dir / "g.gif").string() + "' | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}";
  const Outcome outcome = starsim::testing::RunProgram({"timeout", "60", "bash", "-c", script});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("Broken pipe"), std::string::npos) << outcome.err;
  EXPECT_TRUE(DirEntries(dir.path()).empty());
}

TEST(BatchCommandLine, VersionQuietAndTheFieldLabels) {
  const Outcome version = RunBatch({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("starsim-batch ")) << version.out;
  EXPECT_EQ(version.out.back(), '\n');

  const Outcome help = RunBatch({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* label :
       {"'# of stars Start'", "'# of stars End'", "'Eccentricity'", "'Mass Correction'", "'Limit'"}) {
    EXPECT_NE(help.out.find(label), std::string::npos) << label;
  }

  const TempDir dir;
  const Outcome quiet =
      RunBatch({"--stars", "30", "--passes", "5", "--runs", "2", "--quiet", "--series", (dir / "s.csv").string()});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(ReadSeries(ReadFile(dir / "s.csv")).rows.size(), 10u);
}

}  // namespace
