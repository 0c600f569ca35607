// Setups: the checks, the CSV and JSON readers and writers, the file.
#include "formats/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "formats/error.h"
#include "formats/output_file.h"
#include "formats/refused_run.h"
#include "formats/snapshot.h"
#include "platform/pace.h"

namespace starsim::formats {
namespace {

using nlohmann::json;

// Every refusal in this file is a formats::Error holding only the reason; ReadSetupFile and
// WriteSetupFile put the file's name in front.
[[noreturn]] void Refuse(const std::string& what) { throw Error(what); }

// The five values of a star, in the order both a CSV row and a JSON row hold them; index 4 is the
// mass, the one column StarValueGood and StarValueProblem treat apart.
constexpr std::array<const char*, 5> kColumns = {"x", "y", "vx", "vy", "mass"};
// The most star rows either reader keeps, equal to the number of star slots.
constexpr std::size_t kMostRows = StarSlots;
// The largest seed, the largest std::uint32_t, so every value Whole accepts for it fits
// Setup::seed.
constexpr std::uint32_t kSeedMost = 0xFFFFFFFFu;

// A number in a message: the shortest text that reads back as it.
std::string Show(double value) { return platform::NumberToExactText(value); }

// Some of the file's bytes quoted in a message: at most a few dozen
// characters, with bytes that are not UTF-8 as escapes.
std::string Quoted(std::string_view bytes) {
  // Counted in bytes, not characters: a text of up to 40 bytes is quoted whole; a longer one is
  // cut near 40 bytes and marked with "...".
  constexpr std::size_t kMost = 40;
  if (bytes.size() <= kMost) return "\"" + ShowableText(bytes) + "\"";
  // Cut before a whole character.
  std::size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0u) == 0x80u) --cut;
  // The loop above steps the cut back while the byte at it is a UTF-8 continuation byte
  // (10xxxxxx). The cut text therefore ends before a whole character: when a two-byte character
  // fills bytes 39 and 40, byte 40 is a continuation byte, the cut moves to 39, and 39 bytes are
  // shown.
  return "\"" + ShowableText(bytes.substr(0, cut)) + "...\"";
}

