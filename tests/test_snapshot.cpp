// Saved runs: a run saved between two passes and gone on with in another
// program gives the same bits as the run that was never interrupted; the
// seed; and snapshot files that must be refused without touching anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "formats/dump.h"
#include "formats/output_file.h"
#include "formats/png.h"
#include "formats/series.h"
#include "formats/snapshot.h"
#include "program_fixture.h"
#include "tools/pass_driver.h"
#include "windows/saved_run.h"

namespace starsim::testing {
namespace {

namespace fs = std::filesystem;
using formats::Error;
using formats::Snapshot;
using nlohmann::json;

// Every reading of the clock is a new second, so every pass writes its
// report into the fields. A program that goes on with a saved run goes on
// counting from the saved second, as the wall clock would.
float g_seconds = 0;
float Tick() { return g_seconds += 1.0f; }

void FreshProgram() {
  platform::memory::Reset();
  platform::ResetRandomForTesting();
  Sim = SimulationState{};
  Counts = RunCounts{};
  LastRun = RunContext{};
  StartProgram();
  platform::SetClockForTesting(Tick);
}

// What a user could look at after a run: everything a snapshot holds (the
// fields and their colours, the rows, the generator, the seconds), the
// runner's dump and its picture.
struct Result {
  std::string snapshot, dump, png;
};

Result Look() {
  const platform::Window display = Form2.window;
  return {formats::SnapshotText(starsim::CaptureSnapshot()), formats::DumpText(starsim::DumpOfRun()),
          formats::EncodePng(platform::memory::DisplayWidth(display), platform::memory::DisplayHeight(display),
                             platform::memory::Pixels(display))};
}

void ExpectSame(const Result& straight, const Result& resumed, const char* when) {
  EXPECT_TRUE(straight.dump == resumed.dump) << when << ": the dumps differ";
  EXPECT_TRUE(straight.png == resumed.png) << when << ": the pictures differ";
  EXPECT_TRUE(straight.snapshot == resumed.snapshot) << when << ": the states differ";
}

struct Scenario {
  const char* name;
  const char *stars, *end, *ecc, *mcor, *limit;  // nullptr: the field's own text
  std::optional<std::uint32_t> seed;
  int earlierPasses;  // a run of this many passes first (0: none)
  bool whileRunning;  // saved between two passes of the running run, else after Stop
  // What the run must show, so that the scenario tests what it says.
  bool removals, replacements, escapes;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

constexpr long long kSaveAt = 250, kPasses = 600, kLaterPasses = 60;

class SavedRun : public ::testing::TestWithParam<Scenario> {
 protected:
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  static void Prepare(const Scenario& s) {
    FreshProgram();
    g_seconds = 0;
    if (s.seed) platform::SeedRandom(*s.seed);
    const std::pair<platform::Field, const char*> typed[] = {{Form1.Tstars, s.stars},
                                                             {Form1.Tiend, s.end},
                                                             {Form1.Tecc, s.ecc},
                                                             {Form1.Tmcor, s.mcor},
                                                             {Form1.Tlimit, s.limit}};
    for (const auto& [field, text] : typed) {
      if (text != nullptr) platform::memory::Type(field, text);
    }
    if (s.earlierPasses > 0) drive::RunPasses(s.earlierPasses, {});
  }
};

TEST_P(SavedRun, GoesOnBitForBitInAnotherProgram) {
  const Scenario& s = GetParam();
  const TempDir dir;
  const std::string file = (dir / "run.json").string();

  // Straight: 600 passes, then another run.
  Prepare(s);
  std::optional<Snapshot> saved;
  drive::RunPasses(kPasses, [&](long long pass) {
    if (s.whileRunning && pass == kSaveAt) saved = starsim::CaptureSnapshot();
  });
  EXPECT_GT(Counts.merges, 0);
  EXPECT_EQ(Counts.removals > 0, s.removals);
  EXPECT_EQ(Counts.replacements > 0, s.replacements);
  EXPECT_EQ(Counts.escapes > 0, s.escapes);
  const Result straight = Look();
  drive::RunPasses(kLaterPasses, {});
  const Result straightLater = Look();

  // 250 passes and a snapshot, in the run or after Stop.
  if (!s.whileRunning) {
    Prepare(s);
    drive::RunPasses(kSaveAt, {});
    saved = starsim::CaptureSnapshot();
  }
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->context.passCount, kSaveAt);
  formats::WriteSnapshotFile(file, *saved);

