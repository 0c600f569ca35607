// Whether a snapshot holds only what the engine can go on from.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "formats/snapshot.h"
#include "formats/snapshot_fields.h"

namespace starsim::formats {
namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& what) { throw Error(what); }

// A number in a message: the shortest text that reads back as it, so that a
// value refused for its last bit shows that bit.
std::string Show(double value) { return platform::NumberToExactText(value); }

// Tells valid UTF-8 apart by letting nlohmann::json serialise the string: dump with the default
// strict error handler throws a type_error on an invalid byte sequence. The dumped text itself is
// thrown away.
bool IsUtf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// A picture colour is accepted only if it is the display background or one of the palette entries
// 0 to 15.
bool IsDisplayColour(platform::Color c) {
  if (c == platform::kDisplayBackground) return true;
  for (int k = 0; k < 16; ++k) {
    if (c == platform::PaletteColor(k)) return true;
  }
  return false;
}

// A field colour is the default marker or a plain 24-bit value: 0x00FF8000 passes, while any other
// value with a bit set above the low 24 is refused.
bool IsFieldColour(platform::Color c) { return c == platform::kDefaultColor || c <= 0x00FFFFFFu; }

// Finite and without a fractional part, so 640.0 passes while 640.5 and infinity do not.
bool IsWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

void CheckField(const FieldState& field, const std::string& name) {
  // The length is counted in bytes, not characters.
  if (field.text.size() > kFieldTextMostBytes) {
    Refuse("the text of " + name + " is " + std::to_string(field.text.size()) + " bytes long, more than " +
           std::to_string(kFieldTextMostBytes));
  }
  if (!IsUtf8(field.text)) Refuse("the text of " + name + " is not UTF-8");
  if (!IsFieldColour(field.backColor)) Refuse("the back colour of " + name + " is not a colour");
  if (!IsFieldColour(field.textColor)) Refuse("the text colour of " + name + " is not a colour");
}

// There are two passes. First, every value of every star array, in all slots including unused
// ones, must be finite and no larger in size than kStarValueMost. Then masses get their sign and
// liveness rules.
void CheckStars(const Snapshot& s) {
  ForEachStarArray(
      [](const char* array, const StarArray& values) {
        for (std::size_t k = 0; k < values.size(); ++k) {
          const double v = values[k];
          const std::string name = std::string(array) + " of star " + std::to_string(k);
          if (!std::isfinite(v)) Refuse(name + " is not a finite number");
          if (std::fabs(v) > kStarValueMost) Refuse(name + " is " + Show(v) + ", beyond " + Show(kStarValueMost));
        }
      },
      s);
  // Slot 0 and every slot k with k at most StarCount are live. StarCount 3.7 makes slots 0 to 3
  // live, so they need a mass above 0, while slots 4 onward may hold 0.
  for (std::size_t k = 0; k < static_cast<std::size_t>(StarSlots); ++k) {
    const double m = s.StarMass[k];
    // A negative mass is refused in any slot, live or not.
    if (m < 0) Refuse("StarMass of star " + std::to_string(k) + " is " + Show(m) + ", below 0");
    // Stars 0 to the integer part of StarCount take part (star 0 always):
    // a live star without mass would make a merger divide by zero.
    if ((k == 0 || static_cast<double>(k) <= s.StarCount) && !(m > 0)) {
      Refuse("star " + std::to_string(k) + " is live (StarCount " + Show(s.StarCount) + ") but has mass 0");
    }
  }
}

// CheckSnapshot runs this before CheckStars and CheckIds, which both use StarCount to decide which
// slots are live.
void CheckSettings(const Snapshot& s) {
  if (!std::isfinite(s.StarCount)) Refuse("StarCount is not a finite number");
  // Only an upper bound is checked. A StarCount below 1 still leaves star 0 live, both in
  // CheckStars and in LiveSlots.
  if (s.StarCount > MaxStars) Refuse("StarCount is " + Show(s.StarCount) + ", more than " + Show(MaxStars));
  if (!std::isfinite(s.StarCountStart)) Refuse("StarCountStart is not a finite number");
  if (s.StarCountEnd < 1) Refuse("StarCountEnd is " + std::to_string(s.StarCountEnd) + ", less than 1");
  // The run start raises an eccentricity below -1e300 to it: further down
  // no launch speed is finite.
  if (!(s.Eccentricity >= -1.0e300 && s.Eccentricity <= 0.9)) {
    Refuse("Eccentricity is " + Show(s.Eccentricity) + ", outside -1e300 to 0.9");
  }
  // The negated form refuses NaN as well, since every comparison with NaN is false.
  if (!(std::isfinite(s.MassCorrection) && s.MassCorrection >= 1)) {
    Refuse("MassCorrection is " + Show(s.MassCorrection) + ", not a finite number of at least 1");
  }
}