// True exactly when ShowableText finds nothing to escape and gives the bytes back as they are.
bool IsUtf8(std::string_view text) { return ShowableText(text) == text; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number and nothing else: an optional sign, digits with an
// optional fraction (a digit on at least one side of the point), an
// optional exponent with digits. Read exactly, whatever the locale (the
// runtime's reading: std::from_chars, or its equal where the library has
// none), a number too large for a double as the largest finite one.
std::optional<double> ReadDecimal(std::string_view text) {
  // The grammar is checked by hand, so only plain decimals reach TextToNumber. Traced for
  // "-1.5e3": the sign, digit 1, the point, digit 5 (two digits), 'e', digit 3; pos reaches the
  // end, so the text is converted. ".5" and "5." pass; ".", "1e" and " 1" are refused.
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t digits = 0;
  while (pos < text.size() && IsDigit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++digits;
  }
  // digits counts both sides of the point, so one digit on either side is enough; a bare sign or a
  // bare point stops here.
  if (digits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponentDigits = 0;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++exponentDigits;
    // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are
    // refused.
    if (exponentDigits == 0) return std::nullopt;
  }
  // Any byte left over, such as a blank, a second point or a letter, refuses the whole text.
  if (pos != text.size()) return std::nullopt;
  return platform::TextToNumber(text);
}

// Whether one value of a star (column 4: the mass) is one a setup holds.
bool StarValueGood(std::size_t column, double v) {
  // NaN and the infinities fail isfinite. The bound is on the size, so both -1e50 and 1e50 pass
  // it. Only the mass must be above 0, so 0, -0 and negative masses fail there.
  return std::isfinite(v) && std::fabs(v) <= kSetupValueMost && (column != 4 || v > 0);
}

// What is wrong with one value of a star, or nothing. `value` names it in
// the message ("x of star 3", "\"2e100\" in column x).
std::optional<std::string> StarValueProblem(std::size_t column, double v, const std::string& value) {
  // The tests run in the order StarValueGood makes them, so the message names the first rule
  // broken; `value` is the name the caller built, with or without the number.
  if (StarValueGood(column, v)) return std::nullopt;
  if (!std::isfinite(v)) return value + " is not a finite number";
  if (std::fabs(v) > kSetupValueMost) return value + " is more than 1e50 in size";
  if (column == 4 && !(v > 0)) return value + " is not above 0; every star needs a mass above 0";
  return std::nullopt;
}

// Both sides must lie from kDisplayLeast to kDisplayMost, both bounds included. CheckSetup uses
// this, while the JSON reader checks each side itself through Whole.
std::optional<std::string> DisplayProblem(long long width, long long height) {
  if (width < kDisplayLeast || height < kDisplayLeast || width > kDisplayMost || height > kDisplayMost) {
    return "a display of " + std::to_string(width) + " x " + std::to_string(height) + " pixels; a display is " +
           std::to_string(kDisplayLeast) + " to " + std::to_string(kDisplayMost) + " pixels wide and high";
  }
  return std::nullopt;
}

std::optional<std::string> NameProblem(std::string_view name) {
  // An empty name passes this test, since all_of over no bytes is true; both callers skip the test
  // for an empty name. Upper-case letters, '_', '.' and any byte above 0x7F fail.
  const bool good = name.size() <= kSetupNameMostBytes && std::all_of(name.begin(), name.end(), [](char c) {
                      return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-';
                    });
  if (good) return std::nullopt;
  return "the name " + Quoted(name) + " is not 1 to " + std::to_string(kSetupNameMostBytes) +
         " lower-case letters, digits and '-'";
}

// The checks run in the order UTF-8, length, one line. The length is in bytes, so a text of
// multi-byte characters reaches the limit in fewer characters.
std::optional<std::string> TextProblem(const char* key, std::string_view text, std::size_t most, bool oneLine) {
  if (!IsUtf8(text)) return std::string("the ") + key + " is not UTF-8 text";
  if (text.size() > most) {
    return std::string("the ") + key + " is " + std::to_string(text.size()) + " bytes long, more than " +
           std::to_string(most);
  }
  // For a one-line text every byte below 0x20 fails, tabs and line breaks alike; a description may
  // hold them.
  if (oneLine && std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return std::string("the ") + key + " is not one line of text";
  }
  return std::nullopt;
}

std::optional<std::string> RowsProblem(std::size_t rows) {
  if (rows == 0) return "there are no stars; a setup has at least slot 0, the central star";
  if (rows > kMostRows) return "there are more than 1001 stars (slot 0 and 1000 more)";
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// CSV.

constexpr std::string_view kBlank = " \t\r";

// Strips spaces, tabs and carriage returns from both ends, so a line ended by "\r\n" loses its
// '\r'. A text of blanks alone gives an empty view; otherwise find_last_not_of always finds a
// byte, because find_first_not_of did.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Splits at every comma, with no quoting, and trims each cell: "1, 2" gives "1" and "2", "1,,2"
// has an empty middle cell, and a trailing comma gives an empty last cell. A line always gives at
// least one cell.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    cells.push_back(
        Trimmed(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return cells;
    start = comma + 1;
  }
}

// Reads line by line. Blank lines are skipped anywhere; the first other line must be the header
// cells exactly, trimmed and in order; each later line is one star of five decimals. Line numbers
// count every line from 1, blank ones too, and every refusal names its line.
Setup ParseCsv(std::string_view text) {
  Setup setup;
  long long lineNumber = 0;
  bool header = false;
  std::size_t pos = 0;
  const auto at = [&lineNumber](const std::string& what) {
    Refuse("line " + platform::GroupedCount(lineNumber) + ": " + what);
  };
  while (pos < text.size()) {
    // The last line may lack a '\n': npos is clamped to the text's end, and pos then steps past
    // the end, which ends the loop. A text ending in '\n' gets no empty last line.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (Trimmed(line).empty()) continue;
    const std::vector<std::string_view> cells = Cells(line);
    if (!header) {
      const bool named = cells.size() == kColumns.size() &&
                         std::equal(cells.begin(), cells.end(), kColumns.begin(),
                                    [](std::string_view cell, const char* name) { return cell == name; });
      if (!named) {
        at("a setup's CSV begins with the header \"" + std::string(kSetupCsvHeader) + "\", not " +
           Quoted(Trimmed(line)));
      }
      header = true;
      continue;
    }
    // Tested before the row is read, so the refusal names the line of the first extra row.
    if (setup.stars.size() == kMostRows) at("more than 1001 stars (slot 0 and 1000 more)");
    if (cells.size() != kColumns.size()) {
      at("the row has " + std::to_string(cells.size()) + (cells.size() == 1 ? " value" : " values") +
         ", not the 5 of a star (x, y, vx, vy, mass)");
    }
    StarRow row;
    std::array<double*, 5> into = {&row.x, &row.y, &row.vx, &row.vy, &row.mass};
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // An empty cell gets its own message, rather than the "not a number" that ReadDecimal would
      // lead to.
      if (cells[c].empty()) at(std::string("column ") + kColumns[c] + " is empty");
      const std::optional<double> value = ReadDecimal(cells[c]);
      if (!value || !StarValueGood(c, *value)) {
        const std::string named = Quoted(cells[c]) + " in column " + kColumns[c];
        if (!value) at(named + " is not a number");
        // at never returns, so *value is read only when the text was a number; that number broke a
        // rule of StarValueGood, which StarValueProblem names.
        if (const auto problem = StarValueProblem(c, *value, named)) at(*problem);
      }
      *into[c] = *value;
    }
    setup.stars.push_back(row);
  }
  // No header means the text held no line with anything but blanks.
  if (!header) Refuse("the file is empty");
  ++lineNumber;
  if (setup.stars.empty()) at("no stars after the header; a setup has at least slot 0, the central star");
  return setup;
}

