// Setups: the start of a run given star by star instead of placed at random.
//
// A setup is the star table's slots 0 to N (N from 0 to 1000, slot 0 the
// central star, first) in the star table's units, with the four run
// settings the fields hold (End, Eccentricity, Mass Correction, Limit), the
// display's size, the random generator's seed, and for a lesson a short
// name, a title and a description. A run from it is engine/state.h's
// RunSimulationFrom; windows/setup_run.h puts it into the windows and takes
// one out of a run.
//
// Two files hold one, told apart by their content:
//
// - CSV: the stars only, the header line "x,y,vx,vy,mass" and one line per
//   star, slot 0 first; the settings, size and seed come from elsewhere (the
//   runner's options, the defaults below):
//
//     x,y,vx,vy,mass
//     0,0,0,0,1000
//     40,0,0,5,1
//
// - JSON, one object; every key but "format", "version" and "stars" may be
//   left out and takes the default below; an unknown key is refused (a
//   misspelt one would otherwise pass unnoticed):
//
//     {"format": "starsim-setup", "version": 1, "name": "kepler",
//      "title": "...", "description": "...",
//      "end": 1, "ecc": 0, "mcor": 1, "limit": 1,
//      "width": 312, "height": 279, "seed": 5489,
//      "stars": [[0, 0, 0, 0, 1000], [40, 0, 0, 5, 1]]}
//
// Numbers are read exactly, whatever the locale: a decimal text that is the
// shortest form of a double gives that double ("-0" too), and the writers
// write that form, so a setup written and read again is the same bits.
//
// A setup file is untrusted input. Reading one checks its size (a larger
// file is refused from its size, unread), what kind of file it is (a
// picture, a saved run, binary data are named as what they are, as a saved
// run's refusal names them), its syntax, and every value; a refusal is one
// plain sentence that names the line (CSV) or the JSON reader's line and
// column and the problem, the same in every program:
//
//   line 4: "abc" in column vy is not a number
//   line 7, column 12: "mass" is 0; every star needs a mass above 0
//
// Blank lines of a CSV are passed over, spaces and tabs around a value
// ignored, and a byte order mark or Windows line ends are fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/state.h"
#include "formats/error.h"
#include "platform/runtime.h"

namespace starsim::formats {

inline constexpr const char* kSetupFormat = "starsim-setup";
inline constexpr int kSetupVersion = 1;
// The CSV's header line.
inline constexpr const char* kSetupCsvHeader = "x,y,vx,vy,mass";

// A setup file is at most this large: 1001 stars of five numbers written
// out in full take about 120 KiB, and room for a laid-out JSON text and a
// long description is left.
inline constexpr std::size_t kSetupMostBytes = std::size_t{1} << 20;
// The texts' limits, in bytes: a lesson's name is a short word (lower-case
// letters, digits and '-'), its title one line and its description a
// paragraph or two.
inline constexpr std::size_t kSetupNameMostBytes = 32;
inline constexpr std::size_t kSetupTitleMostBytes = 200;
inline constexpr std::size_t kSetupDescriptionMostBytes = 4000;

// The display of a setup is one every program can take and save: 40 to
// 16384 pixels wide and high, as a saved run's (so its radius scale is
// above 5). Its positions, velocities and masses are finite and at most
// kSetupValueMost in size, and every mass is above 0.
//
// The limit keeps every state a run from a setup can reach within what a
// saved run may hold (formats::kStarValueMost, 1e100), so that any such run
// can be saved between two passes and opened again: a pull is at most the
// sum of all masses over 4 (closer pairs merge), below 1e54, so after 2^31
// passes a speed is below 1e62 and a position below 1e70; a star put back
// on an orbit is launched far slower.
inline constexpr double kSetupValueMost = 1e50;

struct Setup {
  std::string name;         // a lesson's short name ("kepler"); empty for others
  std::string title;        // one line, for lists and window titles
  std::string description;  // plain sentences: what to look at
  // Slots 0 to N, slot 0 first: 1 to 1001 rows.
  std::vector<StarRow> stars;
  // The four settings as they are typed into the fields ("# of stars End",
  // "Eccentricity", "Mass Correction", "Limit"); the run start corrects them
  // as it corrects any typed value. Any finite number.
  double end = 1, ecc = 0, mcor = 1, limit = 1;
  int width = 312, height = 279;  // the display, in pixels
  std::uint32_t seed = platform::kDefaultSeed;
};

// Throws formats::Error with one sentence when `setup` is not one a run can
// start from (the limits above), naming the star ("star 3 (line 5)" where
// the file's lines are not known: "star 3") and the value.
void CheckSetup(const Setup& setup);

// Reads a setup from a file's bytes, CSV or JSON as their content says, and
// checks it. Throws formats::Error with the one sentence that says what is
// wrong (without the file's name: a caller puts it in front, "cannot load
// 'x': ..."). The CSV's settings, size and seed are Setup's defaults.
Setup ParseSetup(std::string_view bytes);

// The setup as a file's text: JSON with one star per line (its name,
// title and description only when not empty), or the CSV of its stars alone.
// Both throw formats::Error for a setup CheckSetup refuses.
std::string SetupJson(const Setup& setup);
std::string SetupCsv(const Setup& setup);

// Reads and checks a file ("-": standard input), at most kSetupMostBytes
// (a regular file larger than that is refused from its size, unread).
// Throws formats::Error naming the file: "cannot load 'x': ...".
Setup ReadSetupFile(const std::string& path);

// Writes the setup through the one output writer ("-": standard output):
// CSV when the name ends in ".csv" (any case), JSON otherwise. Throws
// formats::Error naming the file.
void WriteSetupFile(const std::string& path, const Setup& setup);

// The lessons built into every program: setups from the repository's
// lessons/ folder, compiled in at build time (and installed beside the
// program for reading and copying, /usr/share/starsim/lessons/).
struct LessonEntry {
  std::string_view name;   // the setup's name, for --setup NAME and ?setup=NAME
  std::string_view title;  // its title
};
// Every lesson, in teaching order.
std::vector<LessonEntry> Lessons();
// The lesson of that name, read and checked (ParseSetup); throws
// formats::Error when there is none: "there is no lesson named 'x'".
Setup FindLesson(std::string_view name);
// Whether a lesson of that name is built in.
bool IsLesson(std::string_view name);

}  // namespace starsim::formats