void CheckRun(const Snapshot& s) {
  const RunContext& c = s.context;
  // phase must lie in 0 to 500, while passCount only has to be zero or more.
  if (c.phase < 0 || c.phase > 500) Refuse("run.phase is " + std::to_string(c.phase) + ", outside 0 to 500");
  if (c.passCount < 0) Refuse("run.passCount is " + std::to_string(c.passCount) + ", below 0");
  if (!(c.rmin >= 0 && c.rmin <= rminStart)) Refuse("run.rmin is " + Show(c.rmin) + ", outside 0 to 1000");
  // Both indices get the same test: each must lie in 0 to MaxStars.
  for (const auto& [name, index] : {std::pair{"run.imin", c.imin}, std::pair{"run.jmin", c.jmin}}) {
    if (index < 0 || index > MaxStars)
      Refuse(std::string(name) + " is " + std::to_string(index) + ", outside 0 to 1000");
  }
  // This is an exact comparison: any other double, however close to 0.01, is refused.
  if (c.dt != 0.01) Refuse("run.dt is " + Show(c.dt) + ", not 0.01");
  // Both are converted to double, so the whole-number test, the range test and the messages all
  // work on one type.
  const double w = static_cast<double>(c.dispW);
  const double h = static_cast<double>(c.dispH);
  if (!IsWhole(w) || !IsWhole(h)) Refuse("run.dispW and run.dispH are not whole numbers of pixels");
  if (!(w >= kDisplayLeast && w <= kDisplayMost && h >= kDisplayLeast && h <= kDisplayMost)) {
    Refuse("the run's display is " + Show(w) + " x " + Show(h) + " pixels; a display is " +
           std::to_string(kDisplayLeast) + " to " + std::to_string(kDisplayMost) + " pixels wide and high");
  }
  // The sum is divided in float arithmetic. A 640 x 480 display gives (640 + 480) / 4 = 280, which
  // OrbitRadiusMax must equal exactly; the negated test also refuses NaN.
  const float scale = (c.dispW + c.dispH) / 4.0f;
  if (!(s.OrbitRadiusMax == scale)) {
    Refuse("OrbitRadiusMax is " + Show(static_cast<double>(s.OrbitRadiusMax)) + ", but a display of " + Show(w) +
           " x " + Show(h) + " pixels gives " + Show(static_cast<double>(scale)));
  }
  if (!std::isfinite(c.lastSecond) || !std::isfinite(c.thisSecond)) {
    Refuse("run.lastSecond and run.thisSecond are not finite numbers");
  }
}

void CheckCounts(const RunCounts& counts) {
  // Every count that ForEachCount visits must be zero or more.
  ForEachCount(
      [](const char* name, long long value) {
        if (value < 0) Refuse(std::string("counts.") + name + " is " + std::to_string(value) + ", below 0");
      },
      counts);
}