// ---------------------------------------------------------------------------
// JSON, read event by event with where each value stands in the text.

// The text's bytes, counting how many the JSON reader has taken: the
// reader tells no position but that of a syntax error.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Each step forward stores in *taken how many bytes lie between base and the new position.
  // SetupReader holds the same counter by reference, so each event it gets can tell how far the
  // reader has read.
  CountingIterator(const char* at, const char* base, std::size_t* taken) : at_(at), base_(base), taken_(taken) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *taken_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only positions are compared; both iterators of one parse share base and counter.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char* base_;
  std::size_t* taken_;
};

// The bytes a JSON number can hold; Number backs up over anything else the reader took after the
// number.
bool IsNumberCharacter(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The top object's keys, in the order a setup writes them.
enum class Key {
  kFormat,
  kVersion,
  kName,
  kTitle,
  kDescription,
  kEnd,
  kEcc,
  kMcor,
  kLimit,
  kWidth,
  kHeight,
  kSeed,
  kStars
};
// Indexed by Key, so this array and the enum must list the keys in the same order.
constexpr std::array<const char*, 13> kKeys = {"format", "version", "name",  "title",  "description", "end",  "ecc",
                                               "mcor",   "limit",   "width", "height", "seed",        "stars"};

// The reader's handler: keeps the top object's values and the stars, with
// the first thing wrong in the order of the text, and reads on to the end
// (a later "format" may still say the text is not a setup at all).
class SetupReader {
 public:
  // taken is the counter that the CountingIterators advance; it must outlive the reader.
  SetupReader(std::string_view text, const std::size_t& taken) : text_(text), taken_(taken) {}

  // What the text turned out to be.
  bool TopIsObject() const { return topIsObject_; }
  const std::optional<std::string>& Format() const { return format_; }
  // Counts each top-level key named "passCount", "rows" or "stars", so three such keys make the
  // text look like a dump.
  bool LooksLikeDump() const { return dumpKeys_ == 3; }
  const std::optional<std::string>& SyntaxError() const { return syntax_; }
  const std::optional<std::string>& FirstProblem() const { return problem_; }
  bool Has(Key key) const { return seen_[static_cast<std::size_t>(key)]; }
  const std::string& VersionPlace() const { return versionPlace_; }
  // The version as written, when it is a number.
  const std::optional<std::string>& Version() const { return version_; }
  Setup& Result() { return setup_; }

  // The reader's events.
  bool null() { return Scalar("null", std::nullopt, nullptr); }
  bool boolean(bool) { return Scalar("true or false", std::nullopt, nullptr); }
  bool number_integer(json::number_integer_t) { return Number(); }
  bool number_unsigned(json::number_unsigned_t) { return Number(); }
  bool number_float(json::number_float_t, const std::string&) { return Number(); }
  bool string(std::string& value) { return Scalar("a string", std::nullopt, &value); }
  bool binary(json::binary_t&) { return Scalar("binary", std::nullopt, nullptr); }
  // TokenStart runs for every key at any depth, so lastEnd_ keeps pace with the text. Only
  // top-level keys are checked: an unknown one clears key_, so TopValue and Open ignore its value.
  // A repeated one is reported, and its later value is still read.
  bool key(std::string& name) {
    const std::size_t start = TokenStart(taken_);
    if (depth_ == 1) {
      // Counted before the lookup, so "stars" counts toward a dump and is a setup key as well.
      if (name == "passCount" || name == "rows" || name == "stars") ++dumpKeys_;
      const auto found = std::find_if(kKeys.begin(), kKeys.end(), [&name](const char* k) { return name == k; });
      if (found == kKeys.end()) {
        key_.reset();
        Problem(start, "unknown key " + Quoted(name));
      } else {
        key_ = static_cast<Key>(found - kKeys.begin());
        if (Has(*key_)) Problem(start, Quoted(name) + " is given twice");
        seen_[static_cast<std::size_t>(*key_)] = true;
      }
    }
    return true;
  }
  bool start_object(std::size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(true); }
  bool end_array() { return Close(); }
  // Keeps the library's reason but drops its own place and quoted text, placing the error with
  // LineAndColumn instead. position is the 1-based index of the last byte read, and it is above
  // the text's size when the text ended first. Returning false ends the parse.
  bool parse_error(std::size_t position, const std::string&, const json::exception& e) {
    std::string what = e.what();
    // Without the library's "[json.exception.parse_error.101] parse error
    // at line 1, column 5: " (its own place, counted in bytes).
    if (const std::size_t close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    if (const std::size_t colon = what.find(": "); what.starts_with("parse error") && colon != std::string::npos) {
      what.erase(0, colon + 2);
    }
    // Its "last read" quotes the text around the place, which the place says.
    if (const std::size_t quote = what.find("; last read: "); quote != std::string::npos) {
      const std::size_t expected = what.find("'; expected", quote);
      // Removes everything from "; last read: " through the closing quote, so "; expected ..."
      // stays; with no expected part, the rest is removed.
      what.erase(quote, expected == std::string::npos ? std::string::npos : expected + 1 - quote);
    }
    if (position > text_.size()) {
      syntax_ = "the text ends before its JSON does";
    } else {
      // position counts from 1; the max keeps a position of 0 from wrapping below zero.
      syntax_ =
          LineAndColumn(text_, std::max<std::size_t>(position, 1) - 1) + ": not valid JSON: " + ShowableText(what);
    }
    return false;
  }

 private:
  // Where the token that just ended began: after the last one, past blanks
  // and the separators, which the reader reports no event for.
  std::size_t TokenStart(std::size_t end) {
    // Starts at the end of the last token, steps over blanks, commas and colons, and moves
    // lastEnd_ to `end`. Were lastEnd_ 4 with ": 1" from there, the start found would be 6, the
    // byte of the 1.
    std::size_t start = lastEnd_;
    while (start < end && (text_[start] == ' ' || text_[start] == '\t' || text_[start] == '\n' ||
                           text_[start] == '\r' || text_[start] == ',' || text_[start] == ':')) {
      ++start;
    }
    lastEnd_ = end;
    return start;
  }
  std::string Place(std::size_t at) const { return LineAndColumn(text_, at); }
  void Problem(std::size_t at, const std::string& what) {
    if (!problem_) problem_ = Place(at) + ": " + what;
  }

  // A number: the reader read one byte past it (a number ends only where
  // something else begins); its text is read again here, exactly.
  bool Number() {
    // Traced for "[12]" with taken_ at 4: text_[3] is ']', so end backs up to 3; the start found
    // after '[' is 1, and "12" is read. The loop never backs up past lastEnd_.
    std::size_t end = taken_;
    while (end > lastEnd_ && !IsNumberCharacter(text_[end - 1])) --end;
    const std::size_t start = TokenStart(end);
    const std::optional<double> value = ReadDecimal(text_.substr(start, end - start));
    // The reader took it as a JSON number, which ReadDecimal reads too.
    return Scalar("a number", value.value_or(0.0), nullptr, start);
  }

  // A value that is no object or array: `what` says what it is.
  bool Scalar(const char* what, std::optional<double> number, std::string* text,
              std::optional<std::size_t> knownStart = std::nullopt) {
    // Number passes the start it already found; calling TokenStart again would begin after the
    // number, because lastEnd_ has moved past it.
    const std::size_t start = knownStart ? *knownStart : TokenStart(taken_);
    // A text that is a single scalar is JSON but no object, which TopIsObject reports.
    if (depth_ == 0) return true;  // a text that is one value: no object
    // Depth 1 holds the top object's values, depth 2 the entries of "stars", and depth 3 the
    // values inside a row; starsDepth_ is 1 only inside a row that is a list.
    if (depth_ == 1) {
      TopValue(start, what, number, text);
    } else if (inStars_ && depth_ == 3 && starsDepth_ == 1) {
      StarValue(start, what, number);
    } else if (inStars_ && depth_ == 2) {
      // A scalar where a row belongs still counts as a row, so later stars keep their numbers in
      // messages.
      Problem(start, StarName(rowCount_) + " is " + what + ", not a list of its 5 values (x, y, vx, vy, mass)");
      ++rowCount_;
    }
    return true;
  }

  static std::string StarName(std::size_t row) { return "star " + std::to_string(row); }

  // depth_ becomes the depth of the container being opened before the checks. At depth 2 only
  // "stars" may hold a container, and only a list; when key_ is empty (an unknown key), the value
  // and all inside it are skipped.
  bool Open(bool array) {
    const std::size_t start = TokenStart(taken_);
    ++depth_;
    if (depth_ == 1) {
      topIsObject_ = !array;
      return true;
    }
    if (depth_ == 2 && key_) {
      if (*key_ == Key::kStars && array) {
        inStars_ = true;
        starsPlace_ = start;
      } else {
        Problem(start, TypeProblem(*key_, array ? "a list" : "an object"));
      }
    } else if (inStars_ && depth_ == 3) {
      // A row that is a list starts its count of values and keeps its place for the messages Close
      // may give.
      if (array) {
        starsDepth_ = 1;
        values_ = 0;
        rowPlace_ = start;
      } else {
        Problem(start, StarName(rowCount_) + " is an object, not a list of its 5 values (x, y, vx, vy, mass)");
      }
    } else if (inStars_ && depth_ == 4 && starsDepth_ == 1) {
      // A container inside a row counts as one of its values; the min keeps the column name in
      // range for a sixth value and beyond.
      Problem(start, std::string(kColumns[std::min<std::size_t>(values_, 4)]) + " of " + StarName(rowCount_) + " is " +
                         (array ? "a list" : "an object") + ", not a number");
      ++values_;
    }
    return true;
  }

  // Closing a list row checks its count, keeps the row when fewer than kMostRows came before, and
  // reports only the first row over the limit. A row of the wrong count is still kept, since its
  // problem refuses the text in ParseJson. Closing "stars" itself ends the star state.
  bool Close() {
    // Called only to move lastEnd_ past the closing bracket.
    TokenStart(taken_);
    if (inStars_ && depth_ == 3 && starsDepth_ == 1) {
      if (values_ != kColumns.size()) {
        Problem(rowPlace_, StarName(rowCount_) + " has " + std::to_string(values_) +
                               (values_ == 1 ? " value" : " values") + ", not the 5 of a star (x, y, vx, vy, mass)");
      }
      if (rowCount_ < kMostRows) {
        setup_.stars.push_back(row_);
      } else if (rowCount_ == kMostRows) {
        Problem(rowPlace_, "more than 1001 stars (slot 0 and 1000 more)");
      }
      ++rowCount_;
      starsDepth_ = 0;
      row_ = StarRow{};
    } else if (inStars_ && depth_ == 3) {
      ++rowCount_;  // a row that is an object, refused already
    } else if (inStars_ && depth_ == 2) {
      inStars_ = false;
      if (rowCount_ == 0) Problem(starsPlace_, "\"stars\" is empty; a setup has at least slot 0, the central star");
    }
    --depth_;
    return true;
  }

  // Names the type each key wants; "version" and every other key not listed want a number.
  static std::string TypeProblem(Key key, const char* what) {
    const char* wanted = "a number";
    if (key == Key::kFormat || key == Key::kName || key == Key::kTitle || key == Key::kDescription) {
      wanted = "a string";
    } else if (key == Key::kStars) {
      wanted = "a list of stars";
    }
    return "\"" + std::string(kKeys[static_cast<std::size_t>(key)]) + "\" is " + what + ", not " + wanted;
  }

  // values_ counts every value, so a row of six is reported when it closes. A value that is no
  // number is reported and not stored. A number that breaks a rule is reported and stored anyway,
  // and its problem refuses the text later.
  void StarValue(std::size_t start, const char* what, std::optional<double> number) {
    const std::size_t column = values_++;
    if (column >= kColumns.size()) return;  // counted; refused when the row closes
    if (!number || !StarValueGood(column, *number)) {
      const std::string name = std::string(kColumns[column]) + " of " + StarName(rowCount_);
      if (!number) {
        Problem(start, name + " is " + what + ", not a number");
        return;
      }
      if (const auto problem = StarValueProblem(column, *number, name + " (" + Show(*number) + ")")) {
        Problem(start, *problem);
      }
    }
    std::array<double*, 5> into = {&row_.x, &row_.y, &row_.vx, &row_.vy, &row_.mass};
    *into[column] = *number;
  }

  // A whole number of the top object within [least, most].
  std::optional<long long> Whole(std::size_t start, Key key, double number, long long least, long long most,
                                 const std::string& range) {
    const std::string name = "\"" + std::string(kKeys[static_cast<std::size_t>(key)]) + "\"";
    if (!(number >= static_cast<double>(least) && number <= static_cast<double>(most))) {
      Problem(start, name + " is " + Show(number) + "; " + range);
      return std::nullopt;
    }
    if (number != std::floor(number)) {
      Problem(start, name + " is " + Show(number) + ", not a whole number");
      return std::nullopt;
    }
    return static_cast<long long>(number);
  }

  // The text keys take only a string, and every other key only a number; for "stars", any scalar
  // gets the type message, through either test.
  void TopValue(std::size_t start, const char* what, std::optional<double> number, std::string* text) {
    if (!key_) return;  // an unknown key, refused already
    const Key key = *key_;
    const bool wantsText = key == Key::kFormat || key == Key::kName || key == Key::kTitle || key == Key::kDescription;
    if (wantsText ? text == nullptr : !number) {
      Problem(start, TypeProblem(key, what));
      return;
    }
    const auto check = [&](const std::optional<std::string>& problem) {
      if (problem) Problem(start, *problem);
    };
    constexpr long long kMostSide = kDisplayMost;
    switch (key) {
      case Key::kFormat:
        // Kept unchecked, for ParseJson to compare; when a key is repeated, its last value is
        // kept.
        format_ = *text;
        break;
      case Key::kVersion:
        versionPlace_ = Place(start);
        // Kept as its shortest text, which ParseJson compares with the decimal of kSetupVersion;
        // written as 1.0 or 1e0, it is "1", the same as 1.
        version_ = Show(*number);
        break;
      case Key::kName:
        // An empty name is kept as no name.
        if (!text->empty()) check(NameProblem(*text));
        setup_.name = *text;
        break;
      case Key::kTitle:
        check(TextProblem("title", *text, kSetupTitleMostBytes, true));
        setup_.title = *text;
        break;
      case Key::kDescription:
        check(TextProblem("description", *text, kSetupDescriptionMostBytes, false));
        setup_.description = *text;
        break;
      case Key::kEnd:
        setup_.end = *number;
        break;
      case Key::kEcc:
        setup_.ecc = *number;
        break;
      case Key::kMcor:
        setup_.mcor = *number;
        break;
      case Key::kLimit:
        setup_.limit = *number;
        break;
      case Key::kWidth:
      case Key::kHeight: {
        const std::optional<long long> side = Whole(start, key, *number, kDisplayLeast, kMostSide,
                                                    "a display is " + std::to_string(kDisplayLeast) + " to " +
                                                        std::to_string(kMostSide) + " pixels wide and high");
        // Only a side that passed Whole is stored, narrowed to int.
        if (side) (key == Key::kWidth ? setup_.width : setup_.height) = static_cast<int>(*side);
        break;
      }
      case Key::kSeed:
        if (const auto seed = Whole(start, key, *number, 0, kSeedMost, "a seed is 0 to 4294967295")) {
          setup_.seed = static_cast<std::uint32_t>(*seed);
        }
        break;
      case Key::kStars:
        Problem(start, TypeProblem(key, what));
        break;
    }
  }

  std::string_view text_;
  const std::size_t& taken_;
  std::size_t lastEnd_ = 0;
  int depth_ = 0;
  bool topIsObject_ = false;
  int dumpKeys_ = 0;
  std::optional<Key> key_;
  // One flag per Key, set the first time that key is seen at the top.
  std::array<bool, kKeys.size()> seen_{};
  std::optional<std::string> format_;
  std::optional<std::string> version_;
  std::string versionPlace_;
  std::optional<std::string> syntax_, problem_;
  // The stars: inside "stars"; inside a row (1) of it.
  bool inStars_ = false;
  int starsDepth_ = 0;
  std::size_t starsPlace_ = 0, rowPlace_ = 0;
  std::size_t rowCount_ = 0, values_ = 0;
  StarRow row_;
  Setup setup_;
};

// Reads the whole text through the handler, then refuses in a fixed order: a syntax error, a top
// that is no object, a wrong or missing "format", then a missing, non-number or other "version",
// then the first problem in text order, then a missing "stars". A setup of another version is
// therefore named as such, whatever else is wrong.
Setup ParseJson(std::string_view text) {
  std::size_t taken = 0;
  SetupReader reader(text, taken);
  const CountingIterator first(text.data(), text.data(), &taken);
  const CountingIterator last(text.data() + text.size(), text.data(), &taken);
  json::sax_parse(first, last, &reader);
  if (reader.SyntaxError()) Refuse(*reader.SyntaxError());
  if (!reader.TopIsObject()) Refuse("this is JSON, but not a setup");
  if (reader.Format() != kSetupFormat) {
    if (reader.Format() == kSnapshotFormat) Refuse("this is a saved run, not a setup");
    // A text without "format" that holds the dump's three keys is named as a dump.
    if (!reader.Format() && reader.LooksLikeDump()) {
      Refuse("this is the dump of a run (starsim-batch --dump), not a setup");
    }
    Refuse("this is JSON, but not a setup (it has no \"format\": \"" + std::string(kSetupFormat) + "\")");
  }
  if (!reader.Has(Key::kVersion)) Refuse("the setup has no \"version\"");
  // The version was no number: the problem TopValue recorded for it, or an earlier one, is given.
  if (!reader.Version()) Refuse(reader.FirstProblem().value_or("the setup's \"version\" is not a number"));
  if (*reader.Version() != std::to_string(kSetupVersion)) {
    Refuse(reader.VersionPlace() + ": this setup is of version " + *reader.Version() + "; this program reads version " +
           std::to_string(kSetupVersion));
  }
  if (reader.FirstProblem()) Refuse(*reader.FirstProblem());
  // A "stars" that is present but not a list was refused above as a problem; here it is absent.
  if (!reader.Has(Key::kStars)) Refuse("the setup has no \"stars\"");
  return std::move(reader.Result());
}

}  // namespace

// ---------------------------------------------------------------------------

void CheckSetup(const Setup& s) {
  // Applies the readers' rules to a Setup from any source and throws for the first one broken, in
  // the order name, title, description, star count, each star's values, end/ecc/mcor/limit,
  // display. The seed is not checked: every std::uint32_t is allowed.
  if (!s.name.empty()) {
    if (const auto problem = NameProblem(s.name)) Refuse(*problem);
  }
  if (const auto problem = TextProblem("title", s.title, kSetupTitleMostBytes, true)) Refuse(*problem);
  if (const auto problem = TextProblem("description", s.description, kSetupDescriptionMostBytes, false)) {
    Refuse(*problem);
  }
  if (const auto problem = RowsProblem(s.stars.size())) Refuse(*problem);
  for (std::size_t k = 0; k < s.stars.size(); ++k) {
    const StarRow& row = s.stars[k];
    const std::array<double, 5> values = {row.x, row.y, row.vx, row.vy, row.mass};
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (StarValueGood(c, values[c])) continue;
      const std::string name =
          std::string(kColumns[c]) + " of star " + std::to_string(k) + " (" + Show(values[c]) + ")";
      if (const auto problem = StarValueProblem(c, values[c], name)) Refuse(*problem);
    }
  }
  // These four need only be finite; no range applies to them.
  for (const auto& [name, value] :
       {std::pair{"end", s.end}, std::pair{"ecc", s.ecc}, std::pair{"mcor", s.mcor}, std::pair{"limit", s.limit}}) {
    if (!std::isfinite(value)) Refuse(std::string("\"") + name + "\" is not a finite number");
  }
  if (const auto problem = DisplayProblem(s.width, s.height)) Refuse(*problem);
}

