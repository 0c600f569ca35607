/*
 * Saves and restores a run's whole state as one JSON text, checking every value on the way in and
 * out. CaptureSnapshot copies the engine's globals, the active or last run context, the counters,
 * the control and table fields and the display's pixels into a Snapshot. SnapshotText turns it
 * into ordered JSON with the picture as base64 PNG, and WriteSnapshotFile hands that to the output
 * writer. Reading runs the other way: ReadWhole takes at most kSnapshotMostBytes, ParseJson bounds
 * nesting and value count while parsing, FromJson checks each key's type and range, and
 * ApplySnapshot puts the result back into the live state. Check holds the rules between values and
 * runs on capture, writing, parsing and applying.
 */
#include "formats/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "engine/exact_trig.h"
#include "formats/output_file.h"
#include "formats/png.h"
#include "starsim/version.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace starsim::formats {
namespace {

using nlohmann::json;

// Every refusal in this file is thrown here as a SnapshotError carrying one sentence without a
// file name; ReadSnapshotFile and WriteSnapshotFile catch it and put the file's name in front.
[[noreturn]] void Refuse(const std::string& what) { throw SnapshotError(what); }

// A number in a message: the shortest text that reads back as it, so that a
// value refused for its last bit shows that bit.
std::string Show(double value) { return platform::NumberToExactText(value); }

// ---------------------------------------------------------------------------
// The live windows, in the snapshot's order.

std::array<platform::Field, kControlFields> ControlFieldHandles() {
  // The thirteen handles must stay in the order of kControlFieldNames: capture and apply both pair
  // handle k with controlFields[k], and Check and the JSON name field k by kControlFieldNames[k],
  // so reordering them would put one field's text into another.
  const ControlWindow& f = Form1;
  return {f.Tstars,     f.Timax,      f.Tiend,    f.Tcycle,     f.Tecc,       f.Tlimit,  f.Tmcor,
          f.Tiprint[0], f.Tjprint[0], f.Trmin[0], f.Tiprint[1], f.Tjprint[1], f.Trmin[1]};
}

// ---------------------------------------------------------------------------
// What the engine relies on between two passes.

bool IsDisplayColour(platform::Color c) {
  // A display pixel may only be the background or one of the 16 palette entries, 0 to 15;
  // CheckPicture refuses anything else.
  if (c == platform::kDisplayBackground) return true;
  for (int k = 0; k < 16; ++k) {
    if (c == platform::PaletteColor(k)) return true;
  }
  return false;
}

// A top byte of zero means the six hex digits ColourText writes carry the whole value, so it reads
// back the same; kDefaultColor, written as "default", is the other accepted value.
bool IsFieldColour(platform::Color c) { return c == platform::kDefaultColor || c <= 0x00FFFFFFu; }

// Serialising a string with the library's default error handling throws type_error on bytes that
// are not valid UTF-8; the dumped text itself is thrown away.
bool IsUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// Finite and without a fraction: 312.0 passes, 312.5 and infinity do not.
bool IsWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Both sides must lie from kDisplayLeast to kDisplayMost; `what` names the subject in the
// sentence, such as "the picture".
void CheckSize(int width, int height, const char* what) {
  if (width < kDisplayLeast || height < kDisplayLeast || width > kDisplayMost || height > kDisplayMost) {
    Refuse(std::string(what) + " is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; a display is " + std::to_string(kDisplayLeast) + " to " + std::to_string(kDisplayMost) +
           " pixels wide and high");
  }
}

// The same limits FromJson applies when reading a field, so a field captured live is held to what
// a saved file may contain.
void CheckField(const FieldState& field, const std::string& name) {
  if (field.text.size() > kFieldTextMostBytes) {
    Refuse("the text of " + name + " is " + std::to_string(field.text.size()) + " bytes long, more than " +
           std::to_string(kFieldTextMostBytes));
  }
  if (!IsUtf8(field.text)) Refuse("the text of " + name + " is not UTF-8");
  if (!IsFieldColour(field.backColor)) Refuse("the back colour of " + name + " is not a colour");
  if (!IsFieldColour(field.textColor)) Refuse("the text colour of " + name + " is not a colour");
}

// Every slot up to StarSlots is checked, not just the live ones: each slot is written into the
// file and must read back as a finite number within kStarValueMost.
void CheckStars(const Snapshot& s) {
  static constexpr const char* kArrays[5] = {"StarX", "StarY", "StarVX", "StarVY", "StarMass"};
  const StarArray* arrays[5] = {&s.StarX, &s.StarY, &s.StarVX, &s.StarVY, &s.StarMass};
  for (std::size_t a = 0; a < 5; ++a) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
      const double v = (*arrays[a])[k];
      const std::string name = std::string(kArrays[a]) + " of star " + std::to_string(k);
      if (!std::isfinite(v)) Refuse(name + " is not a finite number");
      if (std::fabs(v) > kStarValueMost) Refuse(name + " is " + Show(v) + ", beyond " + Show(kStarValueMost));
    }
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    const double m = s.StarMass[k];
    // A negative mass is refused in any slot, a zero mass only in a live one. With StarCount 2.7,
    // slots 0, 1 and 2 are live (k at most 2.7) and slot 3 may hold mass 0.
    if (m < 0) Refuse("StarMass of star " + std::to_string(k) + " is " + Show(m) + ", below 0");
    // Stars 0 to the integer part of StarCount take part (star 0 always):
    // a live star without mass would make a merger divide by zero.
    if ((k == 0 || static_cast<double>(k) <= s.StarCount) && !(m > 0)) {
      Refuse("star " + std::to_string(k) + " is live (StarCount " + Show(s.StarCount) + ") but has mass 0");
    }
  }
}

