// A snapshot as JSON text, and back. Every number goes through the lists of
// formats/snapshot_fields.h; the reader refuses what is not exactly what the
// writer writes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/base64.h"
#include "formats/png.h"
#include "formats/refused_run.h"
#include "formats/setup.h"
#include "formats/snapshot.h"
#include "formats/snapshot_fields.h"

namespace starsim::formats {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

[[noreturn]] void Refuse(const std::string& what) { throw Error(what); }

// A number in a message: the shortest text that reads back as it.
std::string Show(double value) { return platform::NumberToExactText(value); }

// ---------------------------------------------------------------------------
// Writing.

ojson FieldJson(const FieldState& field) {
  return {{"text", field.text},
          {"backColor", detail::ColourText(field.backColor)},
          {"textColor", detail::ColourText(field.textColor)}};
}

// A number of the lists as the file holds it: floats widened exactly,
// integers as integers.
template <typename T>
ojson NumberJson(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else {
    return value;
  }
}

std::string TextOf(const Snapshot& s) {
  ojson out = ojson::object();
  const auto put = [](ojson& into) {
    return [&into](const char* key, const auto& value) { into[key] = NumberJson(value); };
  };
  out["format"] = kSnapshotFormat;
  out["version"] = kSnapshotVersion;
  out["program"] = s.program;
  out["seed"] = s.seed;
  out["random"] = s.randomState;
  ForEachSetting(put(out), s);
  ojson run = ojson::object();
  ForEachRunValue(put(run), s.context);
  out["run"] = std::move(run);
  ojson counts = ojson::object();
  ForEachCount(put(counts), s.counts);
  out["counts"] = std::move(counts);
  ojson fields = ojson::object();
  for (std::size_t k = 0; k < s.controlFields.size(); ++k) {
    fields[kControlFieldNames[k]] = FieldJson(s.controlFields[k]);
  }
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
    ojson star = ojson::array();
    ForEachStarArray([&star, k](const char*, const StarArray& column) { star.push_back(column[k]); }, s);
    stars.push_back(std::move(star));
  }
  out["stars"] = std::move(stars);
  ojson ids = ojson::array();
  const auto live = static_cast<std::size_t>(LiveSlots(s.StarCount));
  for (std::size_t k = 0; k < live; ++k) ids.push_back(s.ids[k]);
  out["ids"] = std::move(ids);
  out["nextId"] = s.nextId;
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
constexpr long long kMostValues = StarSlots * 7 + kTableCells * 5 + kControlFields * 4 + 64;

json ParseJson(std::string_view text, SnapshotRefusal& refusal) {
  long long values = 0;
  bool formatKey = false;  // the key just read is the top object's "format"
  const json::parser_callback_t limit = [&](int depth, json::parse_event_t event, json& parsed) {
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= kMostNesting) {
      Refuse("it nests more than " + std::to_string(kMostNesting) + " levels deep, which no snapshot does");
    }
    if ((opens || event == json::parse_event_t::value) && ++values > kMostValues) {
      Refuse("it holds more than the " + std::to_string(kMostValues) + " values a snapshot has");
    }
    // Whether the text means to be a saved run, for the words of a refusal.
    if (depth == 1 && event == json::parse_event_t::key) formatKey = parsed == "format";
    if (depth == 1 && event == json::parse_event_t::value && formatKey && parsed == kSnapshotFormat) {
      refusal.namedSnapshot = true;
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), limit);
  } catch (const json::exception& e) {
    // A parse error, or a number too large for a double ("1e999").
    const auto* parse = dynamic_cast<const json::parse_error*>(&e);
    if (parse != nullptr) refusal.syntaxByte = std::max<std::size_t>(parse->byte, 1);
    if (parse != nullptr && parse->byte > text.size()) Refuse("it ends too early: the file is cut short");
    // Without the library's "[json.exception.parse_error.101] " prefix.
    std::string what = e.what();
    if (const std::size_t close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    Refuse("it is not valid JSON: " + what);
  }
}

// An object with exactly these keys.
const json& Object(const json& v, const std::string& name, const std::vector<const char*>& keys) {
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

std::string Member(const std::string& object, const char* key) {
  return object.empty() ? std::string(key) : object + "." + key;
}

double Real(const json& v, const std::string& name) {
  if (!v.is_number()) Refuse(name + " is " + std::string(v.type_name()) + ", not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) Refuse(name + " is not a finite number");
  return d;
}

// A number held in a 32-bit float: it must be one exactly.
float Single(const json& v, const std::string& name) {
  const double d = Real(v, name);
  if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())) ||
      static_cast<double>(static_cast<float>(d)) != d) {
    Refuse(name + " is " + Show(d) + ", not a 32-bit float");
  }
  return static_cast<float>(d);
}