// Refuses by size first, then an empty or blank text (after a byte order mark), then binary data
// that KindOfBinary recognizes. The first non-blank character picks the reader: '{' or '[' means
// JSON, "run,pass," a series file (refused by name), and anything else a setup CSV.
Setup ParseSetup(std::string_view bytes) {
  if (bytes.size() > kSetupMostBytes) {
    Refuse("the file is " + detail::MiB(bytes.size()) + ", more than the " + detail::MiB(kSetupMostBytes) +
           " a setup may take");
  }
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) Refuse("the file is empty");
  // Looked at in the bytes as given, byte order mark included, so a signature is matched from the
  // first byte.
  const std::string binary = KindOfBinary(bytes);
  if (binary == "binary data") Refuse("the file holds binary data, not text, so it is not a setup");
  if (!binary.empty()) Refuse("this is " + binary + ", not a setup");
  Setup setup;
  if (text[first] == '{' || text[first] == '[') {
    // The JSON reader gets all the bytes, so its lines and columns count from the file's first
    // byte; the CSV reader gets the text after the byte order mark.
    setup = ParseJson(bytes);
  } else if (text.substr(first).starts_with("run,pass,")) {
    Refuse("this is a series of a run's numbers (CSV), not a setup");
  } else {
    setup = ParseCsv(text);
  }
  // Every setup read passes CheckSetup too: a CSV sets only stars, so its other fields keep
  // Setup's defaults, and those are checked along with the rest.
  CheckSetup(setup);
  return setup;
}

