// Hostile field texts: whatever is typed into the five run fields, a run
// keeps every star value finite, keeps its counts in bounds, keeps the table
// consistent and ends cleanly on Stop. Each text goes into each field in turn,
// then into random combinations of all five fields.
#include <array>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "run_invariants.h"

namespace starsim::testing {
namespace {

struct Hostile {
  const char* name;
  std::string text;
};

const std::vector<Hostile>& HostileTexts() {
  static const std::vector<Hostile> texts = {
      {"empty", ""},
      {"spaces", "   "},
      {"word", "abc"},
      {"minus_zero", "-0"},
      {"huge", "1e308"},
      {"huge_negative", "-1e308"},
      {"subnormal", "1e-320"},
      {"nan", "nan"},
      {"inf", "inf"},
      {"hex", "0x10"},
      {"decimal_comma", "1,5"},
      {"arabic_indic_three", "\xD9\xA3"},
      {"overflow", "1e999"},
      // 10,000 characters: a number far beyond a double, and one far below.
      {"long_digits", std::string(10000, '9')},
      {"long_fraction", "0." + std::string(9997, '0') + "1"},
  };
  return texts;
}

constexpr int kFields = 5;
const char* const kFieldNames[kFields] = {"Tstars", "Tiend", "Tecc", "Tmcor", "Tlimit"};

struct HostileCase {
  std::string name;
  // Index into HostileTexts() per field, -1 leaves the field's start-up text.
  std::array<int, kFields> text;
};

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  const int count = static_cast<int>(HostileTexts().size());
  for (int f = 0; f < kFields; ++f) {
    for (int t = 0; t < count; ++t) {
      HostileCase c{std::string(kFieldNames[f]) + "_" + HostileTexts()[static_cast<std::size_t>(t)].name, {}};
      c.text.fill(-1);
      c.text[static_cast<std::size_t>(f)] = t;
      cases.push_back(c);
    }
  }
  // The test's own generator, so the combinations stay the same whatever the
  // program's generator does.
  std::mt19937 pick(20240613u);
  for (int m = 0; m < 40; ++m) {
    HostileCase c{"Mix" + std::to_string(m), {}};
    for (int& t : c.text) t = static_cast<int>(pick() % static_cast<unsigned>(count));
    cases.push_back(c);
  }
  return cases;
}

// The case's name stands for it in test listings; a failure prints its texts.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The five texts as a readable line; long texts are shortened.
std::string Describe(const HostileCase& c) {
  std::string out;
  for (int f = 0; f < kFields; ++f) {
    const int t = c.text[static_cast<std::size_t>(f)];
    out += std::string(f ? ", " : "") + kFieldNames[f] + "=";
    if (t < 0) {
      out += "(start-up text)";
    } else {
      const Hostile& h = HostileTexts()[static_cast<std::size_t>(t)];
      out += "\"" +
             (h.text.size() > 20 ? h.text.substr(0, 20) + "...(" + std::to_string(h.text.size()) + " chars)" : h.text) +
             "\"";
    }
  }
  return out;
}

// The clock moves a whole second per reading, so every pass writes its report
// and the closest-approach fields see every pass's values.
float g_seconds = 0;
float TickingClock() { return g_seconds += 1.0f; }

class HostileFields : public ProgramTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFields, RunStaysFiniteAndStopsCleanly) {
  const HostileCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  g_seconds = 0;
  platform::SetClockForTesting(TickingClock);
  const platform::Field fields[kFields] = {Form1.Tstars, Form1.Tiend, Form1.Tecc, Form1.Tmcor, Form1.Tlimit};
  for (int f = 0; f < kFields; ++f) {
    const int t = c.text[static_cast<std::size_t>(f)];
    if (t >= 0) Type(fields[f], HostileTexts()[static_cast<std::size_t>(t)].text.c_str());
  }

  // A few hundred passes; more than a hundred stars cost up to ten thousand
  // times more per pass, so they get a hundred.
  int passes = 500;
  std::string broken;
  long long brokenAtPass = 0;
  Run(0, [&](long long n) {
    const long long pass = n - 2;
    if (pass < 1) return;
    if (pass == 1 && Sim.StarCount > 100) passes = 100;
    if (broken.empty()) {
      broken = checks::BrokenStateRule();
      brokenAtPass = pass;
    }
    if (pass == passes || !broken.empty()) platform::memory::Click(Form1.CommandEnd);
  });
  ASSERT_EQ(broken, "") << "after pass " << brokenAtPass;
  EXPECT_EQ(checks::BrokenStopRule(passes), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileFields, ::testing::ValuesIn(HostileCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace starsim::testing
