/*
 * Expands "{run}" in output names, checks those names before any run, and writes the series,
 * animation and events outputs around each run's passes. PassOutputs expects BeginRun, then
 * AfterPass for each pass, then EndRun, for each run in turn. A name with "{run}" opens and
 * finishes its file within each run, while a name without it opens on run 1 and is committed only
 * by the EndRun told it is the last. Event lines collect in pendingEvents_ and reach the file in
 * batches.
 */
#include "tools/batch_outputs.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "formats/output_file.h"
#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "windows/display_window.h"

namespace starsim::batch {

bool NamesEachRun(const std::string& name) { return name.find(kRunPlaceholder) != std::string::npos; }

// Each copy of the placeholder is swapped for the number, and the search goes on past it, so an
// inserted number is never searched again: "out-{run}.csv" with run 3 takes "out-" and "3", then
// ".csv", giving "out-3.csv".
std::string NameForRun(const std::string& name, int run) {
  const std::string_view placeholder = kRunPlaceholder;
  const std::string number = std::to_string(run);
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = name.find(placeholder); at != std::string::npos; at = name.find(placeholder, from)) {
    result.append(name, from, at - from);
    result += number;
    from = at + placeholder.size();
  }
  result.append(name, from);
  return result;
}

void CheckOutputName(const std::string& name, int runs) {
  if (!NamesEachRun(name)) {
    formats::CheckOutputPath(name);
    return;
  }
  // With runs 3 this checks the names for runs 1, 2 and 3; with runs 0 or less it checks none.
  for (int run = 1; run <= runs; ++run) formats::CheckOutputPath(NameForRun(name, run));
}

std::string EventsHeader() { return "run,pass,kind,id,other,x,y,mass\n"; }

std::string EventLine(long long run, const ids::StarEvent& event) {
  std::string line = std::to_string(run);
  line += ',';
  line += std::to_string(event.pass);
  line += ',';
  line += ids::KindName(event.kind);
  for (const std::int64_t id : {event.id, event.other}) {
    line += ',';
    line += std::to_string(id);
  }
  // Ids are written as integers; the coordinates and mass go through NumberToExactText.
  for (const double value : {event.x, event.y, event.mass}) {
    line += ',';
    line += platform::NumberToExactText(value);
  }
  line += '\n';
  return line;
}

// Event keeping stays on for this object's lifetime, and the destructor turns it off.
PassOutputs::PassOutputs(Settings settings) : settings_(std::move(settings)) {
  if (settings_.events) ids::KeepEvents(true);
}

PassOutputs::~PassOutputs() {
  if (settings_.events) ids::KeepEvents(false);
}

void PassOutputs::BeginRun(int run) {
  const bool first = run == 1;
  if (settings_.series && (first || NamesEachRun(*settings_.series))) {
    series_.emplace(NameForRun(*settings_.series, run));
  }
  if (settings_.gif && (first || NamesEachRun(*settings_.gif))) {
    gif_.emplace(NameForRun(*settings_.gif, run), settings_.width, settings_.height, settings_.fps);
  }
  if (settings_.events && (first || NamesEachRun(*settings_.events))) {
    events_.emplace(NameForRun(*settings_.events, run));
    events_->Write(EventsHeader());
  }
  // Only this run's events: a run started anew keeps none of the last one's.
  if (settings_.events) (void)ids::TakeEvents();
}

void PassOutputs::AfterPass(int run, long long pass, long long lastPass) {
  if (events_) {
    // The pass is stamped before the events are taken.
    ids::StampPass(pass);
    for (const ids::StarEvent& event : ids::TakeEvents()) pendingEvents_ += EventLine(run, event);
    // Handed to the file in pieces of 64 KiB or once a second, as the
    // series is: a reader of a pipe sees them come, and a long run holds
    // little.
    const auto now = std::chrono::steady_clock::now();
    if (!pendingEvents_.empty() &&
        (pendingEvents_.size() >= std::size_t{64} * 1024 || now - eventsWritten_ >= std::chrono::seconds(1))) {
      events_->Write(pendingEvents_);
      pendingEvents_.clear();
      eventsWritten_ = now;
    }
  }
  // Values of 1 or less mean every pass. With every 10 and lastPass 25, passes 10, 20 and 25 get a
  // row and a frame.
  const long long every = settings_.every > 1 ? settings_.every : 1;  // the command line allows 1 and up
  if (pass % every != 0 && pass != lastPass) return;
  if (series_) series_->Append(formats::TakeSeriesRow(run, pass));
  if (gif_) gif_->AddFrame(platform::memory::Pixels(Form2.window));
}

void PassOutputs::EndRun(bool lastRun) {
  // For a shared name, a run that is not the last leaves the file open for the next run.
  if (series_ && (lastRun || NamesEachRun(*settings_.series))) {
    series_->Commit();
    series_.reset();
  }
  if (gif_ && (lastRun || NamesEachRun(*settings_.gif))) {
    gif_->Commit();
    gif_.reset();
  }
  if (events_ && (lastRun || NamesEachRun(*settings_.events))) {
    // Lines left below the batch threshold are written before the commit, so none are lost.
    if (!pendingEvents_.empty()) events_->Write(pendingEvents_);
    pendingEvents_.clear();
    events_->Commit();
    events_.reset();
  }
}

}  // namespace starsim::batch