// Eccentricity and MassCorrection are tested in the form !(in range), so a NaN, for which every
// comparison is false, is refused as well.
void CheckSettings(const Snapshot& s) {
  if (!std::isfinite(s.StarCount)) Refuse("StarCount is not a finite number");
  if (s.StarCount > MaxStars) Refuse("StarCount is " + Show(s.StarCount) + ", more than " + Show(MaxStars));
  if (!std::isfinite(s.StarCountStart)) Refuse("StarCountStart is not a finite number");
  if (s.StarCountEnd < 1) Refuse("StarCountEnd is " + std::to_string(s.StarCountEnd) + ", less than 1");
  // The run start raises an eccentricity below -1e300 to it: further down
  // no launch speed is finite.
  if (!(s.Eccentricity >= -1.0e300 && s.Eccentricity <= 0.9)) {
    Refuse("Eccentricity is " + Show(s.Eccentricity) + ", outside -1e300 to 0.9");
  }
  if (!(std::isfinite(s.MassCorrection) && s.MassCorrection >= 1)) {
    Refuse("MassCorrection is " + Show(s.MassCorrection) + ", not a finite number of at least 1");
  }
}

// Checks the saved run's phase, pass count, rmin with its two indices imin and jmin, the step dt,
// and that the display size held in the context agrees with OrbitRadiusMax.
void CheckRun(const Snapshot& s) {
  const RunContext& c = s.context;
  if (c.phase < 0 || c.phase > 500) Refuse("run.phase is " + std::to_string(c.phase) + ", outside 0 to 500");
  if (c.passCount < 0) Refuse("run.passCount is " + std::to_string(c.passCount) + ", below 0");
  if (!(c.rmin >= 0 && c.rmin <= rminStart)) Refuse("run.rmin is " + Show(c.rmin) + ", outside 0 to 1000");
  for (const auto& [name, index] : {std::pair{"run.imin", c.imin}, std::pair{"run.jmin", c.jmin}}) {
    if (index < 0 || index > MaxStars)
      Refuse(std::string(name) + " is " + std::to_string(index) + ", outside 0 to 1000");
  }
  // Exact comparison: only the double the literal 0.01 denotes passes; any other step size is
  // refused.
  if (c.dt != 0.01) Refuse("run.dt is " + Show(c.dt) + ", not 0.01");
  const double w = static_cast<double>(c.dispW);
  const double h = static_cast<double>(c.dispH);
  // dispW and dispH are floats in the context; they must be whole pixel counts before they are
  // compared with the display bounds.
  if (!IsWhole(w) || !IsWhole(h)) Refuse("run.dispW and run.dispH are not whole numbers of pixels");
  if (!(w >= kDisplayLeast && w <= kDisplayMost && h >= kDisplayLeast && h <= kDisplayMost)) {
    Refuse("the run's display is " + Show(w) + " x " + Show(h) + " pixels; a display is " +
           std::to_string(kDisplayLeast) + " to " + std::to_string(kDisplayMost) + " pixels wide and high");
  }
  // Computed in float, since OrbitRadiusMax is a float and must match to the bit: a 312 x 279
  // display gives (312 + 279) / 4 = 147.75.
  const float scale = (c.dispW + c.dispH) / 4.0f;
  if (!(s.OrbitRadiusMax == scale)) {
    Refuse("OrbitRadiusMax is " + Show(static_cast<double>(s.OrbitRadiusMax)) + ", but a display of " + Show(w) +
           " x " + Show(h) + " pixels gives " + Show(static_cast<double>(scale)));
  }
  if (!std::isfinite(c.lastSecond) || !std::isfinite(c.thisSecond)) {
    Refuse("run.lastSecond and run.thisSecond are not finite numbers");
  }
}

// Each of the four counters must be 0 or more.
void CheckCounts(const RunCounts& counts) {
  const std::pair<const char*, long long> all[] = {{"merges", counts.merges},
                                                   {"replacements", counts.replacements},
                                                   {"removals", counts.removals},
                                                   {"escapes", counts.escapes}};
  for (const auto& [name, value] : all) {
    if (value < 0) Refuse(std::string("counts.") + name + " is " + std::to_string(value) + ", below 0");
  }
}

// The size must be one a display takes, and the pixel vector must hold exactly width times height
// entries (the product taken in size_t) before any pixel is looked at.
void CheckPicture(const platform::Picture& picture) {
  CheckSize(picture.width, picture.height, "the picture");
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    Refuse("the picture's pixels do not fill " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height));
  }
  // Nearly every pixel is the background or the colour of its neighbour.
  platform::Color known = platform::kDisplayBackground;
  // The first pixel is compared with the background; after that `known` is the last colour that
  // passed, so a run of equal pixels costs one comparison each and only a change of colour
  // searches the palette.
  for (std::size_t k = 0; k < picture.pixels.size(); ++k) {
    const platform::Color c = picture.pixels[k];
    if (c == known) continue;
    if (!IsDisplayColour(c)) {
      // Pixels run row by row: with a width of 312, index 700 is reported as (76, 2).
      const std::size_t width = static_cast<std::size_t>(picture.width);
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%06x", static_cast<unsigned>(c & 0x00FFFFFFu));
      Refuse("the picture holds the colour " + std::string(hex) + " at (" + std::to_string(k % width) + ", " +
             std::to_string(k / width) + "), which the display never shows");
    }
    known = c;
  }
}

