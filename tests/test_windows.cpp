// The three windows' controls, handlers and procedures on the in-memory toolkit.
#include <algorithm>
#include <set>
#include <sstream>

#include "app/help_text.h"
#include "program_fixture.h"

namespace starsim::testing {
namespace {

using platform::memory::Click;
using platform::memory::Info;

// One expected control: the name is used only in failure messages, the rectangle is left, top,
// width and height.
struct ControlCase {
  const char* name;
  platform::Control control;
  const char* text;
  platform::Rect rect;
  int tabIndex;  // -1 for labels
};

TEST_F(ProgramTest, ControlWindowLayout) {
  // A copy of the window's handles: GCC 12's UndefinedBehaviorSanitizer
  // takes a thread_local's members read in a large braced table for members
  // of a null pointer.
  const ControlWindow f = Form1;
  // In the second result row, labels 5, 4 and 3 stand left to right. Tjprint(1) sits under the i
  // label and Tiprint(1) under j. The table checks that arrangement as it stands, and tab indices
  // do not follow screen order.
  const ControlCase cases[] = {
      {"CommandSimulate", f.CommandSimulate, "Simulate", {480, 240, 975, 375}, 0},
      {"CommandEnd", f.CommandEnd, "End", {1800, 240, 975, 375}, 11},
      {"CommandClear", f.CommandClear, "Clear", {3240, 240, 975, 375}, 19},
      {"Limax", f.Limax, "# of stars Start", {120, 840, 1335, 255}, -1},
      {"Tstars", f.Tstars, "10", {1560, 840, 735, 285}, 9},
      {"Lstars", f.Lstars, "# of stars", {2520, 840, 975, 255}, -1},
      {"Timax", f.Timax, "0", {3600, 840, 735, 285}, 1},
      {"Liend", f.Liend, "# of stars End", {120, 1200, 1215, 255}, -1},
      {"Tiend", f.Tiend, "1", {1560, 1200, 735, 285}, 3},
      {"Lcycle", f.Lcycle, "Cycle", {2640, 1200, 615, 255}, -1},
      {"Tcycle", f.Tcycle, "1", {3600, 1200, 735, 285}, 12},
      {"Lecc", f.Lecc, "Eccentricity", {480, 1560, 975, 255}, -1},
      {"Tecc", f.Tecc, "0", {1560, 1560, 735, 285}, 5},
      {"Llimit", f.Llimit, "Limit", {2640, 1560, 615, 255}, -1},
      {"Tlimit", f.Tlimit, "1", {3600, 1560, 735, 285}, 14},
      {"Lmcor", f.Lmcor, "Mass Correction", {120, 1920, 1215, 255}, -1},
      {"Tmcor", f.Tmcor, "1", {1560, 1920, 735, 285}, 7},
      {"Label1(0)", f.Label1[0], "i", {120, 2280, 255, 255}, -1},
      {"Tiprint(0)", f.Tiprint[0], "1", {360, 2280, 735, 285}, 16},
      {"Label1(1)", f.Label1[1], "j", {1320, 2280, 255, 255}, -1},
      {"Tjprint(0)", f.Tjprint[0], "1", {1560, 2280, 735, 285}, 17},
      {"Label1(2)", f.Label1[2], "R", {2760, 2280, 255, 255}, -1},
      {"Trmin(0)", f.Trmin[0], "1", {3000, 2280, 735, 285}, 18},
      {"Label1(5)", f.Label1[5], "i", {120, 2760, 255, 255}, -1},
      {"Tjprint(1)", f.Tjprint[1], "1", {360, 2760, 735, 285}, 24},
      {"Label1(4)", f.Label1[4], "j", {1320, 2760, 255, 255}, -1},
      {"Tiprint(1)", f.Tiprint[1], "1", {1560, 2760, 735, 285}, 25},
      {"Label1(3)", f.Label1[3], "R col", {2400, 2760, 615, 255}, -1},
      {"Trmin(1)", f.Trmin[1], "1", {3000, 2760, 735, 285}, 23},
  };
  for (const ControlCase& c : cases) {
    const auto info = Info(c.control);
    EXPECT_EQ(info.text, c.text) << c.name;
    EXPECT_EQ(info.rect.left, c.rect.left) << c.name;
    EXPECT_EQ(info.rect.top, c.rect.top) << c.name;
    EXPECT_EQ(info.rect.width, c.rect.width) << c.name;
    EXPECT_EQ(info.rect.height, c.rect.height) << c.name;
    EXPECT_EQ(info.tabIndex, c.tabIndex) << c.name;
    EXPECT_TRUE(info.visible) << c.name;
  }
  // At start only the control window is shown. The display and the table stay hidden until
  // something shows them.
  EXPECT_EQ(platform::memory::WindowCaption(Form1.window), "Control Form");
  EXPECT_EQ(platform::memory::WindowCaption(Form2.window), "Display Form");
  EXPECT_EQ(platform::memory::WindowCaption(Form3.window), "Table Display");
  EXPECT_TRUE(platform::IsWindowVisible(Form1.window));
  EXPECT_FALSE(platform::IsWindowVisible(Form2.window));
  EXPECT_FALSE(platform::IsWindowVisible(Form3.window));
}

TEST_F(ProgramTest, WindowsSideBySideAlongTheTop) {
  EXPECT_EQ(platform::WindowLeft(Form1.window), 0);
  // Each window starts where the previous one's outer width ends, so none overlap.
  EXPECT_EQ(platform::WindowLeft(Form2.window), platform::WindowOuterWidth(Form1.window));
  EXPECT_EQ(platform::WindowLeft(Form3.window),
            platform::WindowLeft(Form2.window) + platform::WindowOuterWidth(Form2.window));
  for (const platform::Window w : {Form1.window, Form2.window, Form3.window}) EXPECT_EQ(platform::WindowTop(w), 0);
  // The display's drawing area is 312 by 279.
  EXPECT_EQ(platform::DrawWidth(Form2.window), 312);
  EXPECT_EQ(platform::DrawHeight(Form2.window), 279);
}

TEST_F(ProgramTest, TableWindowLayout) {
  for (int k = 0; k < TableRows; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const auto label = Info(Form3.Label1[sk]);
    const auto field = Info(Form3.Text1[sk]);
    const float top = 120.0f + 360.0f * static_cast<float>(k % 8);
    const float labelLeft[] = {120, 960, 1920, 2760};
    const float fieldLeft[] = {480, 1440, 2280, 3120};
    EXPECT_EQ(label.text, std::to_string(k));
    EXPECT_EQ(label.rect.left, labelLeft[k / 8]) << k;
    EXPECT_EQ(label.rect.top, top) << k;
    EXPECT_EQ(field.rect.left, k == 0 ? 360 : fieldLeft[k / 8]) << k;
    EXPECT_EQ(field.rect.top, top) << k;
    EXPECT_EQ(field.rect.width, k == 0 ? 495 : 375) << k;
    EXPECT_EQ(field.text, k == 10 ? "10" : "Text1");
    EXPECT_EQ(field.tabIndex, k);
    EXPECT_TRUE(field.visible && label.visible);
  }
}

// One typed Limit text, whether it is taken, and the limit it gives.
struct LimitCase {
  const char* text;
  bool changes;
  int limit;
};

TEST_F(ProgramTest, LimitEdits) {
  // Halves round to even: 0.5 gives 0, 2.5 gives 2 and 3.5 gives 4. Large values stop at 32767. A
  // text reading as 0, a negative one, an empty one or one with no number is refused. "0.3" still
  // counts as a change even though it rounds to 0.
  const LimitCase cases[] = {
      {"0.3", true, 0},  {"0.5", true, 0},       {"2.5", true, 2}, {"3.5", true, 4},
      {"12", true, 12},  {"0", false, 0},        {"-3", false, 0}, {"", false, 0},
      {"abc", false, 0}, {"1e308", true, 32767}, {" 7", true, 7},  {"99999", true, 32767},
  };
  for (const LimitCase& c : cases) {
    // An impossible limit, so any case that leaves it untouched shows.
    Sim.Limit = -5;
    Type(Form1.Tlimit, "x");  // a text that reads as 0: no change
    // The clear count is taken after the "x" edit, so only the clears caused by the case's own
    // text are counted.
    const long long clears = platform::memory::SurfaceClears(Form2.window);
    Type(Form1.Tlimit, c.text);
    EXPECT_EQ(Sim.Limit, c.changes ? c.limit : -5) << '"' << c.text << '"';
    // Each accepted value clears the display exactly once and shows it.
    EXPECT_EQ(platform::memory::SurfaceClears(Form2.window) - clears, c.changes ? 1 : 0) << '"' << c.text << '"';
    EXPECT_TRUE(!c.changes || platform::IsWindowVisible(Form2.window));
  }
}

TEST_F(ProgramTest, TypingAndDeletingInLimit) {
  // Each edit is a change: "" -> "1" -> "12" -> "1" -> "".
  Type(Form1.Tlimit, "");
  const long long clears = platform::memory::SurfaceClears(Form2.window);
  const struct {
    const char* text;
    int limit;
    long long clears;
  } steps[] = {{"1", 1, 1}, {"12", 12, 2}, {"1", 1, 3}, {"", 1, 3}};
  for (const auto& step : steps) {
    Type(Form1.Tlimit, step.text);
    EXPECT_EQ(Sim.Limit, step.limit) << step.text;
    EXPECT_EQ(platform::memory::SurfaceClears(Form2.window) - clears, step.clears) << step.text;
  }
}

TEST_F(ProgramTest, ClearBeforeAnyRunShowsTheDisplayBlank) {
  // A point is drawn first so the clear has something to wipe.
  platform::PlotPoint(Form2.window, 10, 10, 0);
  Click(Form1.CommandClear);
  EXPECT_TRUE(platform::IsWindowVisible(Form2.window));
  EXPECT_EQ(platform::memory::Pixel(Form2.window, 10, 10), platform::kDisplayBackground);
  // Clearing yields once.
  EXPECT_EQ(platform::memory::YieldCount(), 1);
}

TEST_F(ProgramTest, BodyColorAndContrast) {
  // ContrastColor is set by BodyColor as a side effect, so the two colours it picks from are fixed
  // here first.
  Colours.ColorBlack = platform::PaletteColor(0);
  Colours.ColorWhite = platform::PaletteColor(15);
  const struct {
    double index;
    int palette;
    bool whiteText;
  } cases[] = {{0, 0, true},  {7, 7, true},  {9, 9, true},    {10, 10, false},  {15, 15, false},
               {16, 0, true}, {25, 9, true}, {26, 10, false}, {14.6, 15, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(BodyColor(c.index), platform::PaletteColor(c.palette)) << c.index;
    EXPECT_EQ(Colours.ContrastColor, c.whiteText ? Colours.ColorWhite : Colours.ColorBlack) << c.index;
  }
}

struct TableCase {
  double starCountStart;
  int lastRow;  // rows 0..lastRow written, -1 for none
};

TEST_F(ProgramTest, UpdateTableWritesRowsUpToTheStartCount) {
  const TableCase cases[] = {{-2, -1}, {0, 0}, {10, 10}, {7.5, 7}, {31, 31}, {500, 31}};
  for (const TableCase& c : cases) {
    // Several cases share one fixture, so each case resets the program state first.
    SetUp();
    Colours.ColorBlack = platform::PaletteColor(0);
    Colours.ColorWhite = platform::PaletteColor(15);
    Sim.StarCount = 12;
    Sim.StarCountStart = c.starCountStart;
    Sim.StarCountEnd = 3;
    Sim.MassCorrection = 3;
    // Every star has mass 1/3, shown with 15 significant digits. Slot 0 has 1000.
    for (int k = 1; k <= MaxStars; ++k) Sim.StarMass[static_cast<std::size_t>(k)] = 1.0 / 3.0;
    Sim.StarMass[0] = 1000;
    UpdateTable();
    // Numbers are written with a leading space where a sign would stand.
    EXPECT_EQ(Text(Form1.Timax), " 12");
    EXPECT_EQ(Text(Form1.Tstars), platform::NumberToSignedText(c.starCountStart));
    EXPECT_EQ(Text(Form1.Tiend), " 3");
    for (int k = 0; k < TableRows; ++k) {
      const auto info = Info(Form3.Text1[static_cast<std::size_t>(k)]);
      // Rows up to the start count are written: 7.5 reaches row 7, -2 reaches none, and 500 stops
      // at the last row, 31.
      if (k <= c.lastRow) {
        EXPECT_EQ(info.text, k == 0 ? "1000" : "0.333333333333333") << k;
        EXPECT_EQ(info.backColor, platform::PaletteColor(k % 16)) << k;
        EXPECT_EQ(info.textColor, k % 16 < 10 ? 0xFFFFFFu : 0x000000u) << k;
      } else {
        // Unwritten rows keep their initial text, which for row 10 is "10".
        EXPECT_EQ(info.text, k == 10 ? "10" : "Text1") << c.starCountStart << " row " << k;
      }
    }
  }
}

TEST_F(ProgramTest, DefaultRunShowsTheTableAndTrails) {
  // The default setup has 10 stars, so rows 1 to 10 of the table are shown and the rest are
  // hidden.
  Run(100);
  EXPECT_EQ(Text(Form3.Text1[0]), "1000");
  for (int k = 1; k < TableRows; ++k) {
    EXPECT_EQ(platform::IsControlVisible(Form3.Text1[static_cast<std::size_t>(k)]), k <= 10) << k;
  }
  // Star 0 sits black in the middle; ten stars left coloured points.
  EXPECT_EQ(platform::memory::Pixel(Form2.window, 156, 139), 0x000000u);
  // Each of the 100 passes plots star 0 and the ten stars.
  EXPECT_EQ(platform::memory::PointsPlotted(Form2.window), 100 * 11);
}

TEST_F(ProgramTest, EveryControlAndTableCellHasATooltip) {
  std::set<int> explained;
  // Every tooltip must have text, and every control id from 0 up to the control count must have
  // one. Duplicates collapse in the set and are not caught.
  for (const auto& [control, tip] : help::ToolTips()) {
    EXPECT_FALSE(tip.empty()) << "control " << control.id;
    explained.insert(control.id);
  }
  for (int id = 0; id < platform::memory::ControlCount(); ++id) {
    EXPECT_EQ(explained.count(id), 1u) << "control " << id << " (" << Info(platform::Control{id}).text << ")";
  }
}

TEST_F(ProgramTest, TooltipsComeInLinesOfReadableWidth) {
  for (const auto& [control, tip] : help::ToolTips()) {
    std::istringstream lines(tip);
    // Each line of a tip, split at its breaks, must fit the column width.
    for (std::string line; std::getline(lines, line);) {
      // Characters, not bytes.
      const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      EXPECT_LE(characters, static_cast<long>(help::kToolTipColumns)) << line;
    }
  }
  // Star 0's cell tells the central star's mass, the others an ordinary star's.
  std::string central, ordinary;
  // Row 0 is the central star's cell, and row 5 stands for an ordinary one.
  for (const auto& [control, tip] : help::ToolTips()) {
    if (control.id == Form3.Text1[0].id) central = tip;
    if (control.id == Form3.Text1[5].id) ordinary = tip;
  }
  EXPECT_NE(central.find("central star"), std::string::npos) << central;
  EXPECT_NE(central.find("1000"), std::string::npos) << central;
  EXPECT_EQ(central.find("1 / Mass"), std::string::npos) << central;
  EXPECT_NE(ordinary.find("1 / Mass"), std::string::npos) << ordinary;
}

// F1 describes every field of the control window by the caption beside it:
// each input with what it takes and what a text that is no number gives,
// the result rows, the table and the colours; the help window shows it.
TEST_F(ProgramTest, TheHelpDescribesEveryField) {
  const std::string help = help::FieldsHelp();
  // Cuts out the help row from the bold caption to the next end of row. The result is empty when
  // the caption is missing.
  const auto row = [&help](const std::string& caption) {
    const std::size_t at = help.find("<b>" + caption + "</b>");
    return at == std::string::npos ? std::string() : help.substr(at, help.find("</tr>", at) - at);
  };
  // The five inputs, each of which must say what it takes and what a non-number gives.
  for (const platform::Label input : {Form1.Limax, Form1.Liend, Form1.Lecc, Form1.Lmcor, Form1.Llimit}) {
    const std::string caption = Text(input);
    const std::string described = row(caption);
    EXPECT_NE(described.find("Takes"), std::string::npos) << caption << ": " << described;
    EXPECT_NE(described.find("no number"), std::string::npos) << caption << ": " << described;
  }
  for (const platform::Label result : {Form1.Lstars, Form1.Lcycle}) EXPECT_FALSE(row(Text(result)).empty());
  // The result rows are captioned by their three labels joined with two spaces, for example "i  j
  // R".
  const std::string closest = Text(Form1.Label1[0]) + "  " + Text(Form1.Label1[1]) + "  " + Text(Form1.Label1[2]);
  const std::string merger = Text(Form1.Label1[5]) + "  " + Text(Form1.Label1[4]) + "  " + Text(Form1.Label1[3]);
  EXPECT_FALSE(row(closest).empty()) << closest;
  EXPECT_FALSE(row(merger).empty()) << merger;
  EXPECT_FALSE(row("Table Display").empty());
  std::size_t swatches = 0;
  // One coloured swatch per palette entry, 16 in all.
  for (std::size_t at = help.find("bgcolor"); at != std::string::npos; at = help.find("bgcolor", at + 1)) ++swatches;
  EXPECT_EQ(swatches, 16u);
  // The help page shown by F1 must contain the whole fields help.
  EXPECT_NE(help::HelpPage().find(help), std::string::npos);
}

TEST(WrapLines, BreaksAtSpacesKeepsBreaksAndEveryWord) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* wrapped;
  };
  // Words fill a line while they fit: "one two" is 7 characters, and adding " three" would make
  // 13, past 9. A word longer than the width stays whole on its own line. Existing breaks and
  // blank lines are kept. "ééé éé" is 6 characters and fits in 6.
  const Case cases[] = {
      {"", 10, ""},
      {"short", 10, "short"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"one two three", 7, "one two\nthree"},
      {"kept\nbreak here", 20, "kept\nbreak here"},
      {"averyveryverylongword and", 5, "averyveryverylongword\nand"},
      {"\u00e9\u00e9\u00e9 \u00e9\u00e9", 6, "\u00e9\u00e9\u00e9 \u00e9\u00e9"},  // characters, not bytes
      {"para one\n\npara two", 4, "para\none\n\npara\ntwo"},
  };
  for (const Case& c : cases) EXPECT_EQ(help::WrapLines(c.text, c.columns), c.wrapped) << c.text;
}

}  // namespace
}  // namespace starsim::testing