  // Another program, busy with a run of its own in another display size and
  // generator, opens the file and goes on for 350 passes, then runs again.
  FreshProgram();
  platform::SeedRandom(4242);
  platform::memory::SetDisplaySize(Form2.window, 200, 150);
  platform::memory::Type(Form1.Tstars, "12");
  platform::memory::Type(Form1.Tlimit, "3");
  drive::RunPasses(5, {});
  const Snapshot loaded = formats::ReadSnapshotFile(file);
  EXPECT_EQ(formats::SnapshotText(loaded), formats::SnapshotText(*saved));
  g_seconds = loaded.context.thisSecond;
  starsim::ApplySnapshot(loaded);
  drive::ResumePasses([&loaded] { ResumeSimulation(loaded.context); }, kPasses - kSaveAt, {});
  EXPECT_EQ(LastRun.passCount, kPasses);
  ExpectSame(straight, Look(), "after the resumed run");
  drive::RunPasses(kLaterPasses, {});
  ExpectSame(straightLater, Look(), "after the next run");
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SavedRun,
    ::testing::Values(
        // name, stars, end, ecc, mcor, limit, seed, earlier, whileRunning, removals, replacements, escapes
        Scenario{"crowded_1000_stars", "1000", nullptr, nullptr, nullptr, nullptr, {}, 0, true, true, false, false},
        Scenario{
            "replacements_end_above_start", "300", "400", nullptr, nullptr, nullptr, {}, 0, false, false, true, false},
        Scenario{"eccentricity_0_9", "300", nullptr, "0.9", nullptr, nullptr, {}, 0, true, true, false, false},
        Scenario{
            "escapes_eccentricity_minus_0_99", "300", "330", "-0.99", nullptr, nullptr, {}, 0, false, true, true, true},
        Scenario{"mass_correction_3_limit_2", "300", nullptr, nullptr, "3", "2", {}, 0, true, true, false, false},
        Scenario{"second_run_after_the_first_seed_99", "200.5", nullptr, nullptr, nullptr, nullptr, 99u, 120, false,
                 true, false, false}),
    [](const ::testing::TestParamInfo<Scenario>& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Taking a snapshot.

class TakingSnapshots : public ProgramTest {
 protected:
  void TearDown() override {
    platform::memory::SetYieldHook({});
    ProgramTest::TearDown();
  }
};

TEST_F(TakingSnapshots, OnlyBetweenTwoPassesOfARun) {
  EXPECT_THROW(starsim::CaptureSnapshot(), Error);  // no run yet
  std::string starting;
  Run(3, [&starting](long long yield) {
    if (yield != 1) return;
    try {
      starsim::CaptureSnapshot();
    } catch (const Error& e) {
      starting = e.what();
    }
  });
  EXPECT_NE(starting.find("still starting"), std::string::npos) << starting;
  EXPECT_EQ(starsim::CaptureSnapshot().context.passCount, 3);
}

TEST_F(TakingSnapshots, ADisplayResizedDuringTheRunKeepsItsSize) {
  // The run plots around the centre it read at its start; the window has
  // grown since. The snapshot keeps both sizes, and so goes on exactly.
  Type(Form1.Tstars, "200");
  std::optional<Snapshot> saved;
  Run(120, [&saved](long long yield) {
    if (yield == 2 + 40) platform::SetDrawSize(Form2.window, 400, 320);
    if (yield == 2 + 80) saved = starsim::CaptureSnapshot();
  });
  const std::vector<platform::Color> straight = platform::memory::Pixels(Form2.window);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->picture.width, 400);
  EXPECT_EQ(saved->context.dispW, 312.0f);

  const Snapshot loaded = formats::ParseSnapshot(formats::SnapshotText(*saved));
  SetUp();
  starsim::ApplySnapshot(loaded);
  EXPECT_EQ(platform::memory::DisplayWidth(Form2.window), 400);
  drive::ResumePasses([&loaded] { ResumeSimulation(loaded.context); }, 40, {});
  EXPECT_TRUE(platform::memory::Pixels(Form2.window) == straight);
}

TEST_F(TakingSnapshots, PuttingTheLimitFieldBackIsNoEditOfLimit) {
  // A snapshot whose Limit field reads 4 while Limit is 0 (the field and
  // Limit part whenever a text that reads 0 or less is typed). Neither the
  // wipe nor the new Limit of an edit may follow from putting the text back.
  Type(Form1.Tlimit, "0");
  Run(30);
  Snapshot saved = starsim::CaptureSnapshot();
  saved.controlFields[5].text = "4";
  SetUp();
  const long long clears = platform::memory::SurfaceClears(Form2.window);
  starsim::ApplySnapshot(saved);
  EXPECT_EQ(Text(Form1.Tlimit), "4");
  EXPECT_EQ(Sim.Limit, 0);
  EXPECT_EQ(platform::memory::SurfaceClears(Form2.window), clears);
  EXPECT_TRUE(platform::memory::Pixels(Form2.window) == saved.picture.pixels);
  // The handler is back for real edits.
  Type(Form1.Tlimit, "7");
  EXPECT_EQ(Sim.Limit, 7);
}

// ---------------------------------------------------------------------------
// Snapshot files that must be refused.

// A small valid snapshot: 20 stars on a display of 60 x 50 pixels.
std::string ValidText() {
  static const std::string text = [] {
    FreshProgram();
    platform::SetClockForTesting(nullptr);
    platform::memory::SetDisplaySize(Form2.window, 60, 50);
    platform::memory::Type(Form1.Tstars, "20");
    drive::RunPasses(30, {});
    return formats::SnapshotText(starsim::CaptureSnapshot());
  }();
  return text;
}

using Edit = std::function<void(json&)>;

std::string Edited(const Edit& edit) {
  json j = json::parse(ValidText());
  edit(j);
  return j.dump();
}

// Base64 as Python writes it (the snapshot's own encoder would check
// nothing).
std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - k);
    unsigned group = 0;
    for (std::size_t b = 0; b < 3; ++b) {
      group = (group << 8) | (b < n ? static_cast<unsigned char>(bytes[k + b]) : 0u);
    }
    for (std::size_t c = 0; c < 4; ++c) out.push_back(c <= n ? kAlphabet[(group >> (18 - 6 * c)) & 63u] : '=');
  }
  return out;
}