// Everything, in the order a reader would look.
void Check(const Snapshot& s) {
  // The 256-byte bound is the one FromJson applies when it reads "program".
  if (s.program.size() > 256) Refuse("the program's name is longer than 256 bytes");
  if (!IsUtf8(s.program)) Refuse("the program's name is not UTF-8");
  // The generator's own test decides; ApplySnapshot tests the same state again when it sets it.
  if (!platform::IsRandomState(s.randomState)) Refuse("random is not a state of the random generator");
  CheckSettings(s);
  CheckStars(s);
  CheckRun(s);
  CheckCounts(s.counts);
  // controlFields and kControlFieldNames are indexed alike; table cells, which have no names, are
  // named by their index.
  for (std::size_t k = 0; k < s.controlFields.size(); ++k) CheckField(s.controlFields[k], kControlFieldNames[k]);
  for (std::size_t k = 0; k < s.tableCells.size(); ++k) CheckField(s.tableCells[k], "table cell " + std::to_string(k));
  // Last, since it walks every pixel.
  CheckPicture(s.picture);
}

// ---------------------------------------------------------------------------
// Base64 (RFC 4648, with padding). The decoder takes only what the encoder
// writes: no line breaks or spaces, padding only at the end, and unused bits
// zero, so one picture has exactly one text.

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become a 24-bit number cut into four 6-bit indices into kBase64. A lone final
// byte 0xFF gives n = 0xFF0000, indices 63 and 48, and so "/w==".
std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  // The exact output length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 2]));
    for (const int shift : {18, 12, 6, 0}) out.push_back(kBase64[(n >> shift) & 63u]);
  }
  // One byte left gives two characters and "==", two bytes give three characters and "="; the
  // unused low bits of n are zero, which DecodeBase64 requires.
  const std::size_t rest = bytes.size() - k;
  if (rest > 0) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << 16;
    if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8;
    out.push_back(kBase64[(n >> 18) & 63u]);
    out.push_back(kBase64[(n >> 12) & 63u]);
    out.push_back(rest == 2 ? kBase64[(n >> 6) & 63u] : '=');
    out.push_back('=');
  }
  return out;
}

// The length must be a multiple of 4. Up to two trailing '=' are set aside, and any other '=' is
// not in the alphabet and is refused, so padding can stand only at the end. An empty text gives no
// bytes.
std::string DecodeBase64(std::string_view text, const std::string& name) {
  if (text.size() % 4 != 0) Refuse(name + " is not base64: its length is not a multiple of 4");
  std::array<int, 256> value{};
  value.fill(-1);
  for (std::size_t k = 0; k < kBase64.size(); ++k) value[static_cast<unsigned char>(kBase64[k])] = static_cast<int>(k);
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  int bits = 0;
  // Six bits go in per character and a byte comes out whenever eight are held; `group` keeps only
  // the bits not yet written, fewer than eight.
  for (std::size_t k = 0; k + padding < text.size(); ++k) {
    const int v = value[static_cast<unsigned char>(text[k])];
    if (v < 0) Refuse(name + " is not base64: character " + std::to_string(k) + " is not of its alphabet");
    group = (group << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFFu));
      group &= (1u << bits) - 1u;
    }
  }
  // Leftover bits must be zero: "/w==" leaves 4080 & 15 = 0 and decodes to the one byte 0xFF,
  // while "/x==" leaves 1 and is refused, so no second text stands for the same bytes.
  if (group != 0) Refuse(name + " is not base64: its last character has bits set that carry nothing");
  return out;
}

// ---------------------------------------------------------------------------
// Colours as text: "#rrggbb", or "default".

std::string ColourText(platform::Color c) {
  if (c == platform::kDefaultColor) return "default";
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(c & 0x00FFFFFFu));
  return text;
}

// ---------------------------------------------------------------------------
// Writing.

nlohmann::ordered_json FieldJson(const FieldState& field) {
  return {{"text", field.text}, {"backColor", ColourText(field.backColor)}, {"textColor", ColourText(field.textColor)}};
}

