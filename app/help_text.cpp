/*
 * Builds everything the desktop program says about itself from one set of constant texts: five
 * InputHelp records for the input fields, and short texts for the result fields and the buttons.
 * ToolTips pairs each control of the control window, and each label and cell of the table window,
 * with one of these texts, then wraps every tip with WrapLines. FieldsHelp and HelpPage render the
 * same texts as HTML, passing them through Html and Sentence, so a tooltip and its help entry are
 * built from the same strings. Nothing is kept between calls; only ToolTips reads the windows
 * (Form1, Form3), so only it needs them to exist.
 */
#include "app/help_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "platform/pace.h"
#include "starsim/version.h"
#include "windows/control_window.h"
#include "windows/table_window.h"

namespace starsim::help {

namespace {

// The five inputs: what each is, what it takes, and what a run makes of
// anything else. One text for the tooltips, the help window and the page.
struct InputHelp {
  // The name leads each tooltip ("name: ") and heads the field's row in the help table. The
  // meaning begins in lower case so it can follow that "name: "; Sentence capitalises it for the
  // page.
  const char* name;
  const char* meaning;
  // Takes is set after the word "Takes" and is followed by ". ", so it is a phrase without a final
  // full stop.
  const char* takes;
  const char* otherwise;
};

// Each record's otherwise text describes how a run treats a value out of range or an unreadable
// text. It is shown exactly as written, both in the tooltip and on the page.
constexpr InputHelp kStarsStart = {
    "# of stars Start",
    "the stars a run starts with, placed on orbits around the central star. During a run it shows the stars "
    "started so far (one more for every merged star replaced), and the next run starts from what it shows.",
    "1 to 1000",
    "0, or a text that is no number: 10 stars. Above 1000: 1000 stars, the number typed counting as stars "
    "already started. A fraction: its whole part (7.5: 7 stars). A negative number: only the central star "
    "moves."};
constexpr InputHelp kStarsEnd = {
    "# of stars End",
    "merged stars are replaced by new ones until this many stars have been started; after that every merger "
    "lowers the star count. The run writes back the number it uses.",
    "whole numbers from 1 to 32767",
    "Rounded to a whole number, halves to the even one (2.5: 2, 3.5: 4). Below 1, or a text that is no number: 1. "
    "Above "
    "32767: 32767."};
constexpr InputHelp kEccentricity = {
    "Eccentricity",
    "shapes the orbits stars are placed on. 0: nearly circular; up to 0.9 the outer stars start ever slower, "
    "on more eccentric orbits. Negative values launch stars faster than on a circle; below -1 the outer stars "
    "go round the other way.",
    "any number up to 0.9",
    "Above 0.9: the run uses 0.9, and the field keeps what was typed. Below -1e300: -1e300. A text that is no number: "
    "0."};
constexpr InputHelp kMassCorrection = {
    "Mass Correction", "an ordinary star starts with mass 1 / this value (the central star has 1000).", "1 or more",
    "Below 1, or a text that is no number: 1, written back into the field."};
constexpr InputHelp kLimit = {
    "Limit",
    "plot only stars of at least this many start masses (1: every star, 2: stars that have merged; the "
    "central star counts 1000 and more). It may be changed during a run.",
    "whole numbers up to 32767",
    "Rounded to a whole number, halves to the even one; above 32767: 32767. At a run start 0, a negative "
    "number or no number plots every star. Changed during a run, a value above 0 applies at once and wipes "
    "the display; 0, a negative number or no number changes nothing."};
// This array fixes the order of the input rows in FieldsHelp. ToolTips names each record directly
// and does not read the array.
constexpr std::array<const InputHelp*, 5> kInputs = {&kStarsStart, &kStarsEnd, &kEccentricity, &kMassCorrection,
                                                     &kLimit};

// How every field's text is read.
constexpr const char* kReading =
    "A field is read as the number its text begins with: spaces before it are passed over, and whatever "
    "follows it is not read (\"12 stars\" reads 12, \"1e3\" reads 1000). A text that begins with no number "
    "reads as 0.";

// For example, kMassCorrection gives "Mass Correction: an ordinary star starts with ... (the
// central star has 1000).\nTakes 1 or more. Below 1, ..." The embedded newline is kept as a line
// break when WrapLines later wraps the tip.
std::string InputTip(const InputHelp& input) {
  return std::string(input.name) + ": " + input.meaning + "\nTakes " + input.takes + ". " + input.otherwise;
}

// kStarCount and kCycle begin in lower case because ToolTips puts "# of stars: " or "Cycle: " in
// front of them, and FieldsHelp capitalises them with Sentence. The texts after them begin with a
// capital and are used as they stand.
constexpr const char* kStarCount =
    "the highest live star index, that is the stars taking part besides the central star. Falls by one "
    "whenever a merger removes a star.";
constexpr const char* kCycle =
    "the passes this run has made, written once a second (every star moves once per pass). While the run is "
    "paused or stepped, the display's top left corner shows the pass count after every step.";
constexpr const char* kClosestIndex =
    "The closest pair of stars in the latest pass, written once a second: the smaller index under "
    "i, the larger under j, each on its star's colour.";
constexpr const char* kClosestDistance =
    "R: the distance of the closest pair of the latest pass, cut (not rounded) to three "
    "decimals, written once a second.";
constexpr const char* kCollisionIndex =
    "The latest merger: under i the surviving star (the smaller index), under j the absorbed "
    "one, each on its star's colour. Reset to 1 at every run start.";
constexpr const char* kCollisionDistance =
    "R col: the distance at which the latest merger happened (under 2), cut to three decimals.";
constexpr const char* kSimulate =
    "Simulate: starts a run from the fields as they stand. During a run: ends it after the "
    "current pass and starts afresh.";
constexpr const char* kEnd =
    "Stop (during a run): ends the run after the current pass; the windows keep what they show.\n"
    "End (no run going on): quits the program.";
constexpr const char* kClear = "Clear: wipes the trails from the display window.";

// Every tip names palette colour k % 16: row 17 names colour 1, and row 0 names colour 0. Row 0
// gets the central star's own text, and the hidden-rows sentence is added only for the other rows.
std::string TableTip(int k) {
  const std::string colour = " The cell is painted in palette colour " + std::to_string(k % 16) + ".";
  if (k == 0) {
    return "Star 0, the central star: its mass, 1000 at every run start (whatever the Mass Correction), "
           "growing by the mass of every star it absorbs." +
           colour;
  }
  return "Star " + std::to_string(k) +
         ": its mass, as the run stores it: 1 / Mass Correction for a star that never merged, "
         "twice that after it absorbed one such star." +
         colour + " Rows of stars not started are hidden.";
}

// Characters, not bytes: a UTF-8 continuation byte starts no character.
std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx are UTF-8 continuation bytes and are not counted. A two-byte
  // character such as "é" therefore counts as one, and a plain ASCII text counts one per byte.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
  return count;
}

}  // namespace

