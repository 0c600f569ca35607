#include "tools/batch_outputs.h"

#include <string_view>

#include "formats/output_file.h"
#include "platform/toolkit_memory.h"
#include "windows/display_window.h"

namespace starsim::batch {

bool NamesEachRun(const std::string& name) { return name.find(kRunPlaceholder) != std::string::npos; }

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
  for (int run = 1; run <= runs; ++run) formats::CheckOutputPath(NameForRun(name, run));
}

void PassOutputs::BeginRun(int run) {
  const bool first = run == 1;
  if (settings_.series && (first || NamesEachRun(*settings_.series))) {
    series_.emplace(NameForRun(*settings_.series, run));
  }
  if (settings_.gif && (first || NamesEachRun(*settings_.gif))) {
    gif_.emplace(NameForRun(*settings_.gif, run), settings_.width, settings_.height, settings_.fps);
  }
}

void PassOutputs::AfterPass(int run, long long pass, long long lastPass) {
  const long long every = settings_.every > 1 ? settings_.every : 1;  // the command line allows 1 and up
  if (pass % every != 0 && pass != lastPass) return;
  if (series_) series_->Append(formats::TakeSeriesRow(run, pass));
  if (gif_) gif_->AddFrame(platform::memory::Pixels(Form2.window));
}

void PassOutputs::EndRun(bool lastRun) {
  if (series_ && (lastRun || NamesEachRun(*settings_.series))) {
    series_->Commit();
    series_.reset();
  }
  if (gif_ && (lastRun || NamesEachRun(*settings_.gif))) {
    gif_->Commit();
    gif_.reset();
  }
}

}  // namespace starsim::batch