// Builds the file's JSON in a fixed key order and dumps it on one line with a newline at the end.
// Float members are widened to double, which is exact, so Single accepts them on reading; each
// table cell gains "shown", the fourth key FieldOf expects of a cell; every star slot is written,
// live or not.
std::string TextOf(const Snapshot& s) {
  using ojson = nlohmann::ordered_json;
  const RunContext& c = s.context;
  ojson out = ojson::object();
  out["format"] = kSnapshotFormat;
  out["version"] = kSnapshotVersion;
  out["program"] = s.program;
  out["seed"] = s.seed;
  out["random"] = s.randomState;
  out["StarCount"] = s.StarCount;
  out["StarCountStart"] = s.StarCountStart;
  out["StarCountEnd"] = s.StarCountEnd;
  out["Eccentricity"] = s.Eccentricity;
  out["MassCorrection"] = s.MassCorrection;
  out["Limit"] = s.Limit;
  out["OrbitRadiusMax"] = static_cast<double>(s.OrbitRadiusMax);
  out["run"] = {{"phase", c.phase},
                {"passCount", c.passCount},
                {"rmin", c.rmin},
                {"imin", c.imin},
                {"jmin", c.jmin},
                {"dt", c.dt},
                {"dispW", static_cast<double>(c.dispW)},
                {"dispH", static_cast<double>(c.dispH)},
                {"lastSecond", static_cast<double>(c.lastSecond)},
                {"thisSecond", static_cast<double>(c.thisSecond)}};
  out["counts"] = {{"merges", s.counts.merges},
                   {"replacements", s.counts.replacements},
                   {"removals", s.counts.removals},
                   {"escapes", s.counts.escapes}};
  ojson fields = ojson::object();
  for (std::size_t k = 0; k < s.controlFields.size(); ++k)
    fields[kControlFieldNames[k]] = FieldJson(s.controlFields[k]);
  out["fields"] = std::move(fields);
  ojson table = ojson::array();
  for (std::size_t k = 0; k < s.tableCells.size(); ++k) {
    ojson cell = FieldJson(s.tableCells[k]);
    cell["shown"] = s.rowsShown[k];
    table.push_back(std::move(cell));
  }
  out["table"] = std::move(table);
  ojson stars = ojson::array();
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    stars.push_back(ojson::array({s.StarX[k], s.StarY[k], s.StarVX[k], s.StarVY[k], s.StarMass[k]}));
  }
  out["stars"] = std::move(stars);
  // The picture is PNG, then base64 so it fits in a JSON string; width and height stand beside it
  // because the reader checks them before decoding.
  out["picture"] = {{"width", s.picture.width},
                    {"height", s.picture.height},
                    {"png", EncodeBase64(EncodePng(s.picture.width, s.picture.height, s.picture.pixels))}};
  return out.dump() + "\n";
}

// ---------------------------------------------------------------------------
// Reading.

// The format nests three deep: the snapshot, its "stars" (or "table"), one
// star (or cell). And it holds a fixed number of values: a star slot is an
// array of five numbers, a table cell an object of four, a field one of
// three, and a few dozen more. Anything deeper or larger is refused while it
// is read, before it is built: a file within the size limit cannot make the
// reader build a huge tree.
constexpr int kMostNesting = 3;
// Each star slot counts six values (its array and five numbers), each table cell five (its object
// and four values), each field four (its object and three), and 64 cover the top-level keys and
// the members of run and counts.
constexpr long long kMostValues = StarSlots * 6 + TableRows * 5 + kControlFields * 4 + 64;

json ParseJson(std::string_view text) {
  long long values = 0;
  // The parser calls this for every event. Depth counts from 0 at the outer object, so containers
  // at depths 0, 1 and 2 pass and one opening at 3 is refused; only container openings and values
  // count toward the total, not keys. A refusal thrown here is a SnapshotError, not a
  // json::exception, so it passes the catch below unchanged.
  const json::parser_callback_t limit = [&values](int depth, json::parse_event_t event, json&) {
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= kMostNesting) {
      Refuse("it nests more than " + std::to_string(kMostNesting) + " levels deep, which no snapshot does");
    }
    if ((opens || event == json::parse_event_t::value) && ++values > kMostValues) {
      Refuse("it holds more than the " + std::to_string(kMostValues) + " values a snapshot has");
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), limit);
  } catch (const json::exception& e) {
    // A parse error, or a number too large for a double ("1e999").
    const auto* parse = dynamic_cast<const json::parse_error*>(&e);
    // An error at or past the last byte means the text ended while a value was still open.
    if (parse != nullptr && parse->byte >= text.size()) Refuse("it ends too early: the file is cut short");
    // Without the library's "[json.exception.parse_error.101] " prefix.
    std::string what = e.what();
    if (const std::size_t close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    Refuse("it is not valid JSON: " + what);
  }
}

// An object with exactly these keys.
const json& Object(const json& v, const std::string& name, std::initializer_list<const char*> keys) {
  // Refuses a non-object, then any key outside `keys` (quoting at most 64 bytes of it), then any
  // listed key that is missing. Once it returns, const operator[] is sure to find each listed key,
  // which matters because the library does not allow const operator[] on an absent key.
  if (!v.is_object()) Refuse(name + " is " + std::string(v.type_name()) + ", not an object");
  for (const auto& item : v.items()) {
    const std::string& key = item.key();
    if (std::none_of(keys.begin(), keys.end(), [&key](const char* k) { return key == k; })) {
      Refuse(name + " has an unknown key '" + key.substr(0, 64) + "'");
    }
  }
  for (const char* key : keys) {
    if (!v.contains(key)) Refuse(name + " has no '" + key + "'");
  }
  return v;
}

// The dotted path used in messages: ("run", "dt") gives "run.dt", and an empty object name gives
// the key alone.
std::string Member(const std::string& object, const char* key) {
  return object.empty() ? std::string(key) : object + "." + key;
}

// Integer and floating JSON numbers alike are taken as doubles; a non-number is refused, naming
// its JSON type.
double Real(const json& v, const std::string& name) {
  if (!v.is_number()) Refuse(name + " is " + std::string(v.type_name()) + ", not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) Refuse(name + " is not a finite number");
  return d;
}

// A number held in a 32-bit float: it must be one exactly.
float Single(const json& v, const std::string& name) {
  // Range is tested before the cast, since converting a double beyond float's range is undefined;
  // the round trip then demands exactness: 147.75 passes, 0.1 does not.
  const double d = Real(v, name);
  if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())) ||
      static_cast<double>(static_cast<float>(d)) != d) {
    Refuse(name + " is " + Show(d) + ", not a 32-bit float");
  }
  return static_cast<float>(d);
}