// Splits the text at '\n' and wraps each piece on its own, so existing line breaks are kept. Words
// are separated by single spaces. Spaces at the start of a line add nothing, and a trailing space
// on a line is dropped.
std::string WrapLines(std::string_view text, std::size_t columns) {
  std::string wrapped;
  std::size_t lineStart = 0;
  // The loop runs while lineStart <= size, not < size, so that an empty text, or a text ending in
  // '\n', still gets its last, empty line. The break further down ends the loop.
  while (lineStart <= text.size()) {
    // When no '\n' is left, find returns npos. The min turns that into text.size(), so the last
    // piece runs to the end of the text.
    const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    std::size_t width = 0;
    std::size_t wordStart = 0;
    while (wordStart < line.size()) {
      const std::size_t wordEnd = std::min(line.find(' ', wordStart), line.size());
      const std::string_view word = line.substr(wordStart, wordEnd - wordStart);
      const std::size_t length = Characters(word);
      // The check width > 0 means a word is never moved down from the start of an empty line. So a
      // word longer than columns stands alone instead of looping. With columns 10: "aaaa" makes
      // width 4, then "bbbbbb" needs 4 + 1 + 6 = 11 > 10, so it starts a new line.
      if (width > 0 && width + 1 + length > columns) {
        wrapped += '\n';
        width = 0;
      } else if (width > 0) {
        wrapped += ' ';
        ++width;
      }
      wrapped += word;
      width += length;
      // The +1 steps past the separating space. After the last word, wordEnd is line.size(), which
      // ends the inner loop.
      wordStart = wordEnd + 1;
    }
    // This stops before adding a '\n' after the last piece, so the output ends with a newline only
    // if the input did.
    if (lineEnd == text.size()) break;
    wrapped += '\n';
    lineStart = lineEnd + 1;
  }
  return wrapped;
}