void CheckIds(const Snapshot& s) {
  // nextId bounds the live ids checked below: each must lie in 0 to nextId - 1.
  if (!(s.nextId >= 1 && s.nextId <= kStarIdMost)) {
    Refuse("nextId is " + std::to_string(s.nextId) + ", outside 1 to " + std::to_string(kStarIdMost));
  }
  // LiveSlots counts slot 0 plus slots 1 to floor(StarCount). The ids array therefore splits into
  // a live prefix that must hold ids and a tail that must hold kNoStarId.
  const auto live = static_cast<std::size_t>(LiveSlots(s.StarCount));
  if (s.ids[0] != 0) Refuse("the id of star 0 is " + std::to_string(s.ids[0]) + ", not 0");
  std::vector<std::int64_t> seen;
  seen.reserve(live);
  for (std::size_t k = 0; k < s.ids.size(); ++k) {
    const std::int64_t id = s.ids[k];
    if (k >= live) {
      if (id != kNoStarId)
        Refuse("star " + std::to_string(k) + " is not live (StarCount " + Show(s.StarCount) + ") but has an id");
      continue;
    }
    if (id == kNoStarId)
      Refuse("star " + std::to_string(k) + " is live (StarCount " + Show(s.StarCount) + ") but has no id");
    if (id < 0 || id >= s.nextId) {
      Refuse("the id of star " + std::to_string(k) + " is " + std::to_string(id) + ", outside 0 to nextId - 1 (" +
             std::to_string(s.nextId - 1) + ")");
    }
    seen.push_back(id);
  }
  // Sorting puts equal ids next to each other, so adjacent_find finds any duplicate. For ids 0, 4,
  // 2, 4 the sorted list is 0, 2, 4, 4, and 4 is reported.
  std::sort(seen.begin(), seen.end());
  const auto twice = std::adjacent_find(seen.begin(), seen.end());
  if (twice != seen.end()) Refuse("two live stars have the id " + std::to_string(*twice));
}

void CheckPicture(const platform::Picture& picture) {
  // The size is checked first, so the product of width and height below works on bounded values.
  CheckDisplaySize(picture.width, picture.height, "the picture");
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    Refuse("the picture's pixels do not fill " + std::to_string(picture.width) + " x " +
           std::to_string(picture.height));
  }
  // Nearly every pixel is the background or the colour of its neighbour.
  platform::Color known = platform::kDisplayBackground;
  // known holds the last accepted colour, so a run of equal pixels is looked up in the palette
  // once. A differing pixel is looked up and then becomes the new known.
  for (std::size_t k = 0; k < picture.pixels.size(); ++k) {
    const platform::Color c = picture.pixels[k];
    if (c == known) continue;
    if (!IsDisplayColour(c)) {
      const std::size_t width = static_cast<std::size_t>(picture.width);
      // k % width and k / width turn the row-major index into column and row: index 1285 in a
      // 640-wide picture is (5, 2).
      Refuse("the picture holds the colour " + detail::ColourText(c) + " at (" + std::to_string(k % width) + ", " +
             std::to_string(k / width) + "), which the display never shows");
    }
    known = c;
  }
}

}  // namespace

// The bounds are inclusive. FromJson also calls this before decoding the picture, so the decoder
// is only given a bounded size.
void CheckDisplaySize(int width, int height, const char* what) {
  if (width < kDisplayLeast || height < kDisplayLeast || width > kDisplayMost || height > kDisplayMost) {
    Refuse(std::string(what) + " is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; a display is " + std::to_string(kDisplayLeast) + " to " + std::to_string(kDisplayMost) +
           " pixels wide and high");
  }
}

// Everything, in the order a reader would look.
void CheckSnapshot(const Snapshot& s) {
  // This matches the 256-byte limit the JSON reader applies to "program".
  if (s.program.size() > 256) Refuse("the program's name is longer than 256 bytes");
  if (!IsUtf8(s.program)) Refuse("the program's name is not UTF-8");
  if (!platform::IsRandomState(s.randomState)) Refuse("random is not a state of the random generator");
  CheckSettings(s);
  CheckStars(s);
  CheckRun(s);
  CheckCounts(s.counts);
  CheckIds(s);
  // controlFields and kControlFieldNames are indexed together, so each message names its own
  // field.
  for (std::size_t k = 0; k < s.controlFields.size(); ++k) CheckField(s.controlFields[k], kControlFieldNames[k]);
  for (std::size_t k = 0; k < s.tableCells.size(); ++k) CheckField(s.tableCells[k], "table cell " + std::to_string(k));
  // The picture comes last because its scan touches every pixel.
  CheckPicture(s.picture);
}

int LiveSlots(double starCount) {
  // Stars 1 to the integer part of StarCount take part (never more than
  // 1000); the central star always does.
  if (!(starCount >= 1)) return 1;
  if (starCount >= MaxStars) return StarSlots;
  return static_cast<int>(std::floor(starCount)) + 1;
}

// Valid UTF-8 is returned unchanged. Otherwise the text is dumped with the replace handler, which
// puts U+FFFD in place of each invalid sequence, without escaping to ASCII, and is parsed back to
// a plain string.
std::string SavedFieldText(const std::string& text) {
  if (IsUtf8(text)) return text;
  return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

}  // namespace starsim::formats
