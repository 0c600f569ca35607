// Snapshots: everything needed to go on with a run bit for bit, in one JSON
// file.
//
// A snapshot is taken between two passes and holds the star table and the
// run settings, the run's context and counts, the random generator's whole
// state and its seed, the texts and colours of every control-window field
// and table cell, which table rows show, the display's picture and the
// program's version. The file is one JSON object that Python's json reads:
//
//   {"format":"starsim-snapshot","version":2,"program":"starsim 0.2.0",
//    "seed":5489,"random":"<625 numbers>",
//    "StarCount":300.0,"StarCountStart":300.0,"StarCountEnd":360,
//    "Eccentricity":0.0,"MassCorrection":1.0,"Limit":1,"OrbitRadiusMax":147.75,
//    "run":{"phase":250,"passCount":250,"rmin":2.03,"imin":17,"jmin":40,
//           "dt":0.01,"dispW":312.0,"dispH":279.0,"lastSecond":...,"thisSecond":...},
//    "counts":{"merges":3,"replacements":3,"removals":0,"escapes":1},
//    "fields":{"Tstars":{"text":" 303","backColor":"default","textColor":"default"},...},
//    "table":[{"text":"1000","backColor":"#000000","textColor":"#ffffff","shown":true},...],
//    "stars":[[x,y,vx,vy,mass],... 1001 slots],
//    "ids":[0,1,2,...,305],"nextId":306,
//    "picture":{"width":312,"height":279,"png":"<base64>"}}
//
// "ids" names the star in each live slot (0 to the integer part of
// StarCount) and "nextId" is the id the next new star gets
// (windows/star_ids.h). Version 1 had neither: its live stars are numbered
// by slot, as at a run's start, and new ids follow the highest.
//
// Numbers are written so that they read back as the identical double.
// Colours are "#rrggbb", or "default" for a field's own colour.
//
// Taking a snapshot of the live run and putting one back belong to the
// program around the engine (windows/saved_run.h); here a snapshot is a
// plain record, written, read and checked.
//
// A snapshot file is untrusted input. Reading one checks everything before
// anything is used: the file's size, its JSON (nesting and number of values
// while it is parsed, types, no unknown or missing keys), the format and
// version, and every value against what the engine relies on between two
// passes (finite numbers, counts and indexes in range, live stars with mass,
// the time step, the radius scale that belongs to the display size, a
// generator state the generator can take, a PNG of the stated size with only
// colours the display shows). A value outside these is refused, never
// corrected. Unknown keys are refused too: a misspelt key would otherwise
// pass unnoticed, and a later format gets a new version.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/state.h"
#include "formats/error.h"
#include "platform/picture.h"
#include "platform/runtime.h"

namespace starsim::formats {

inline constexpr const char* kSnapshotFormat = "starsim-snapshot";
inline constexpr int kSnapshotVersion = 2;
// The oldest version still read (without star ids).
inline constexpr int kSnapshotOldestVersion = 1;

// Star ids and the next one are at most this large: whole numbers that
// every JSON reader (JavaScript's too) holds exactly, and that no run comes
// near (a replacement takes a merger).
inline constexpr std::int64_t kStarIdMost = std::int64_t{1} << 53;
// The id of a slot with no live star.
inline constexpr std::int64_t kNoStarId = -1;

// How many slots take part in the passes when StarCount is `starCount`: the
// central star and stars 1 to its integer part (none below 1, at most 1000).
int LiveSlots(double starCount);

// A snapshot file is at most this large; a larger one is refused unread, and
// a run whose snapshot would be larger cannot be saved.
inline constexpr std::size_t kSnapshotMostBytes = std::size_t{64} << 20;

// A field's text, at most this long (a desktop field holds at most 32767
// UTF-16 units, fewer bytes than this).
inline constexpr std::size_t kFieldTextMostBytes = std::size_t{128} << 10;

// The display's smallest and largest size in pixels: the desktop program's
// display window takes no less than 40 (and the radius scale stays above 5),
// the headless runner no more than 16384.
inline constexpr int kDisplayLeast = 40;
inline constexpr int kDisplayMost = 16384;

// Positions, velocities and masses of a snapshot are at most this large in
// magnitude. No run comes within many orders of it (a launch speed is below
// 1e19, a mass below 1e5), and below it every square, product and sum of a
// pass stays finite for far longer than any run lasts; a star at infinity
// would make a placement draw for ever.
inline constexpr double kStarValueMost = 1e100;

// One text field as the user sees it.
struct FieldState {
  std::string text;
  platform::Color backColor = platform::kDefaultColor;
  platform::Color textColor = platform::kDefaultColor;
};

// The control window's fields, in this order in Snapshot::controlFields.
inline constexpr int kControlFields = 13;
inline constexpr std::array<const char*, kControlFields> kControlFieldNames = {
    "Tstars",     "Timax",      "Tiend",    "Tcycle",     "Tecc",       "Tlimit",  "Tmcor",
    "Tiprint(0)", "Tjprint(0)", "Trmin(0)", "Tiprint(1)", "Tjprint(1)", "Trmin(1)"};

// The table window's cells: one per listed star.
inline constexpr int kTableCells = ListedStars;

// Everything a saved run consists of; a plain record. The star table and the
// settings carry the names they have in SimulationState, so that one list
// (formats/snapshot_fields.h) serves the file's keys, writing, reading and
// copying to and from the live state.
struct Snapshot {
  std::string program;  // the program that saved it, "starsim 0.2.0"
  std::uint32_t seed = platform::kDefaultSeed;
  std::string randomState;  // platform::RandomState()