long long Whole(const json& v, const std::string& name, long long least, long long most) {
  // A number written with a fraction or an exponent, even 1.0, is not an integer to the parser and
  // is refused.
  if (!v.is_number_integer()) {
    Refuse(name + " is " +
           (v.is_number() ? std::string("not a whole number") : std::string(v.type_name()) + ", not a whole number"));
  }
  const std::string range = ", outside " + std::to_string(least) + " to " + std::to_string(most);
  // The parser stores non-negative integers as unsigned, and values above the largest long long
  // only that way, so they are compared as unsigned; a negative `most` admits none of them.
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    if (most < 0 || u > static_cast<unsigned long long>(most)) Refuse(name + " is " + std::to_string(u) + range);
    return static_cast<long long>(u);
  }
  const auto n = v.get<long long>();
  if (n < least || n > most) Refuse(name + " is " + std::to_string(n) + range);
  return n;
}

// The length is in bytes; whether the text is UTF-8 is left to Check.
std::string Text(const json& v, const std::string& name, std::size_t most) {
  if (!v.is_string()) Refuse(name + " is " + std::string(v.type_name()) + ", not a string");
  const auto& text = v.get_ref<const std::string&>();
  if (text.size() > most) {
    Refuse(name + " is " + std::to_string(text.size()) + " bytes long, more than " + std::to_string(most));
  }
  return text;
}

// Accepts "default", or '#' followed by six hex digits in either case: "#00ff80" gives 0x00FF80.
// The result is at most 0x00FFFFFF, within what IsFieldColour allows.
platform::Color Colour(const json& v, const std::string& name) {
  const std::string text = Text(v, name, 16);
  if (text == "default") return platform::kDefaultColor;
  const auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  platform::Color c = 0;
  bool good = text.size() == 7 && text[0] == '#';
  for (std::size_t k = 1; good && k < text.size(); ++k) {
    const int digit = hex(text[k]);
    good = digit >= 0;
    // max keeps the shift defined on a bad digit; `good` is already false, so the loop ends after
    // this step.
    c = (c << 4) | static_cast<platform::Color>(std::max(digit, 0));
  }
  if (!good) Refuse(name + " is \"" + text + "\", not a colour (\"#rrggbb\" or \"default\")");
  return c;
}

// A table cell's object also carries "shown", which the caller reads; a control field has just the
// three keys.
FieldState FieldOf(const json& v, const std::string& name, bool cell) {
  if (cell) {
    Object(v, name, {"text", "backColor", "textColor", "shown"});
  } else {
    Object(v, name, {"text", "backColor", "textColor"});
  }
  return {Text(v["text"], name + ".text", kFieldTextMostBytes), Colour(v["backColor"], name + ".backColor"),
          Colour(v["textColor"], name + ".textColor")};
}

const json& Array(const json& v, const std::string& name, std::size_t size) {
  if (!v.is_array()) Refuse(name + " is " + std::string(v.type_name()) + ", not an array");
  if (v.size() != size) Refuse(name + " has " + std::to_string(v.size()) + " entries, not " + std::to_string(size));
  return v;
}