std::string PngText(int width, int height, const std::vector<platform::Color>& pixels) {
  return Base64(formats::EncodePng(width, height, pixels));
}

// A PNG of an 8-bit RGB picture of width x height pixels with `idat` as its
// compressed data.
std::string PngWith(std::uint32_t width, std::uint32_t height, const std::string& idat) {
  const auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
      c ^= static_cast<unsigned char>(ch);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

// A PNG whose header claims 16384 x 16384 pixels: a few dozen bytes that
// would have the reader allocate a gigabyte.
std::string BombPng() { return PngWith(16384, 16384, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)); }

// A 60 x 50 PNG whose data inflates to 16 MiB of zeros (a 60 x 50 picture
// needs 9,050 bytes): 16 KiB of file that must not become 16 MiB of memory.
std::string InflatingPng() {
  std::vector<unsigned char> zeros(16u << 20, 0);
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(packed.data()), &size, zeros.data(), static_cast<uLong>(zeros.size()), 9),
      Z_OK);
  packed.resize(size);
  return PngWith(60, 50, packed);
}

struct Hostile {
  const char* name;
  std::function<std::string()> content;  // the file's bytes; nullptr: no file at all
  const char* says;                      // part of the message
};

void PrintTo(const Hostile& h, std::ostream* out) { *out << h.name; }

Edit Set(const json::json_pointer& where, const json& value) {
  return [where, value](json& j) { j[where] = value; };
}

std::function<std::string()> With(const Edit& edit) {
  return [edit] { return Edited(edit); };
}

std::function<std::string()> Bytes(const std::string& bytes) {
  return [bytes] { return bytes; };
}

using P = json::json_pointer;

