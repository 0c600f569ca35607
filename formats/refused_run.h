// What a user is told when a file is refused as a saved run: what the file
// is, or where its text breaks, in plain words, and the reader's own reason
// below. The desktop program, the page and the headless runner all show these
// words (ParseSnapshot gives them), so a file gets the same message in each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace starsim::formats {

// How far reading a text as a saved run got before it was refused.
struct SnapshotRefusal {
  enum class Stage {
    kJson,      // while the JSON was read: a syntax error, or too deep or too large
    kSnapshot,  // the JSON was read, but names no saved run
    kDump,      // the JSON is the headless runner's dump of a run's end
    kSetup,     // the JSON is a setup: the start of a run, not a run to go on with
    kVersion,   // a saved run of another version
    kValues,    // a saved run whose keys, types or values are refused
  };
  Stage stage = Stage::kJson;
  // The JSON reader's position of a syntax error: the 1-based index of the
  // last byte it read (one past the end when the text ended too early); 0
  // when the JSON itself was sound.
  std::size_t syntaxByte = 0;
  // The text's "format" at the top said "starsim-snapshot" (before a refusal
  // while the JSON was read, the text still meant to be a saved run).
  bool namedSnapshot = false;
};

// The message for `text`, refused as a saved run for `reason` (the reader's
// own words: "it is not valid JSON: ...", "StarCount is 5000, more than
// 1000"). Its first line says in plain words what the file is, where that
// can be told from its first bytes, or where its text breaks:
//
//   this is a PNG picture, not a saved run
//   this is plain text, not a saved run
//   not a saved run: the text breaks off
//   not a saved run: the text is not JSON at line 3, column 7
//   this is JSON, but not a saved run
//   this is a setup (the start of a run), not a saved run
//   this saved run is damaged and cannot go on
//
// and its second line is `reason`. (An empty file gets one line.) The text
// names no file and quotes none of its bytes: a caller puts the file's name
// in front ("cannot load 'x': ...").
std::string RefusedRunText(std::string_view text, std::string_view reason, const SnapshotRefusal& refusal);

// What a file plainly is when it is no text at all, told by its first bytes
// ("a PNG picture", "a ZIP archive (or an office document)", ...), or
// "binary data" for other bytes that no text holds; empty for a text. The
// other readers of files (setups) name such files in these words too.
std::string KindOfBinary(std::string_view text);

// "line 3, column 7": where the byte at `index` of `text` is, lines and
// columns counted from 1 (a UTF-8 sequence is one column).
std::string LineAndColumn(std::string_view text, std::size_t index);

}  // namespace starsim::formats