// The order of tests matters: a JSON file that is not a snapshot is named as such, and a snapshot
// of another version gets the version sentence, before this version's key list could call either a
// file with unknown keys.
Snapshot FromJson(const json& root) {
  if (!root.is_object() || !root.contains("format") || root["format"] != kSnapshotFormat) {
    Refuse("it is not a starsim snapshot (no \"format\": \"" + std::string(kSnapshotFormat) + "\")");
  }
  if (!root.contains("version")) Refuse("it has no \"version\"");
  // Any integer is allowed here, so every other version number reaches the message below rather
  // than a range refusal.
  const long long version =
      Whole(root["version"], "version", std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
  if (version != kSnapshotVersion) {
    Refuse("it is a snapshot of version " + std::to_string(version) + "; this program reads version " +
           std::to_string(kSnapshotVersion));
  }
  Object(
      root, "the snapshot",
      {"format", "version", "program", "seed", "random", "StarCount", "StarCountStart", "StarCountEnd", "Eccentricity",
       "MassCorrection", "Limit", "OrbitRadiusMax", "run", "counts", "fields", "table", "stars", "picture"});

  Snapshot s;
  s.program = Text(root["program"], "program", 256);
  // The range is that of uint32, so the cast keeps the value.
  s.seed = static_cast<std::uint32_t>(Whole(root["seed"], "seed", 0, 0xFFFFFFFFll));
  s.randomState = Text(root["random"], "random", 16384);
  s.StarCount = Real(root["StarCount"], "StarCount");
  s.StarCountStart = Real(root["StarCountStart"], "StarCountStart");
  // StarCountEnd and Limit are int16 in the engine; reading within that range keeps the casts
  // exact.
  s.StarCountEnd = static_cast<std::int16_t>(Whole(root["StarCountEnd"], "StarCountEnd", -32768, 32767));
  s.Eccentricity = Real(root["Eccentricity"], "Eccentricity");
  s.MassCorrection = Real(root["MassCorrection"], "MassCorrection");
  s.Limit = static_cast<std::int16_t>(Whole(root["Limit"], "Limit", -32768, 32767));
  s.OrbitRadiusMax = Single(root["OrbitRadiusMax"], "OrbitRadiusMax");

  const json& run =
      Object(root["run"], "run",
             {"phase", "passCount", "rmin", "imin", "jmin", "dt", "dispW", "dispH", "lastSecond", "thisSecond"});
  RunContext& c = s.context;
  // The context's indices and counters are ints; reading them within int32 keeps the casts exact,
  // and CheckRun narrows them further.
  constexpr long long kInt32Most = std::numeric_limits<std::int32_t>::max();
  c.phase = static_cast<int>(Whole(run["phase"], "run.phase", -kInt32Most - 1, kInt32Most));
  c.passCount = static_cast<std::int32_t>(Whole(run["passCount"], "run.passCount", -kInt32Most - 1, kInt32Most));
  c.rmin = Real(run["rmin"], "run.rmin");
  c.imin = static_cast<int>(Whole(run["imin"], "run.imin", -kInt32Most - 1, kInt32Most));
  c.jmin = static_cast<int>(Whole(run["jmin"], "run.jmin", -kInt32Most - 1, kInt32Most));
  c.dt = Real(run["dt"], "run.dt");
  // The display size and the two seconds values are floats in the context, so the file must hold
  // exact float values.
  c.dispW = Single(run["dispW"], "run.dispW");
  c.dispH = Single(run["dispH"], "run.dispH");
  c.lastSecond = Single(run["lastSecond"], "run.lastSecond");
  c.thisSecond = Single(run["thisSecond"], "run.thisSecond");

  const json& counts = Object(root["counts"], "counts", {"merges", "replacements", "removals", "escapes"});
  constexpr long long kLeast = std::numeric_limits<long long>::min();
  constexpr long long kMost = std::numeric_limits<long long>::max();
  // Counters take any long long here; CheckCounts refuses negative ones afterwards.
  s.counts.merges = Whole(counts["merges"], "counts.merges", kLeast, kMost);
  s.counts.replacements = Whole(counts["replacements"], "counts.replacements", kLeast, kMost);
  s.counts.removals = Whole(counts["removals"], "counts.removals", kLeast, kMost);
  s.counts.escapes = Whole(counts["escapes"], "counts.escapes", kLeast, kMost);

  const json& fields = root["fields"];
  if (!fields.is_object()) Refuse("fields is " + std::string(fields.type_name()) + ", not an object");
  Object(fields, "fields",
         {kControlFieldNames[0], kControlFieldNames[1], kControlFieldNames[2], kControlFieldNames[3],
          kControlFieldNames[4], kControlFieldNames[5], kControlFieldNames[6], kControlFieldNames[7],
          kControlFieldNames[8], kControlFieldNames[9], kControlFieldNames[10], kControlFieldNames[11],
          kControlFieldNames[12]});
  for (std::size_t k = 0; k < s.controlFields.size(); ++k) {
    s.controlFields[k] = FieldOf(fields[kControlFieldNames[k]], Member("fields", kControlFieldNames[k]), false);
  }

  const json& table = Array(root["table"], "table", static_cast<std::size_t>(TableRows));
  for (std::size_t k = 0; k < s.tableCells.size(); ++k) {
    const std::string name = "table[" + std::to_string(k) + "]";
    s.tableCells[k] = FieldOf(table[k], name, true);
    if (!table[k]["shown"].is_boolean())
      Refuse(name + ".shown is " + std::string(table[k]["shown"].type_name()) + ", not true or false");
    s.rowsShown[k] = table[k]["shown"].get<bool>();
  }

  static constexpr const char* kColumns[5] = {"StarX", "StarY", "StarVX", "StarVY", "StarMass"};
  StarArray* arrays[5] = {&s.StarX, &s.StarY, &s.StarVX, &s.StarVY, &s.StarMass};
  // Exactly StarSlots entries of five numbers each, in the column order x, y, vx, vy, mass.
  const json& stars = Array(root["stars"], "stars", static_cast<std::size_t>(StarSlots));
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    const std::string name = "stars[" + std::to_string(k) + "]";
    const json& star = Array(stars[k], name, 5);
    for (std::size_t a = 0; a < 5; ++a) {
      (*arrays[a])[k] = Real(star[a], std::string(kColumns[a]) + " of star " + std::to_string(k));
    }
  }

  // The size is checked before the picture is decoded: it sets what the
  // decoder may allocate.
  const json& picture = Object(root["picture"], "picture", {"width", "height", "png"});
  s.picture.width = static_cast<int>(Whole(picture["width"], "picture.width", 0, kInt32Most));
  s.picture.height = static_cast<int>(Whole(picture["height"], "picture.height", 0, kInt32Most));
  CheckSize(s.picture.width, s.picture.height, "the picture");
  // The base64 text may be as long as a whole snapshot; its bytes go to DecodePng with the checked
  // size, and a PNG refusal is reworded under "picture.png".
  const std::string png = DecodeBase64(Text(picture["png"], "picture.png", kSnapshotMostBytes), "picture.png");
  try {
    s.picture.pixels = DecodePng(png, s.picture.width, s.picture.height);
  } catch (const std::runtime_error& e) {
    Refuse(std::string("picture.png: ") + e.what());
  }
  return s;
}

