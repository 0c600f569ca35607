#include "formats/refused_run.h"

#include <algorithm>
#include <array>

#include "formats/setup.h"
#include "platform/pace.h"

namespace starsim::formats {

namespace {

// Files a user may pick by mistake, known by their first bytes.
struct Signature {
  std::string_view start;
  const char* what;
};
constexpr std::array<Signature, 7> kSignatures = {{
    {"\x89PNG\r\n\x1a\n", "a PNG picture"},
    {"GIF87a", "a GIF picture"},
    {"GIF89a", "a GIF picture"},
    {"\xff\xd8\xff", "a JPEG picture"},
    {"%PDF-", "a PDF document"},
    {"PK\x03\x04", "a ZIP archive (or an office document)"},
    {"\x1f\x8b", "a compressed (gzip) file"},
}};

constexpr std::string_view kBlank = " \t\r\n";

// Text holds no control characters but tabs, line and page breaks; JSON
// holds none at all outside them. A few bytes suffice to tell.
bool LooksBinary(std::string_view text) {
  constexpr std::size_t kLooked = 65536;
  const std::string_view head = text.substr(0, kLooked);
  return std::any_of(head.begin(), head.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') || byte == 0x7F;
  });
}

// A setup's CSV: its header line first (after a byte order mark).
bool IsSetupCsv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text.starts_with(kSetupCsvHeader);
}

// The first character that is not blank, after a byte order mark.
char FirstCharacter(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(kBlank);
  return first == std::string_view::npos ? '\0' : text[first];
}

}  // namespace

std::string LineAndColumn(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  const std::string_view before = text.substr(0, index);
  const auto line = std::count(before.begin(), before.end(), '\n') + 1;
  const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::string_view inLine = before.substr(lineStart);
  const auto column = std::count_if(inLine.begin(), inLine.end(),
                                    [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }) +
                      1;
  return "line " + platform::GroupedCount(line) + ", column " + platform::GroupedCount(column);
}

std::string KindOfBinary(std::string_view text) {
  for (const Signature& signature : kSignatures) {
    if (text.starts_with(signature.start)) return signature.what;
  }
  return LooksBinary(text) ? "binary data" : "";
}

namespace {

// What the file is, in plain words, as far as its refusal tells.
std::string WhatItIs(std::string_view text, const SnapshotRefusal& refusal) {
  using Stage = SnapshotRefusal::Stage;
  const std::string binary = KindOfBinary(text);
  if (!binary.empty() && binary != "binary data") return "this is " + binary + ", not a saved run";
  switch (refusal.stage) {
    case Stage::kJson:
      if (refusal.syntaxByte == 0) {
        // Sound JSON, but nested deeper or holding more than a saved run.
        return refusal.namedSnapshot ? "this saved run is damaged and cannot go on"
                                     : "this is JSON, but not a saved run";
      }
      if (LooksBinary(text)) return "not a saved run: the file holds binary data, not text";
      if (!refusal.namedSnapshot && text.starts_with("run,pass,")) {
        return "this is a series of a run's numbers (CSV), not a saved run";
      }
      if (!refusal.namedSnapshot && IsSetupCsv(text)) return "this is a setup (the start of a run), not a saved run";
      if (const char first = FirstCharacter(text); !refusal.namedSnapshot && first != '{' && first != '[') {
        return "this is plain text, not a saved run";
      }
      if (refusal.syntaxByte > text.size()) return "not a saved run: the text breaks off";
      return "not a saved run: the text is not JSON at " + LineAndColumn(text, refusal.syntaxByte - 1);
    case Stage::kSnapshot:
      return "this is JSON, but not a saved run";
    case Stage::kDump:
      return "this is the dump of a run (starsim-batch --dump), not a saved run";
    case Stage::kSetup:
      return "this is a setup (the start of a run), not a saved run";
    case Stage::kVersion:
      return "this saved run is of a version this program cannot read";
    case Stage::kValues:
      return "this saved run is damaged and cannot go on";
  }
  return "not a saved run";
}

}  // namespace

std::string RefusedRunText(std::string_view text, std::string_view reason, const SnapshotRefusal& refusal) {
  if (text.find_first_not_of(kBlank) == std::string_view::npos) return "not a saved run: the file is empty";
  return WhatItIs(text, refusal) + "\n" + std::string(reason);
}

}  // namespace starsim::formats