long long Whole(const json& v, const std::string& name, long long least, long long most) {
  if (!v.is_number_integer()) {
    Refuse(name + " is " +
           (v.is_number() ? std::string("not a whole number") : std::string(v.type_name()) + ", not a whole number"));
  }
  const std::string range = ", outside " + std::to_string(least) + " to " + std::to_string(most);
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    if (most < 0 || u > static_cast<unsigned long long>(most)) Refuse(name + " is " + std::to_string(u) + range);
    return static_cast<long long>(u);
  }
  const auto n = v.get<long long>();
  if (n < least || n > most) Refuse(name + " is " + std::to_string(n) + range);
  return n;
}

std::string Text(const json& v, const std::string& name, std::size_t most) {
  if (!v.is_string()) Refuse(name + " is " + std::string(v.type_name()) + ", not a string");
  const auto& text = v.get_ref<const std::string&>();
  if (text.size() > most) {
    Refuse(name + " is " + std::to_string(text.size()) + " bytes long, more than " + std::to_string(most));
  }
  return text;
}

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
    c = (c << 4) | static_cast<platform::Color>(std::max(digit, 0));
  }
  if (!good) Refuse(name + " is \"" + text + "\", not a colour (\"#rrggbb\" or \"default\")");
  return c;
}

FieldState FieldOf(const json& v, const std::string& name, bool cell) {
  Object(v, name,
         cell ? std::vector<const char*>{"text", "backColor", "textColor", "shown"}
              : std::vector<const char*>{"text", "backColor", "textColor"});
  return {Text(v["text"], name + ".text", kFieldTextMostBytes), Colour(v["backColor"], name + ".backColor"),
          Colour(v["textColor"], name + ".textColor")};
}

const json& Array(const json& v, const std::string& name, std::size_t size) {
  if (!v.is_array()) Refuse(name + " is " + std::string(v.type_name()) + ", not an array");
  if (v.size() != size) Refuse(name + " has " + std::to_string(v.size()) + " entries, not " + std::to_string(size));
  return v;
}