std::vector<std::pair<platform::Control, std::string>> ToolTips() {
  // Each label and the text field beside it share one tip. For the result fields, Label1[0] and
  // [1] go with the closest pair's i and j, [2] with its R, [4] and [5] with the latest merger's i
  // and j, and [3] with its R col.
  const ControlWindow& f = Form1;
  std::vector<std::pair<platform::Control, std::string>> tips = {
      {f.CommandSimulate, kSimulate},
      {f.CommandEnd, kEnd},
      {f.CommandClear, kClear},
      {f.Limax, InputTip(kStarsStart)},
      {f.Tstars, InputTip(kStarsStart)},
      {f.Lstars, std::string("# of stars: ") + kStarCount},
      {f.Timax, std::string("# of stars: ") + kStarCount},
      {f.Liend, InputTip(kStarsEnd)},
      {f.Tiend, InputTip(kStarsEnd)},
      {f.Lcycle, std::string("Cycle: ") + kCycle},
      {f.Tcycle, std::string("Cycle: ") + kCycle},
      {f.Lecc, InputTip(kEccentricity)},
      {f.Tecc, InputTip(kEccentricity)},
      {f.Llimit, InputTip(kLimit)},
      {f.Tlimit, InputTip(kLimit)},
      {f.Lmcor, InputTip(kMassCorrection)},
      {f.Tmcor, InputTip(kMassCorrection)},
      {f.Label1[0], kClosestIndex},
      {f.Tiprint[0], kClosestIndex},
      {f.Label1[1], kClosestIndex},
      {f.Tjprint[0], kClosestIndex},
      {f.Label1[2], kClosestDistance},
      {f.Trmin[0], kClosestDistance},
      {f.Label1[5], kCollisionIndex},
      {f.Tjprint[1], kCollisionIndex},
      {f.Label1[4], kCollisionIndex},
      {f.Tiprint[1], kCollisionIndex},
      {f.Label1[3], kCollisionDistance},
      {f.Trmin[1], kCollisionDistance},
  };
  // Adds one label and one cell for each of the table's TableRows rows, both with the same
  // TableTip(k).
  for (int k = 0; k < TableRows; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    tips.emplace_back(Form3.Label1[sk], TableTip(k));
    tips.emplace_back(Form3.Text1[sk], TableTip(k));
  }
  // Wrapping is done once, here, for every tip at once, so each entry above is written as one
  // unbroken line.
  for (auto& [control, tip] : tips) tip = WrapLines(tip, kToolTipColumns);
  return tips;
}

namespace {

// Escapes only <, > and &, the characters that would start a tag or an entity in element text.
// Quotes pass through unchanged. "R < 2" becomes "R &lt; 2".
std::string Html(std::string_view text) {
  std::string html;
  for (const char c : text) {
    if (c == '<') {
      html += "&lt;";
    } else if (c == '>') {
      html += "&gt;";
    } else if (c == '&') {
      html += "&amp;";
    } else {
      html += c;
    }
  }
  return html;
}

// "the stars ..." as the start of a sentence.
std::string Sentence(std::string_view text) {
  std::string sentence = Html(text);
  // Only an ASCII lower-case first byte is raised (subtracting 32 gives its capital), so "the
  // stars ..." becomes "The stars ...". Escaping happens first, so a text starting with '<' begins
  // with '&' and stays as it is.
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 32);
  return sentence;
}

std::string Row(std::string_view name, std::string_view text) {
  // The name is escaped here, but the text is inserted as given. Callers pass text that is already
  // escaped, or literal page prose.
  return "<tr><td valign=\"top\"><b>" + Html(name) + "</b></td><td>" + std::string(text) + "</td></tr>";
}

}  // namespace