  StarArray StarX{}, StarY{}, StarVX{}, StarVY{}, StarMass{};
  double StarCount = 0;
  double StarCountStart = 0;
  std::int16_t StarCountEnd = 1;
  double Eccentricity = 0;
  double MassCorrection = 1;
  std::int16_t Limit = 0;
  float OrbitRadiusMax = 0;

  RunContext context;  // the run between two passes
  RunCounts counts;

  // The id of the star in each slot: live slots (LiveSlots(StarCount)) hold
  // distinct ids from 0 (slot 0) to below nextId, the others kNoStarId.
  std::array<std::int64_t, StarSlots> ids{};
  std::int64_t nextId = 1;

  std::array<FieldState, kControlFields> controlFields;  // kControlFieldNames
  std::array<FieldState, kTableCells> tableCells;
  std::array<bool, kTableCells> rowsShown{};

  // The display's drawable area with what it shows. Usually dispW x dispH,
  // but a desktop display window resized during the run keeps plotting
  // around the centre it had at run start: the picture keeps its own size.
  platform::Picture picture;
};

// Throws formats::Error unless a display of width x height pixels is one a
// snapshot can hold; `what` names it in the message ("the picture").
void CheckDisplaySize(int width, int height, const char* what);

// Checks everything a snapshot holds against what the engine relies on
// between two passes. Throws formats::Error saying what is refused.
void CheckSnapshot(const Snapshot& snapshot);

// A field's text as a snapshot keeps it: whatever was typed, with bytes that
// are not UTF-8 replaced (as in the dump), which changes no number a run
// reads from the field.
std::string SavedFieldText(const std::string& text);

// The snapshot as a file's text (one line of JSON and a newline), and back.
// SnapshotText throws formats::Error for a snapshot that ParseSnapshot would
// refuse; ParseSnapshot throws formats::Error saying what is wrong: what the
// text is or where it breaks in plain words, then the reader's own reason on
// a second line (formats/refused_run.h).
std::string SnapshotText(const Snapshot& snapshot);
Snapshot ParseSnapshot(std::string_view text);

// Whether `head`, the first bytes of a longer file, may begin a saved run:
// false when ParseSnapshot refuses it for something within it (a PNG's
// first bytes, a syntax error, too many values, too deep), not for where it
// ends. Such a file is refused whole for the same reason in the same words,
// so a reader can refuse a large file without reading all of it.
bool MayBeginSnapshot(std::string_view head);

// Writes the file through the one output writer (atomically: a temporary,
// then a rename; "-" is standard output). Throws formats::Error naming the
// file, also for a snapshot that could not be read back.
void WriteSnapshotFile(const std::string& path, const Snapshot& snapshot);

// Reads and checks a file ("-": standard input). Throws formats::Error
// naming the file: missing, unreadable, a folder, larger than
// kSnapshotMostBytes, empty, truncated, not JSON, not a snapshot, another
// version, or any value refused as ParseSnapshot refuses it. Waits for a
// pipe or device until its writer has finished (SnapshotFileReader below
// reads one without waiting).
Snapshot ReadSnapshotFile(const std::string& path);

// A snapshot file read a piece at a time, for a program that must not wait
// on it. A regular file is read whole at the first ReadAvailable, as
// ReadSnapshotFile reads it. A pipe, device or socket ("-": standard input)
// is opened without waiting for a writer and read as its bytes arrive: the
// caller waits until Descriptor() is readable (poll, a socket notifier) and
// calls ReadAvailable, which never waits. Every failure throws
// formats::Error naming the file, as ReadSnapshotFile's do; the destructor
// closes the file.
class SnapshotFileReader {
 public:
  explicit SnapshotFileReader(std::string path);
  ~SnapshotFileReader();
  SnapshotFileReader(const SnapshotFileReader&) = delete;
  SnapshotFileReader& operator=(const SnapshotFileReader&) = delete;

  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }
  // True for a regular file: read whole at once, nothing to wait for.
  bool Regular() const { return regular_; }
  // Reads what has arrived; true once the end of the file has been read.
  // At most kSnapshotMostBytes: a stream that sends more is refused.
  bool ReadAvailable();
  std::size_t BytesRead() const { return used_; }
  // The snapshot read, once ReadAvailable returned true; checked as
  // ParseSnapshot checks it.
  Snapshot Finish() const;

 private:
  [[noreturn]] void Refuse(const std::string& why) const;

  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  bool ended_ = false;
  std::string text_;  // the bytes read, then room for more
  std::size_t used_ = 0;
};

namespace detail {
// "12.3 MiB", and the message for a snapshot of `bytes` bytes, more than it
// may take.
std::string MiB(std::size_t bytes);
std::string TooLarge(std::size_t bytes);
// A colour as the snapshot writes it: "#rrggbb", or "default".
std::string ColourText(platform::Color c);
}  // namespace detail

}  // namespace starsim::formats