namespace {

// A number written so that it reads back as the same double; in JSON the
// negative zero keeps its sign for every reader ("-0" is an integer there).
std::string NumberText(double value, bool forJson) {
  if (forJson && value == 0 && std::signbit(value)) return "-0.0";
  return platform::NumberToExactText(value);
}

}  // namespace

// Runs CheckSetup first, so only a setup that passes it is written. Keys follow the order of
// kKeys. An empty name, title or description is left out. json::dump writes strings with JSON
// escapes. Each star takes one line, and the last has no comma.
std::string SetupJson(const Setup& s) {
  CheckSetup(s);
  std::string out = "{\n  \"format\": \"" + std::string(kSetupFormat) +
                    "\",\n  \"version\": " + std::to_string(kSetupVersion) + ",\n";
  for (const auto& [key, text] :
       {std::pair{"name", &s.name}, std::pair{"title", &s.title}, std::pair{"description", &s.description}}) {
    if (!text->empty()) out += std::string("  \"") + key + "\": " + json(*text).dump() + ",\n";
  }
  for (const auto& [key, value] :
       {std::pair{"end", s.end}, std::pair{"ecc", s.ecc}, std::pair{"mcor", s.mcor}, std::pair{"limit", s.limit}}) {
    out += std::string("  \"") + key + "\": " + NumberText(value, true) + ",\n";
  }
  out += "  \"width\": " + std::to_string(s.width) + ",\n  \"height\": " + std::to_string(s.height) +
         ",\n  \"seed\": " + std::to_string(s.seed) + ",\n  \"stars\": [\n";
  for (std::size_t k = 0; k < s.stars.size(); ++k) {
    const StarRow& r = s.stars[k];
    out += "    [" + NumberText(r.x, true) + ", " + NumberText(r.y, true) + ", " + NumberText(r.vx, true) + ", " +
           NumberText(r.vy, true) + ", " + NumberText(r.mass, true) + (k + 1 < s.stars.size() ? "],\n" : "]\n");
  }
  out += "  ]\n}\n";
  return out;
}