std::string FieldsHelp() {
  // Each input row is built as the capitalised meaning, then "Takes", then takes, then otherwise.
  // The shared kReading rule is given once, above the table, rather than in each row.
  std::string html = "<h4>Control window: the fields</h4><p>" + Html(kReading) + "</p><table cellspacing=\"2\">";
  for (const InputHelp* input : kInputs) {
    html += Row(input->name,
                Sentence(input->meaning) + " <i>Takes</i> " + Html(input->takes) + ". " + Html(input->otherwise));
  }
  html += "</table><h4>What a run shows</h4><table cellspacing=\"2\">";
  html += Row("# of stars", Sentence(kStarCount));
  html += Row("Cycle", Sentence(kCycle));
  // The index text and the distance text are joined on one row, because i, j and R belong to one
  // result line of the control window.
  html += Row("i  j  R", Html(kClosestIndex) + " " + Html(kClosestDistance));
  html += Row("i  j  R col", Html(kCollisionIndex) + " " + Html(kCollisionDistance));
  html += Row("Table Display",
              "The masses of stars 0 to 31 as the run stores them: 1000 for the central star at every run start, "
              "1 / Mass Correction for a star that never merged, twice that after it absorbed one such star. The "
              "rows of stars not started are hidden.");
  html +=
      "</table><h4>Colours</h4>"
      "<p>Sixteen palette colours, numbered 0 to 15:</p><table cellspacing=\"1\"><tr>";
  for (int k = 0; k < 16; ++k) {
    // One cell per palette colour 0 to 15, coloured from platform::PaletteColor(k).
    const platform::Color colour = platform::PaletteColor(k);
    char hex[8];
    // Only the low 24 bits are printed, as '#' followed by six zero-padded hex digits. hex[8] has
    // room for exactly those seven characters and the terminator.
    std::snprintf(hex, sizeof hex, "#%06x", static_cast<unsigned>(colour & 0xFFFFFFu));
    // The text colour depends only on the number: white for 0 to 9 and black for 10 to 15. This
    // matches the rule the paragraph below states.
    html += "<td bgcolor=\"" + std::string(hex) + "\" align=\"center\"><font color=\"" +
            std::string(k < 10 ? "#ffffff" : "#000000") + "\">&nbsp;" + std::to_string(k) + "&nbsp;</font></td>";
  }
  html +=
      "</tr></table>"
      "<p>Star k is painted in colour k mod 15 in the result fields and on the display, the central star in "
      "black (0). Stars above 16 take the colour of their group of fifteen for 100 passes in every 501, so "
      "their trails carry stretches of the group colour. The table paints the row of star k in colour k mod "
      "16. A painted field shows white text on colours 0 to 9 and black text on 10 to 15 (by number, not by "
      "brightness: light grey, 7, gets white text).</p>";
  return html;
}