const Hostile kHostile[] = {
    {"missing", nullptr, "No such file or directory"},
    {"folder", nullptr, "it is a folder"},
    {"empty", Bytes(""), "the file is empty"},
    {"blank", Bytes(" \n\t\n"), "the file is empty"},
    {"truncated", [] { return ValidText().substr(0, ValidText().size() / 2); }, "cut short"},
    {"corrupt",
     [] {
       std::string t = ValidText();
       t[t.size() / 3] = '#';
       return t;
     },
     "not valid JSON"},
    {"binary", Bytes(std::string("\x89PNG\r\n\x1a\n\0\0", 10)), "not valid JSON"},
    {"not_utf8",
     [] {
       std::string t = ValidText();
       t[t.find("\"program\":\"") + 11] = '\xff';
       return t;
     },
     "not valid JSON"},
    {"other_json", Bytes("{\"passCount\": 5}"), "not a starsim snapshot"},
    {"array", Bytes("[1, 2, 3]"), "not a starsim snapshot"},
    {"other_format", With(Set(P("/format"), "starsim-dump")), "not a starsim snapshot"},
    {"version_3", With(Set(P("/version"), 3)), "version 3; this program reads versions 1 to 2"},
    {"version_0", With(Set(P("/version"), 0)), "version 0; this program reads versions 1 to 2"},
    {"version_text", With(Set(P("/version"), "1")), "version is string, not a whole number"},
    {"nan",
     [] {
       std::string t = ValidText();
       t.insert(t.find("\"stars\":[[") + 10, "NaN,");
       return t;
     },
     "not valid JSON"},
    {"infinite",
     [] {
       std::string t = ValidText();
       t.insert(t.find("\"stars\":[[") + 10, "1e999,");
       return t;
     },
     "not valid JSON"},
    {"null_number", With(Set(P("/stars/5/0"), nullptr)), "StarX of star 5 is null, not a number"},
    {"star_count_5000", With(Set(P("/StarCount"), 5000.0)), "StarCount is 5000, more than 1000"},
    {"negative_mass", With(Set(P("/stars/600/4"), -1.0)), "StarMass of star 600 is -1, below 0"},
    {"zero_live_mass", With(Set(P("/stars/3/4"), 0.0)), "star 3 is live (StarCount "},
    {"central_star_without_mass", With(Set(P("/stars/0/4"), 0.0)), "star 0 is live"},
    {"star_far_away", With(Set(P("/stars/0/0"), 1e200)), "StarX of star 0 is 1e+200, beyond 1e+100"},
    {"imin_1001", With(Set(P("/run/imin"), 1001)), "run.imin is 1001, outside 0 to 1000"},
    {"jmin_negative", With(Set(P("/run/jmin"), -1)), "run.jmin is -1, outside 0 to 1000"},
    {"1000_slots", With([](json& j) { j["stars"].erase(1000); }), "stars has 1000 entries, not 1001"},
    {"four_numbers", With([](json& j) { j["stars"][7].erase(4); }), "stars[7] has 4 entries, not 5"},
    {"count_as_text", With(Set(P("/StarCount"), "20")), "StarCount is string, not a number"},
    {"fields_as_array", With(Set(P("/fields"), json::array())), "fields is array, not an object"},
    {"shown_as_text", With(Set(P("/table/4/shown"), "yes")), "table[4].shown is string, not true or false"},
    {"text_as_number", With(Set(P("/fields/Tstars/text"), 20)), "fields.Tstars.text is number, not a string"},
    {"long_text", With(Set(P("/fields/Tecc/text"), std::string(200000, '9'))),
     "fields.Tecc.text is 200000 bytes long, more than 131072"},
    {"100_MB", nullptr, "more than the 64 MiB a snapshot may take"},
    {"deep_nesting", Bytes(std::string(100000, '[') + std::string(100000, ']')), "nests more than 3 levels deep"},
    {"too_many_values",
     [] {
       std::string ones = "1";
       for (int k = 0; k < 20000; ++k) ones += ",1";
       return "{\"format\":\"starsim-snapshot\",\"version\":1,\"program\":[" + ones + "]}";
     },
     "values a snapshot has"},
    {"deep_in_a_value", With(Set(P("/program"), json::parse("[[[[[1]]]]]"))), "nests more than 3 levels deep"},
    {"unknown_key", With(Set(P("/extra"), 1)), "the snapshot has an unknown key 'extra'"},
    {"missing_key", With([](json& j) { j.erase("counts"); }), "the snapshot has no 'counts'"},
    {"missing_in_run", With([](json& j) { j["run"].erase("dt"); }), "run has no 'dt'"},
    {"seed_negative", With(Set(P("/seed"), -1)), "seed is -1, outside 0 to 4294967295"},
    {"seed_too_large", With(Set(P("/seed"), 4294967296ull)), "seed is 4294967296, outside 0 to 4294967295"},
    {"random_short", With(Set(P("/random"), "1 2 3")), "random is not a state of the random generator"},
    {"random_all_zero", With([](json& j) {
       std::string zeros;
       for (int k = 0; k < 624; ++k) zeros += "0 ";
       j["random"] = zeros + "624";
     }),
     "random is not a state of the random generator"},
    {"dt", With(Set(P("/run/dt"), 0.02)), "run.dt is 0.02, not 0.01"},
    {"radius_scale", With(Set(P("/OrbitRadiusMax"), 100.0)), "OrbitRadiusMax is 100, but a display of 60 x 50"},
    {"eccentricity", With(Set(P("/Eccentricity"), 0.95)), "Eccentricity is 0.95, outside -1e300 to 0.9"},
    {"mass_correction", With(Set(P("/MassCorrection"), 0.5)),
     "MassCorrection is 0.5, not a finite number of at least 1"},
    {"end_0", With(Set(P("/StarCountEnd"), 0)), "StarCountEnd is 0, less than 1"},
    {"limit_16_bit", With(Set(P("/Limit"), 40000)), "Limit is 40000, outside -32768 to 32767"},
    {"phase_501", With(Set(P("/run/phase"), 501)), "run.phase is 501, outside 0 to 500"},
    {"pass_count_negative", With(Set(P("/run/passCount"), -1)), "run.passCount is -1, below 0"},
    {"pass_count_fraction", With(Set(P("/run/passCount"), 2.5)), "run.passCount is not a whole number"},
    {"merges_negative", With(Set(P("/counts/merges"), -1)), "counts.merges is -1, below 0"},
    {"display_fraction", With([](json& j) {
       j["run"]["dispW"] = 60.5;
       j["OrbitRadiusMax"] = 27.625;
     }),
     "not whole numbers of pixels"},
    {"display_too_small", With([](json& j) {
       j["run"]["dispW"] = 20.0;
       j["OrbitRadiusMax"] = 17.5;
     }),
     "the run's display is 20 x 50 pixels"},
    {"float_not_single", With(Set(P("/OrbitRadiusMax"), 27.500000000000004)),
     "OrbitRadiusMax is 27.500000000000004, not a 32-bit float"},
    {"colour", With(Set(P("/table/2/backColor"), "#GG0000")), "table[2].backColor is \"#GG0000\", not a colour"},
    {"picture_wider_than_png", With(Set(P("/picture/width"), 61)), "the PNG picture is 60 x 50 pixels, not 61 x 50"},
    {"picture_huge", With(Set(P("/picture/width"), 100000)), "the picture is 100000 x 50 pixels"},
    {"png_bomb", With([](json& j) { j["picture"]["png"] = Base64(BombPng()); }),
     "the PNG picture is 16384 x 16384 pixels, not 60 x 50"},
    {"png_inflating", With([](json& j) { j["picture"]["png"] = Base64(InflatingPng()); }),
     "damaged PNG picture: Out of memory"},
    {"png_not_base64", With(Set(P("/picture/png"), "iVBOR w0K")), "picture.png is not base64"},
    {"png_not_png", With(Set(P("/picture/png"), "aGVsbG8gd29ybGQh")), "not a PNG picture"},
    {"png_cut_short", With([](json& j) {
       std::string p = j["picture"]["png"];
       j["picture"]["png"] = p.substr(0, p.size() / 8 * 4);
     }),
     "damaged PNG picture"},
    {"ids_twice", With(Set(P("/ids/4"), 3)), "two live stars have the id 3"},
    {"id_of_star_0", With([](json& j) { std::swap(j["ids"][0], j["ids"][1]); }), "the id of star 0 is "},
    {"id_negative", With(Set(P("/ids/2"), -1)), "ids[2] is -1, outside 0 to 9007199254740992"},
    {"id_not_given_yet", With(Set(P("/nextId"), 3)), "outside 0 to nextId - 1 (2)"},
    {"ids_short", With([](json& j) { j["ids"].erase(j["ids"].size() - 1); }), "but has no id"},
    {"ids_long", With([](json& j) { j["ids"].push_back(999); }), "is not live (StarCount "},
    {"ids_missing", With([](json& j) { j.erase("ids"); }), "the snapshot has no 'ids'"},
    {"ids_in_version_1", With(Set(P("/version"), 1)), "the snapshot has an unknown key 'ids'"},
    {"foreign_colour", With([](json& j) {
       std::vector<platform::Color> pixels(std::size_t{60} * 50, platform::kDisplayBackground);
       pixels[2 * 60 + 7] = 0x123456;
       j["picture"]["png"] = PngText(60, 50, pixels);
     }),
     "the picture holds the colour #123456 at (7, 2), which the display never shows"},
};