// ---------------------------------------------------------------------------
// Files.

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : "'" + path + "'"; }

// Rounds down to tenths of a MiB: 1572864 bytes gives 1.5.
std::string MiB(std::size_t bytes) {
  return platform::NumberToText(platform::Floor(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0) + " MiB";
}

std::string TooLarge(std::size_t bytes) {
  return "it is " + MiB(bytes) + ", more than the " + MiB(kSnapshotMostBytes) + " a snapshot may take";
}

// The whole file, at most kSnapshotMostBytes of it. Throws the reason.
std::string ReadWhole(const std::string& path) {
  // errno as its standard message, which becomes the whole refusal.
  const auto reason = [](int error) { return std::generic_category().message(error); };
  // Standard input is duplicated onto a close-on-exec descriptor of 3 or above, so the Closer
  // closes the copy and leaves descriptor 0 open; O_NOCTTY keeps a terminal opened by name from
  // becoming the controlling terminal.
  const int fd = path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Refuse(reason(errno));
  // Closes the descriptor on every way out, refusals included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) Refuse(reason(errno));
  if (S_ISDIR(status.st_mode)) Refuse("it is a folder");
  // Only a regular file's size is used before reading; a pipe or device is bounded by the read
  // loop.
  if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > kSnapshotMostBytes) {
    Refuse(TooLarge(static_cast<std::size_t>(status.st_size)));
  }
  std::string text;
  std::size_t used = 0;
  for (;;) {
    // Read up to one byte beyond the limit: a stream without an end (a
    // device) is refused there.
    if (text.size() - used < 65536) text.resize(std::min(used + 1048576, kSnapshotMostBytes + 1));
    if (used == text.size()) Refuse("it is more than the " + MiB(kSnapshotMostBytes) + " a snapshot may take");
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived: try again.
      if (errno == EINTR) continue;
      Refuse(reason(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Trims the unused tail of the buffer.
  text.resize(used);
  return text;
}

}  // namespace

Snapshot CaptureSnapshot() {
  const RunContext* active = ActiveRun();
  // With no active run context, a run in progress is taken as still starting, and a LastRun whose
  // dt is 0 as no run at all; otherwise the last run's context is what gets saved.
  if (active == nullptr && RunInProgress()) {
    Refuse("the run is still starting; it can be saved from the end of its first pass on");
  }
  if (active == nullptr && LastRun.dt == 0) Refuse("there is no run to save yet");
  const SimulationState& sim = Sim;
  Snapshot s;
  // The writing program's name and version; on reading only its length and UTF-8 are checked.
  s.program = std::string("starsim ") + kVersion;
  // Both the seed and the generator's full state go in, so ApplySnapshot can put back both.
  s.seed = platform::RandomSeed();
  s.randomState = platform::RandomState();
  s.StarX = sim.StarX;
  s.StarY = sim.StarY;
  s.StarVX = sim.StarVX;
  s.StarVY = sim.StarVY;
  s.StarMass = sim.StarMass;
  s.StarCount = sim.StarCount;
  s.StarCountStart = sim.StarCountStart;
  s.StarCountEnd = sim.StarCountEnd;
  s.Eccentricity = sim.Eccentricity;
  s.MassCorrection = sim.MassCorrection;
  s.Limit = sim.Limit;
  s.OrbitRadiusMax = sim.OrbitRadiusMax;
  s.context = active != nullptr ? *active : LastRun;
  s.counts = Counts;
  // A field holds whatever was typed; bytes that are not UTF-8 are replaced,
  // as in the dump, which changes no number a run reads from the field.
  const auto read = [](platform::Field field) {
    const std::string text = platform::FieldText(field);
    // The library's replace handler puts U+FFFD in place of each invalid sequence while dumping;
    // parsing that dump back yields the repaired string, which IsUtf8 then accepts.
    return FieldState{
        IsUtf8(text) ? text
                     : json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>(),
        platform::FieldBackColor(field), platform::FieldTextColor(field)};
  };
  const auto handles = ControlFieldHandles();
  for (std::size_t k = 0; k < handles.size(); ++k) s.controlFields[k] = read(handles[k]);
  for (std::size_t k = 0; k < static_cast<std::size_t>(TableRows); ++k) {
    // Each table cell and its visibility come from the same control, so tableCells and rowsShown
    // stay paired.
    s.tableCells[k] = read(Form3.Text1[k]);
    s.rowsShown[k] = platform::IsControlVisible(Form3.Text1[k]);
  }
  // The display window's surface as it stands; CheckPicture refuses any pixel the palette cannot
  // give.
  s.picture = platform::SurfacePicture(Form2.window);
  try {
    // A capture that breaks any rule is refused as a whole, its reason after "this run cannot be
    // saved".
    Check(s);
  } catch (const SnapshotError& e) {
    Refuse(std::string("this run cannot be saved: ") + e.what());
  }
  return s;
}

std::string SnapshotText(const Snapshot& snapshot) {
  // Check runs on any snapshot passed in, captured or not.
  Check(snapshot);
  std::string text = TextOf(snapshot);
  // The size is known only after serialising; a text over the limit is refused here, as
  // ParseSnapshot would refuse it on reading.
  if (text.size() > kSnapshotMostBytes) Refuse("this run cannot be saved: " + TooLarge(text.size()));
  return text;
}

Snapshot ParseSnapshot(std::string_view text) {
  // The size test comes first; a text of only whitespace is then called empty rather than a JSON
  // error. FromJson checks each value's type and range, Check the rules between values.
  if (text.size() > kSnapshotMostBytes) Refuse(TooLarge(text.size()));
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) Refuse("it is empty");
  Snapshot s = FromJson(ParseJson(text));
  Check(s);
  return s;
}

void WriteSnapshotFile(const std::string& path, const Snapshot& snapshot) {
  std::string text;
  try {
    text = SnapshotText(snapshot);
  } catch (const SnapshotError& e) {
    // Any refusal of the snapshot becomes an OutputError naming the destination; errors from
    // WriteOutputFile itself are not caught here.
    throw OutputError("cannot write " + (path == "-" ? std::string("standard output") : "'" + path + "'") + ": " +
                      e.what());
  }
  WriteOutputFile(path, text);
}

Snapshot ReadSnapshotFile(const std::string& path) {
  try {
    // Refusals from reading, parsing or checking all get the file's name in front; a failed
    // allocation while reading or parsing is reported as running out of memory instead of
    // escaping.
    return ParseSnapshot(ReadWhole(path));
  } catch (const SnapshotError& e) {
    throw SnapshotError("cannot load " + Shown(path) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw SnapshotError("cannot load " + Shown(path) + ": out of memory");
  }
}

void ApplySnapshot(const Snapshot& s) {
  // Check comes first, so a snapshot that breaks a rule changes nothing.
  Check(s);
  // What can still fail (the generator's state, the display's size) goes
  // first, and is undone if it does.
  const std::uint32_t oldSeed = platform::RandomSeed();
  const std::string oldState = platform::RandomState();
  const auto restoreRandom = [&] {
    platform::SeedRandom(oldSeed);
    platform::SetRandomState(oldState);
  };
  // Seeding comes before setting the state, and both are put back on any later refusal.
  platform::SeedRandom(s.seed);
  if (!platform::SetRandomState(s.randomState)) {
    restoreRandom();
    Refuse("random is not a state of the random generator");
  }
  const platform::Window display = Form2.window;
  const int oldWidth = static_cast<int>(platform::DrawWidth(display));
  const int oldHeight = static_cast<int>(platform::DrawHeight(display));
  // When the size already matches, only the picture is put on the surface.
  if (oldWidth != s.picture.width || oldHeight != s.picture.height) {
    // A resize keeps only what fits: the old picture is kept for the way back.
    const platform::Picture oldPicture = platform::SurfacePicture(display);
    if (!platform::SetDrawSize(display, s.picture.width, s.picture.height) ||
        !platform::SetSurfacePicture(display, s.picture)) {
      // Size and picture are restored together, then the generator, so a refusal leaves the
      // display and the random state as they were.
      platform::SetDrawSize(display, oldWidth, oldHeight);
      platform::SetSurfacePicture(display, oldPicture);
      restoreRandom();
      Refuse("the display window cannot take a size of " + std::to_string(s.picture.width) + " x " +
             std::to_string(s.picture.height) + " pixels");
    }
  } else if (!platform::SetSurfacePicture(display, s.picture)) {
    // Nothing changed on the display.
    restoreRandom();
    Refuse("the display window did not take the picture");
  }

  // Nothing from here on refuses: the engine's state is overwritten only after the generator and
  // the display have accepted theirs.
  SimulationState& sim = Sim;
  sim.StarX = s.StarX;
  sim.StarY = s.StarY;
  sim.StarVX = s.StarVX;
  sim.StarVY = s.StarVY;
  sim.StarMass = s.StarMass;
  sim.StarCount = s.StarCount;
  sim.StarCountStart = s.StarCountStart;
  sim.StarCountEnd = s.StarCountEnd;
  sim.Eccentricity = s.Eccentricity;
  sim.MassCorrection = s.MassCorrection;
  sim.Limit = s.Limit;
  sim.OrbitRadiusMax = s.OrbitRadiusMax;
  // The constants a run start sets.
  sim.Pi = kPi;
  sim.ColorBlack = platform::PaletteColor(0);
  sim.ColorWhite = platform::PaletteColor(15);
  Counts = s.counts;
  // CaptureSnapshot saves LastRun when no run is active, so saving right after this writes back
  // the same context.
  LastRun = s.context;

  // Putting the Limit field's text back is not an edit of Limit: its change
  // handler would set Limit from the text and wipe the picture just put back.
  platform::OnChange(Form1.Tlimit, nullptr);
  const auto put = [](platform::Field field, const FieldState& state) {
    platform::SetFieldText(field, state.text);
    platform::SetFieldBackColor(field, state.backColor);
    platform::SetFieldTextColor(field, state.textColor);
  };
  const auto handles = ControlFieldHandles();
  for (std::size_t k = 0; k < handles.size(); ++k) put(handles[k], s.controlFields[k]);
  // Tlimit_Change is attached again once every control field holds its saved text, so later edits
  // of Limit reach it.
  platform::OnChange(Form1.Tlimit, Tlimit_Change);
  for (std::size_t k = 0; k < static_cast<std::size_t>(TableRows); ++k) {
    put(Form3.Text1[k], s.tableCells[k]);
    // The row's visibility comes from the saved flag, which capture took from IsControlVisible.
    ShowTableRow(static_cast<int>(k), s.rowsShown[k]);
  }
}

}  // namespace starsim::formats