// The page is built in a fixed order: version heading, introduction, FieldsHelp, display keys,
// pace, edit mode, Graphs window, then buttons. Only the version and the default pace come from
// outside this file; the rest is literal text.
std::string HelpPage() {
  std::string page;
  page += "<h3>starsim ";
  // The heading's version comes from kVersion, so the page follows the build's version constant.
  page += kVersion;
  page += "</h3>";
  page +=
      "<p>A heavy central star and up to 1000 stars orbit under their mutual gravity. Stars "
      "closer than 2 units merge; a star that strays beyond twice the radius scale is put back "
      "on a fresh orbit. Type the parameters into the control window and press "
      "<b>Simulate</b>: every field is described below, and hovering over one tells the same.</p>";
  page += FieldsHelp();
  page +=
      "<h4>Display window: keys and right-click menu</h4>"
      "<table cellspacing=\"2\">"
      "<tr><td><b>Space</b></td><td>Pause / Resume the run</td></tr>"
      "<tr><td><b>Right arrow</b></td><td>Step: exactly one pass (a running run pauses first)</td></tr>"
      "<tr><td><b>+</b> / <b>&minus;</b></td><td>Faster / Slower: 1, 2, 5, 10, 20, 50, &hellip; 500,000, "
      "1,000,000 passes per second, as fast as possible</td></tr>"
      "<tr><td><b>0</b></td><td>As fast as possible</td></tr>"
      "<tr><td><b>Ctrl+S</b></td><td>Save picture&hellip; (PNG, the trails as plotted)</td></tr>"
      "<tr><td><b>Ctrl+C</b></td><td>Copy picture</td></tr>"
      "<tr><td><b>Wheel</b> / <b>drag</b></td><td>Zoom around the pointer (1&times; to 64&times;) / move the "
      "view; the picture itself never changes</td></tr>"
      "<tr><td><b>Ctrl++</b> / <b>Ctrl+&minus;</b></td><td>Zoom in / Zoom out about the centre (a followed "
      "star stays followed)</td></tr>"
      "<tr><td><b>Home</b></td><td>Reset view: the whole picture again</td></tr>"
      "<tr><td><b>Click</b>, <b>N</b> / <b>Shift+N</b></td><td>Choose a star: the one clicked, or the next / "
      "previous one by slot (brought into view); a cell of the table window, clicked or reached with Tab, "
      "chooses its slot's star. A box beside the star tells its slot, mass, position and speed and moves with "
      "it; <b>Esc</b> closes it</td></tr>"
      "<tr><td><b>F</b></td><td>Follow star N (or the box's Follow): keeps the chosen star at the centre until "
      "it merges or you drag the view; again: Stop following</td></tr>"
      "<tr><td><b>Ctrl+Alt+S</b></td><td>Save view&hellip; (PNG, what the view shows, at its resolution)</td></tr>"
      "<tr><td><b>R</b></td><td>Record animation&hellip;: the display as an animated GIF, a frame every N "
      "passes, written as it comes; a red dot in the corner while it records; pausing pauses it; "
      "<b>R</b> again (Stop recording) or the run's end finishes the file</td></tr>"
      "<tr><td><b>Ctrl+Shift+S</b></td><td>Save run&hellip;: everything needed to go on with the run, bit for "
      "bit, in one file</td></tr>"
      "<tr><td><b>Ctrl+O</b></td><td>Open run&hellip;: goes on with a saved run, paused (also "
      "<code>starsim FILE</code>, or the file dropped on any window); <b>Open recent</b> in the menu: the "
      "last five runs opened or saved. While a run goes on, each asks first whether to replace it</td></tr>"
      "<tr><td><b>Ctrl+L</b></td><td>Open lesson&hellip;: a list of ready-made systems (a planet and its "
      "moon, a double star, the figure-eight of three stars, &hellip;) with a picture and what to look at in "
      "each; <b>Open</b> starts it (also <code>starsim --setup NAME</code>)</td></tr>"
      "<tr><td><b>Ctrl+Shift+O</b></td><td>Open setup&hellip;: starts a run from a setup file, the stars one "
      "by one (CSV <code>x,y,vx,vy,mass</code>, or JSON as Save setup writes it; also <code>starsim --setup "
      "FILE</code>, or the file dropped on any window); <b>Save setup&hellip;</b> in the menu writes the "
      "stars edited, or the run's as they stand, as JSON (CSV when the name ends in .csv)</td></tr>"
      "<tr><td><b>E</b></td><td>Edit setup: with no run going on, or paused, the display shows the stars "
      "(the paused run's as they stand, else the last run's, else a central star alone) with their velocity "
      "arrows, for editing; again: leave</td></tr>"
      "<tr><td><b>Ctrl+G</b></td><td>Graphs: the run's numbers over its passes (in every window)</td></tr>"
      "<tr><td><b>Ctrl+D</b></td><td>Show the display and table windows again, as they were, after one "
      "was closed (in every window)</td></tr>"
      "<tr><td><b>F1</b></td><td>This help (in every window); <b>Esc</b> closes it</td></tr>"
      "</table>"
      "<p>A run starts at ";
  // The starting pace in the text comes from platform::kDefaultRate, formatted by
  // platform::GroupedRate, so it follows that constant rather than a number written into the
  // prose.
  page += platform::GroupedRate(platform::kDefaultRate);
  page +=
      " passes per second, a pace at which the orbits near the central star "
      "take a few seconds; a run of many stars goes as fast as it can below that. The pace chosen "
      "with the keys or the menu is kept for the next start; <b>0</b> goes as fast as possible. The "
      "pace shows in the display's top left corner (nothing shows at full speed); while paused, so "
      "do the run's pass and the pace it resumes at, and once a run has stopped the corner says so "
      "(\"run ended at pass 3,000\") until the next one starts. File dialogs open in the folder last used. While "
      "paused or waiting for the next pass, "
      "Stop, Simulate, Clear and Limit work as during any run. A paced or paused run computes "
      "exactly what an unpaced one does. <code>starsim --pace N</code> starts with N passes per "
      "second (0: as fast as possible); <code>--seed N</code> chooses another random history (the "
      "same seed, the same orbits).</p>"
      "<h4>Display window: edit mode</h4>"
      "<table cellspacing=\"2\">"
      "<tr><td><b>Click</b></td><td>On empty space: adds a star at rest there, of an ordinary star's mass "
      "(1 / Mass Correction); on a star: chooses it (a red ring)</td></tr>"
      "<tr><td><b>Drag</b></td><td>A star: moves it (the central star too); the tip of its green arrow: sets "
      "its velocity (the arrow is 2 pixels long per pixel per unit of time); <b>Shift</b>+drag from a star: "
      "draws its arrow afresh (a star at rest has none to take); empty space: moves the view</td></tr>"
      "<tr><td><b>Arrow keys</b></td><td>Move the chosen star by one pixel</td></tr>"
      "<tr><td><b>[</b> / <b>]</b></td><td>Halve / double the chosen star's mass; <b>M</b>: type its mass "
      "(1000 is the usual central star's)</td></tr>"
      "<tr><td><b>Delete</b></td><td>Removes the chosen star (the stars above it move down a slot); the "
      "central star stays</td></tr>"
      "<tr><td><b>Wheel</b>, <b>Ctrl++</b> / <b>Ctrl+&minus;</b>, <b>Home</b></td><td>Zoom and reset the "
      "view, as always</td></tr>"
      "<tr><td><b>Enter</b></td><td>Start from this setup (also in the menu): a run from these stars, "
      "the fields' End, Eccentricity, Mass Correction and Limit, the display's size and seed</td></tr>"
      "<tr><td><b>Esc</b></td><td>Leaves edit mode: a paused run is still there, as it was</td></tr>"
      "</table>"
      "<p>The editor shows the stars as the run's first pass will plot them, around the central star's place "
      "when editing began; a run always draws its central star in the middle of the picture.</p>"
      "<h4>Graphs window</h4>"
      "<p>Live and started stars, mergers, replacements and escapes since the run started, "
      "kinetic, potential and total energy, and the angular momentum Lz, over the run's passes: "
      "the numbers of <code>starsim-batch --series</code>, kept from the run's first pass whether or not "
      "the window is open, up to ten times a second. A new run, Open run and Clear start new curves. "
      "Long runs keep each stretch's least and greatest value, so short spikes stay visible. Units: "
      "m the star table's mass (an ordinary star starts with 1 / Mass Correction), px a display "
      "pixel, t the unit of time (a pass is 0.01 t). Drag across the curves to see that range of "
      "passes (it stays as the run goes on); <b>Home</b> (Show all passes) shows every pass again, "
      "<b>L</b> (Logarithmic pass axis) gives each power of ten of passes the same room, so a run's "
      "eventful start is not squeezed into its edge. Right-click: <b>Save graph&hellip;</b> "
      "(Ctrl+S, PNG) and <b>Save data&hellip;</b> (Ctrl+Shift+S, the rows kept, as the runner's "
      "CSV). <b>+</b> shows the middle half of the passes shown, <b>-</b> twice as many; in the "
      "page the window's buttons do the same.</p>"
      "<h4>Control window: the buttons</h4>"
      "<p><b>Simulate</b> starts a run (during a run: starts afresh). <b>Stop</b> ends the run "
      "after the current pass; <b>End</b> quits when no run is going on. <b>Clear</b> wipes the "
      "trails.</p>";
  return page;
}

}  // namespace starsim::help