class HostileFile : public ::testing::TestWithParam<Hostile> {};

// What a refused file must leave alone: the state, the generator, every
// field, row and pixel.
struct Live {
  SimulationState sim;
  std::string snapshot;
  std::vector<platform::memory::ControlInfo> controls;
  std::vector<platform::Color> pixels;

  static Live Now() {
    Live l{Sim, formats::SnapshotText(starsim::CaptureSnapshot()), {}, platform::memory::Pixels(Form2.window)};
    for (int c = 0; c < platform::memory::ControlCount(); ++c) l.controls.push_back(platform::memory::Info({c}));
    return l;
  }
  void ExpectSameAs(const Live& o) const {
    for (const auto a : {&SimulationState::StarX, &SimulationState::StarY, &SimulationState::StarVX,
                         &SimulationState::StarVY, &SimulationState::StarMass}) {
      EXPECT_EQ(std::memcmp(&(sim.*a), &(o.sim.*a), sizeof(StarArray)), 0) << "the star table changed";
    }
    EXPECT_EQ(sim.StarCount, o.sim.StarCount);
    EXPECT_EQ(sim.Limit, o.sim.Limit);
    EXPECT_EQ(sim.Pi, o.sim.Pi);
    // The rest of the state, the counts, the last run, the generator, the
    // fields' colours and the rows, as a snapshot holds them.
    EXPECT_TRUE(snapshot == o.snapshot) << "the state changed";
    ASSERT_EQ(controls.size(), o.controls.size());
    for (std::size_t c = 0; c < controls.size(); ++c) {
      EXPECT_EQ(controls[c].text, o.controls[c].text) << "control " << c;
      EXPECT_EQ(controls[c].visible, o.controls[c].visible) << "control " << c;
      EXPECT_EQ(controls[c].backColor, o.controls[c].backColor) << "control " << c;
      EXPECT_EQ(controls[c].textColor, o.controls[c].textColor) << "control " << c;
    }
    EXPECT_TRUE(pixels == o.pixels) << "the picture changed";
  }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

TEST_P(HostileFile, IsRefusedByNameAndChangesNothing) {
  const Hostile& h = GetParam();
  const TempDir dir;
  const std::string path = (dir / "hostile.json").string();
  const std::string text = h.content ? h.content() : std::string();
  if (h.content) WriteFile(path, text);
  if (std::string(h.name) == "folder") fs::create_directory(path);
  if (std::string(h.name) == "100_MB") {
    // A file of 100 MB (sparse: it costs no disk) that starts like a snapshot.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "{\"format\":\"", 11), 11);
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
  }

  // Another program in the middle of its own business.
  FreshProgram();
  platform::SetClockForTesting(nullptr);
  platform::memory::Type(Form1.Tstars, "50");
  drive::RunPasses(8, {});
  const Live before = Live::Now();

  std::string message;
  try {
    starsim::ApplySnapshot(formats::ReadSnapshotFile(path));
  } catch (const Error& e) {
    message = e.what();
  }
  EXPECT_TRUE(message.starts_with("cannot load '" + path + "': ")) << message;
  EXPECT_NE(message.find(h.says), std::string::npos) << message;
  Live::Now().ExpectSameAs(before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& test) { return std::string(test.param.name); });

// A file saved before stars had ids: its live stars are numbered by slot,
// as at a run's start, and new stars get ids above them. Saved again, it
// keeps them.
TEST(SavedRunIds, AFileWithoutIdsNumbersItsLiveStarsBySlot) {
  json j = json::parse(ValidText());
  j["version"] = 1;
  j.erase("ids");
  j.erase("nextId");
  const Snapshot old = formats::ParseSnapshot(j.dump());
  const int live = formats::LiveSlots(j["StarCount"].get<double>());
  ASSERT_GT(live, 10);
  for (int k = 0; k < StarSlots; ++k) EXPECT_EQ(old.ids[static_cast<std::size_t>(k)], k < live ? k : -1) << k;
  EXPECT_EQ(old.nextId, live);
  const json again = json::parse(formats::SnapshotText(old));
  EXPECT_EQ(again["version"], 2);
  EXPECT_EQ(again["ids"].size(), static_cast<std::size_t>(live));
  EXPECT_EQ(again["nextId"], live);
}

// What a user is told, by the kind of file: the first line in plain words
// (quoting none of the file's bytes), the reader's own reason below it.
TEST(RefusedRun, EachKindOfFileIsNamedInPlainWordsWithTheReasonBelow) {
  struct Kind {
    const char* name;
    std::string bytes;
    const char* says;    // the first line
    const char* reason;  // part of the second; nullptr: no second line
  };
  const std::string valid = ValidText();
  const Kind kinds[] = {
      {"png", PngWith(60, 50, "") + std::string(40, '\0'), "this is a PNG picture, not a saved run", "not valid JSON"},
      {"gif", std::string("GIF89a\x3c\x00\x32\x00", 10), "this is a GIF picture, not a saved run", "not valid JSON"},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0",
                   9),
       "not a saved run: the file holds binary data, not text", "not valid JSON"},
      {"plain_text", "Orbits to try:\nstars 1000, eccentricity 0.3\n", "this is plain text, not a saved run",
       "not valid JSON"},
      {"series", formats::SeriesHeader() + "1,10,10,11,10,0,0,0,0,3.5,1010,0,0,5,-1,-2,-3\n",
       "this is a series of a run's numbers (CSV), not a saved run", "not valid JSON"},
      {"broken_off", valid.substr(0, valid.size() / 2), "not a saved run: the text breaks off", "cut short"},
      {"damaged_at_line_3", "{\n  \"format\": \"starsim-snapshot\",\n  \"version\": 1x\n}\n",
       "not a saved run: the text is not JSON at line 3, column 15", "not valid JSON"},
      {"damaged_past_a_wide_character", "[\"\u00e9t\u00e9\" 2]",
       "not a saved run: the text is not JSON at line 1, column 8", "not valid JSON"},
      {"other_json", "{\"stars\": 1000, \"ecc\": 0.3}", "this is JSON, but not a saved run", "not a starsim snapshot"},
      {"dump", "{\"passCount\":5,\"rows\":[],\"seed\":5489,\"stars\":[]}",
       "this is the dump of a run (starsim-batch --dump), not a saved run", "not a starsim snapshot"},
      {"setup", "{\"format\": \"starsim-setup\", \"version\": 1, \"stars\": [[0, 0, 0, 0, 1000]]}",
       "this is a setup (the start of a run), not a saved run", "not a starsim snapshot"},
      {"setup_csv", "x,y,vx,vy,mass\n0,0,0,0,1000\n", "this is a setup (the start of a run), not a saved run",
       "not valid JSON"},
      {"other_version", Edited(Set(P("/version"), 3)), "this saved run is of a version this program cannot read",
       "version 3"},
      {"refused_value", Edited(Set(P("/StarCount"), 5000.0)), "this saved run is damaged and cannot go on",
       "StarCount is 5000, more than 1000"},
      {"too_deep_in_a_saved_run", Edited(Set(P("/program"), json::parse("[[[[[1]]]]]"))),
       "this saved run is damaged and cannot go on", "nests more than 3 levels deep"},
      {"empty", " \n", "not a saved run: the file is empty", nullptr},
  };
  for (const Kind& kind : kinds) {
    std::string message;
    try {
      formats::ParseSnapshot(kind.bytes);
    } catch (const Error& e) {
      message = e.what();
    }
    const std::size_t end = message.find('\n');
    EXPECT_EQ(message.substr(0, end), kind.says) << kind.name;
    if (kind.reason == nullptr) {
      EXPECT_EQ(end, std::string::npos) << kind.name << ": " << message;
    } else {
      ASSERT_NE(end, std::string::npos) << kind.name << ": " << message;
      EXPECT_NE(message.find(kind.reason, end), std::string::npos) << kind.name << ": " << message;
    }
  }
}