// A number of the lists, read as its member's type holds it.
template <typename T>
void ReadNumber(const json& v, const std::string& name, T& into) {
  if constexpr (std::is_same_v<T, double>) {
    into = Real(v, name);
  } else if constexpr (std::is_same_v<T, float>) {
    into = Single(v, name);
  } else {
    static_assert(std::is_integral_v<T>);
    into = static_cast<T>(Whole(v, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
}

// The keys of one list, for the check that an object holds exactly them.
template <typename Walk>
std::vector<const char*> KeysOf(Walk walk) {
  std::vector<const char*> keys;
  walk([&keys](const char* key, const auto&) { keys.push_back(key); });
  return keys;
}

// Reads the values of one list from `object` (named `prefix` in messages).
template <typename Walk>
void ReadList(const json& object, const std::string& prefix, Walk walk) {
  walk([&](const char* key, auto& value) { ReadNumber(object[key], Member(prefix, key), value); });
}

Snapshot FromJson(const json& root, SnapshotRefusal& refusal) {
  refusal.stage = SnapshotRefusal::Stage::kSnapshot;
  if (!root.is_object() || !root.contains("format") || root["format"] != kSnapshotFormat) {
    // The runner's dump: the state a run ended in, which cannot go on.
    if (root.is_object() && !root.contains("format") && root.contains("passCount") && root.contains("stars") &&
        root.contains("rows")) {
      refusal.stage = SnapshotRefusal::Stage::kDump;
    }
    if (root.is_object() && root.contains("format") && root["format"] == kSetupFormat) {
      refusal.stage = SnapshotRefusal::Stage::kSetup;
    }
    Refuse("it is not a starsim snapshot (no \"format\": \"" + std::string(kSnapshotFormat) + "\")");
  }
  refusal.stage = SnapshotRefusal::Stage::kValues;
  if (!root.contains("version")) Refuse("it has no \"version\"");
  const long long version =
      Whole(root["version"], "version", std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
  if (version < kSnapshotOldestVersion || version > kSnapshotVersion) {
    refusal.stage = SnapshotRefusal::Stage::kVersion;
    Refuse("it is a snapshot of version " + std::to_string(version) + "; this program reads versions " +
           std::to_string(kSnapshotOldestVersion) + " to " + std::to_string(kSnapshotVersion));
  }
  const bool withIds = version >= 2;

  Snapshot s;
  const auto settings = [&s](auto&& visit) { ForEachSetting(visit, s); };
  const auto run = [&s](auto&& visit) { ForEachRunValue(visit, s.context); };
  const auto counts = [&s](auto&& visit) { ForEachCount(visit, s.counts); };
  std::vector<const char*> rootKeys = {"format", "version", "program", "seed", "random"};
  for (const char* key : KeysOf(settings)) rootKeys.push_back(key);
  for (const char* key : {"run", "counts", "fields", "table", "stars", "picture"}) rootKeys.push_back(key);
  if (withIds) rootKeys.insert(rootKeys.end(), {"ids", "nextId"});
  Object(root, "the snapshot", rootKeys);

  s.program = Text(root["program"], "program", 256);
  s.seed = static_cast<std::uint32_t>(Whole(root["seed"], "seed", 0, 0xFFFFFFFFll));
  s.randomState = Text(root["random"], "random", 16384);
  ReadList(root, "", settings);
  ReadList(Object(root["run"], "run", KeysOf(run)), "run", run);
  ReadList(Object(root["counts"], "counts", KeysOf(counts)), "counts", counts);

  const json& fields = root["fields"];
  Object(fields, "fields", std::vector<const char*>(kControlFieldNames.begin(), kControlFieldNames.end()));
  for (std::size_t k = 0; k < s.controlFields.size(); ++k) {
    s.controlFields[k] = FieldOf(fields[kControlFieldNames[k]], Member("fields", kControlFieldNames[k]), false);
  }

  const json& table = Array(root["table"], "table", static_cast<std::size_t>(kTableCells));
  for (std::size_t k = 0; k < s.tableCells.size(); ++k) {
    const std::string name = "table[" + std::to_string(k) + "]";
    s.tableCells[k] = FieldOf(table[k], name, true);
    if (!table[k]["shown"].is_boolean())
      Refuse(name + ".shown is " + std::string(table[k]["shown"].type_name()) + ", not true or false");
    s.rowsShown[k] = table[k]["shown"].get<bool>();
  }

  const json& stars = Array(root["stars"], "stars", static_cast<std::size_t>(StarSlots));
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    const json& star = Array(stars[k], "stars[" + std::to_string(k) + "]", 5);
    std::size_t column = 0;
    ForEachStarArray(
        [&](const char* array, StarArray& values) {
          values[k] = Real(star[column++], std::string(array) + " of star " + std::to_string(k));
        },
        s);
  }

  // The live slots' ids; a file from before them numbers its stars by slot.
  s.ids.fill(kNoStarId);
  if (withIds) {
    // As many as there are live slots: the checks of the whole compare them.
    const json& ids = root["ids"];
    if (!ids.is_array()) Refuse("ids is " + std::string(ids.type_name()) + ", not an array");
    if (ids.size() > s.ids.size()) Refuse("ids has " + std::to_string(ids.size()) + " entries, more than the slots");
    for (std::size_t k = 0; k < ids.size(); ++k) {
      s.ids[k] = Whole(ids[k], "ids[" + std::to_string(k) + "]", 0, kStarIdMost);
    }
    s.nextId = Whole(root["nextId"], "nextId", 1, kStarIdMost);
  } else {
    const auto live = static_cast<std::size_t>(LiveSlots(s.StarCount));
    for (std::size_t k = 0; k < live; ++k) s.ids[k] = static_cast<std::int64_t>(k);
    s.nextId = static_cast<std::int64_t>(live);
  }

  // The size is checked before the picture is decoded: it sets what the
  // decoder may allocate.
  const json& picture = Object(root["picture"], "picture", {"width", "height", "png"});
  constexpr long long kInt32Most = std::numeric_limits<std::int32_t>::max();
  s.picture.width = static_cast<int>(Whole(picture["width"], "picture.width", 0, kInt32Most));
  s.picture.height = static_cast<int>(Whole(picture["height"], "picture.height", 0, kInt32Most));
  CheckDisplaySize(s.picture.width, s.picture.height, "the picture");
  const std::string png = DecodeBase64(Text(picture["png"], "picture.png", kSnapshotMostBytes), "picture.png");
  try {
    s.picture.pixels = DecodePng(png, s.picture.width, s.picture.height);
  } catch (const Error& e) {
    Refuse(std::string("picture.png: ") + e.what());
  }
  return s;
}

}  // namespace

namespace detail {

std::string MiB(std::size_t bytes) {
  return platform::NumberToText(platform::Floor(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0) + " MiB";
}

std::string ColourText(platform::Color c) {
  if (c == platform::kDefaultColor) return "default";
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(c & 0x00FFFFFFu));
  return text;
}

std::string TooLarge(std::size_t bytes) {
  return "it is " + MiB(bytes) + ", more than the " + MiB(kSnapshotMostBytes) + " a snapshot may take";
}

}  // namespace detail

std::string SnapshotText(const Snapshot& snapshot) {
  CheckSnapshot(snapshot);
  std::string text = TextOf(snapshot);
  if (text.size() > kSnapshotMostBytes) Refuse("this run cannot be saved: " + detail::TooLarge(text.size()));
  return text;
}

bool MayBeginSnapshot(std::string_view head) {
  SnapshotRefusal refusal;
  try {
    ParseJson(head, refusal);
  } catch (const Error&) {
    // A token cut by the end of `head` breaks there, or one byte short.
    return refusal.syntaxByte >= head.size();
  }
  return true;
}

Snapshot ParseSnapshot(std::string_view text) {
  if (text.size() > kSnapshotMostBytes) Refuse(detail::TooLarge(text.size()));
  SnapshotRefusal refusal;
  try {
    Snapshot s = FromJson(ParseJson(text, refusal), refusal);
    CheckSnapshot(s);
    return s;
  } catch (const Error& e) {
    // Said in plain words first, then in the reader's.
    Refuse(RefusedRunText(text, e.what(), refusal));
  }
}

}  // namespace starsim::formats
