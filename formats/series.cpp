/*
 * Builds the rows of a run's CSV time series and writes them as a stream. TakeSeriesRow copies the
 * global simulation state (Sim, Counts, the active or last run's rmin, and ComputeDiagnostics)
 * into a SeriesRow. SeriesLine turns that row into one line, in the order SeriesHeader names.
 * SeriesWriter gathers lines in pending_ and hands them to its OutputFile when 64 KiB have piled
 * up, or when a second has passed since the last hand-over; that is checked only when a row
 * arrives. Commit hands over the rest, then commits the file.
 */
#include "formats/series.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/runtime.h"

namespace starsim::formats {

namespace {

// The two triggers for handing pending_ to the file; either one is enough.
constexpr std::size_t kFlushBytes = std::size_t{64} * 1024;
constexpr std::chrono::seconds kFlushInterval{1};

void AppendInteger(std::string& line, long long value) {
  // 24 characters hold any long long: at most 19 digits and a sign.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  line.append(buffer.data(), result.ptr);
}

}  // namespace

SeriesRow TakeSeriesRow(long long run, long long pass) {
  SeriesRow row;
  row.run = run;
  row.pass = pass;
  row.StarCount = Sim.StarCount;
  row.StarCountStart = Sim.StarCountStart;
  row.counts = Counts;
  const RunContext* active = ActiveRun();
  row.rmin = active != nullptr ? active->rmin : LastRun.rmin;
  row.diagnostics = ComputeDiagnostics();
  return row;
}

std::string SeriesHeader() {
  return "run,pass,StarCount,live,StarCountStart,merges,replacements,removals,escapes,rmin,mass,px,py,Lz,kinetic,"
         "potential,energy\n";
}

std::string SeriesLine(const SeriesRow& row) {
  std::string line;
  line.reserve(320);
  const auto integer = [&line](long long value) {
    AppendInteger(line, value);
    line += ',';
  };
  const auto number = [&line](double value) {
    line += platform::NumberToExactText(value);
    line += ',';
  };
  integer(row.run);
  integer(row.pass);
  number(row.StarCount);
  integer(row.diagnostics.live);
  number(row.StarCountStart);
  integer(row.counts.merges);
  integer(row.counts.replacements);
  integer(row.counts.removals);
  integer(row.counts.escapes);
  number(row.rmin);
  const Diagnostics& d = row.diagnostics;
  for (const double value : {d.mass, d.px, d.py, d.Lz, d.kinetic, d.potential, d.energy}) number(value);
  // Every column appended a comma after itself, so the last character is always a comma, and it
  // becomes the line's end.
  line.back() = '\n';
  return line;
}

SeriesWriter::SeriesWriter(std::string path)
    : file_(std::move(path)), pending_(SeriesHeader()), lastFlush_(std::chrono::steady_clock::now()) {
  // The header goes out at once, so a reader of a pipe sees the columns before the first row.
  Flush();
}

void SeriesWriter::Append(const SeriesRow& row) {
  pending_ += SeriesLine(row);
  if (pending_.size() >= kFlushBytes || std::chrono::steady_clock::now() - lastFlush_ >= kFlushInterval) Flush();
}

void SeriesWriter::Flush() {
  // The clock restarts even when nothing is pending, so the interval counts from the last check.
  lastFlush_ = std::chrono::steady_clock::now();
  if (pending_.empty()) return;
  file_.Write(pending_);
  pending_.clear();
}

void SeriesWriter::Commit() {
  Flush();
  file_.Commit();
}

}  // namespace starsim::formats