// A reader may look at a large file's first bytes only: where those say no,
// the whole file gets the very same refusal; a file that may be a saved run
// (a text that is sound so far) must be read whole.
TEST(RefusedRun, AFilesFirstBytesRefuseItAsTheWholeDoesOrAskForTheWhole) {
  constexpr std::size_t kHead = 65536;
  const std::string valid = ValidText();
  std::string values = "[";
  while (values.size() < 2 * kHead) values += "0,";
  values += "0]";
  std::string text;
  while (text.size() < 2 * kHead) text += "Orbits to try: stars 1000, eccentricity 0.3\n";
  struct Case {
    const char* name;
    std::string whole;
    std::size_t head;
    bool mayBegin;
  };
  const Case cases[] = {
      {"saved_run", valid, valid.size() / 2, true},
      {"saved_run_cut_in_a_number", valid, valid.find("\"StarMass\":[") + 14, true},
      {"long_string", "{\"picture\": \"" + std::string(2 * kHead, 'A') + "\"}", kHead, true},
      {"png", PngWith(60, 50, "") + std::string(2 * kHead, '\0'), kHead, false},
      {"plain_text", text, kHead, false},
      {"too_many_values", values, kHead, false},
      {"broken_early", "{\"format\": \"starsim-snapshot\", \"version\": 1x" + std::string(2 * kHead, ' ') + "}", kHead,
       false},
  };
  const auto refusal = [](std::string_view bytes) {
    try {
      formats::ParseSnapshot(bytes);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  for (const Case& c : cases) {
    const std::string_view head = std::string_view(c.whole).substr(0, c.head);
    EXPECT_EQ(formats::MayBeginSnapshot(head), c.mayBegin) << c.name;
    if (!c.mayBegin) {
      EXPECT_EQ(refusal(head), refusal(c.whole)) << c.name;
    }
  }
}

}  // namespace
}  // namespace starsim::testing