// Writes only the header and the stars. Name, title, description, end, ecc, mcor, limit, width,
// height and seed are not in the CSV, so reading it back gives Setup's defaults for them.
std::string SetupCsv(const Setup& s) {
  CheckSetup(s);
  std::string out = std::string(kSetupCsvHeader) + "\n";
  for (const StarRow& r : s.stars) {
    out += NumberText(r.x, false) + "," + NumberText(r.y, false) + "," + NumberText(r.vx, false) + "," +
           NumberText(r.vy, false) + "," + NumberText(r.mass, false) + "\n";
  }
  return out;
}

// Opens the file, or a duplicate of standard input for "-", refuses it by type and size, reads at
// most one byte over the limit, then parses; each refusal reads "cannot load <name>: why".
Setup ReadSetupFile(const std::string& path) {
  const auto refuse = [&path](const std::string& why) {
    Refuse("cannot load " + FileInMessage(path, FileUse::Read) + ": " + why);
  };
  const auto reason = [](int error) { return std::generic_category().message(error); };
  // F_DUPFD_CLOEXEC with 3 gives a new descriptor numbered 3 or above, so the close below leaves
  // descriptor 0 open.
  const int fd = path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) refuse(reason(errno));
  std::string bytes;
  std::string why;
  struct stat status {};
  // A regular file's size is refused before any byte is read; other kinds, such as pipes and
  // devices, are judged by what is read.
  if (::fstat(fd, &status) != 0) {
    why = reason(errno);
  } else if (S_ISDIR(status.st_mode)) {
    why = "it is a folder";
  } else if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > kSetupMostBytes) {
    why = "the file is " + detail::MiB(static_cast<std::size_t>(status.st_size)) + ", more than the " +
          detail::MiB(kSetupMostBytes) + " a setup may take";
  } else {
    // Up to one byte beyond the limit: a stream without an end (a device)
    // is refused there.
    bytes.resize(kSetupMostBytes + 1);
    std::size_t used = 0;
    while (used < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      // A read interrupted by a signal is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = reason(errno);
        break;
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    // Reading limit+1 bytes means the stream goes on past the limit; a read error found first is
    // reported instead.
    if (why.empty() && used > kSetupMostBytes) {
      why = "it is more than the " + detail::MiB(kSetupMostBytes) + " a setup may take";
    }
  }
  ::close(fd);
  // The descriptor is closed before any refusal, because refuse throws.
  if (!why.empty()) refuse(why);
  try {
    return ParseSetup(bytes);
  } catch (const Error& e) {
    // Parse refusals get the same "cannot load" prefix.
    refuse(e.what());
  }
  // refuse always throws, so this is never reached.
  return {};
}

void WriteSetupFile(const std::string& path, const Setup& setup) {
  // The last four characters, lower-cased in ASCII, pick the format: "run.CSV" gives ".csv" and so
  // CSV; any other name, or one shorter than four characters, gives JSON.
  std::string lower = path.substr(path.size() >= 4 ? path.size() - 4 : 0);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::string text;
  try {
    text = lower == ".csv" ? SetupCsv(setup) : SetupJson(setup);
  } catch (const Error& e) {
    // Only errors in turning the setup into text are prefixed here; WriteOutputFile's errors name
    // the file themselves.
    throw Error("cannot write " + FileInMessage(path, FileUse::Write) + ": " + e.what());
  }
  WriteOutputFile(path, text);
}

}  // namespace starsim::formats