// ---------------------------------------------------------------------------
// The headless runner.

namespace starsim::testing {
namespace {

// The summary line without its rate, which depends on the machine.
std::string WithoutRate(const std::string& summary) {
  return std::regex_replace(summary, std::regex(R"(passes/s \S+)"), "passes/s -");
}

TEST(SavedRunProgram, GoesOnBitForBitAndRunsAgainAfterwards) {
  const TempDir dir;
  const std::string saved = (dir / "s.json").string();
  const std::vector<std::string> fields = {"--stars", "400", "--end", "440", "--ecc", "-0.99"};
  const auto with = [&fields](std::vector<std::string> args) {
    args.insert(args.begin(), fields.begin(), fields.end());
    return args;
  };
  const Outcome straight =
      RunBatch(with({"--passes", "600", "--dump", (dir / "a.json").string(), "--png", (dir / "a.png").string()}));
  ASSERT_EQ(straight.status, 0) << straight.err;
  const Outcome first = RunBatch(with({"--passes", "250", "--save", saved}));
  ASSERT_EQ(first.status, 0) << first.err;
  const Outcome resumed = RunBatch(
      {"--resume", saved, "--passes", "350", "--dump", (dir / "b.json").string(), "--png", (dir / "b.png").string()});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const std::string dump = ReadFile(dir / "a.json");
  EXPECT_TRUE(dump == ReadFile(dir / "b.json"));
  EXPECT_TRUE(ReadFile(dir / "a.png") == ReadFile(dir / "b.png"));
  // The summary speaks of the run, saved passes included.
  EXPECT_EQ(WithoutRate(resumed.out), WithoutRate(straight.out));

  // From standard input too; --seed changes nothing there: the snapshot's
  // generator goes on.
  const Outcome piped = RunBatch({"--resume", "-", "--seed", "1", "--passes", "350", "--dump", "-"}, {},
                                 {"sh", "-c", "exec \"$0\" \"$@\" < '" + saved + "'"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == dump);

  // A second run presses Simulate with the fields the resumed run left.
  const Outcome once = RunBatch({"--resume", saved, "--passes", "50", "--dump", "-"});
  const Outcome twice = RunBatch({"--resume", saved, "--passes", "50", "--runs", "2", "--dump", "-"});
  ASSERT_EQ(once.status, 0) << once.err;
  ASSERT_EQ(twice.status, 0) << twice.err;
  const json before = json::parse(once.out);
  const json again = json::parse(twice.out);
  EXPECT_EQ(before["passCount"], 250 + 50);
  EXPECT_EQ(again["passCount"], 50);
  EXPECT_EQ(again["seed"], 5489);
  EXPECT_EQ(again["StarCountStart"], before["StarCountStart"]);
  EXPECT_NE(again["stars"], before["stars"]);
}

TEST(SavedRunProgram, WritesASnapshotToStandardOutput) {
  const Outcome outcome = RunBatch({"--stars", "30", "--passes", "12", "--save", "-"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("run 1  passes 12 ")) << outcome.err;  // the summary moved aside
  const Snapshot snapshot = formats::ParseSnapshot(outcome.out);
  EXPECT_EQ(snapshot.context.passCount, 12);
  EXPECT_EQ(snapshot.controlFields[0].text, " 30");
}

TEST(SavedRunProgram, ABadSnapshotEndsTheProgramAtOnceNamingIt) {
  const TempDir dir;
  const std::string missing = (dir / "missing.json").string();
  const std::string hostile = (dir / "hostile.json").string();
  {
    std::ofstream out(hostile);
    out << Edited([](json& j) { j["StarCount"] = 5000.0; });
  }
  for (const auto& [path, says] : {std::pair{missing, std::string("No such file or directory")},
                                   std::pair{hostile, std::string("this saved run is damaged and cannot go on\n"
                                                                  "StarCount is 5000, more than 1000")}}) {
    // A run this long would not end in time: the file is checked first.
    const Outcome outcome = RunBatch({"--resume", path, "--passes", "2000000000"}, {}, {"timeout", "60"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "starsim-batch: cannot load '" + path + "': " + says + "\n");
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(SavedRunProgram, TheSeedChoosesTheRandomHistory) {
  const auto dump = [](std::vector<std::string> seed) {
    std::vector<std::string> args = {"--stars", "100", "--passes", "20", "--dump", "-"};
    args.insert(args.end(), seed.begin(), seed.end());
    const Outcome outcome = RunBatch(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
  };
  const std::string plain = dump({});
  const std::string seven = dump({"--seed", "7"});
  // No seed is std::mt19937's default, the history every earlier version drew.
  EXPECT_EQ(json::parse(plain)["seed"], 5489);
  EXPECT_TRUE(plain == dump({"--seed", "5489"}));
  EXPECT_TRUE(seven == dump({"--seed", "7"}));
  EXPECT_EQ(json::parse(seven)["seed"], 7);
  EXPECT_NE(json::parse(seven)["stars"], json::parse(plain)["stars"]);
  EXPECT_NE(json::parse(seven)["stars"], json::parse(dump({"--seed", "8"}))["stars"]);
  EXPECT_NE(json::parse(plain)["stars"], json::parse(dump({"--seed", "0"}))["stars"]);
  EXPECT_EQ(json::parse(dump({"--seed", "4294967295"}))["seed"], 4294967295u);
}

}  // namespace
}  // namespace starsim::testing
