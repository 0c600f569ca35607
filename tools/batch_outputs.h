// The headless runner's outputs over a sequence of runs: "{run}" in a name,
// the checks before the first pass, and the outputs written during the
// passes (the time series and the animation).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "formats/gif.h"
#include "formats/output_file.h"
#include "formats/series.h"
#include "windows/star_ids.h"

namespace starsim::batch {

// "{run}" in an output's name stands for the number of the run (1, 2, ...),
// so that the output gets one file per run; every "{run}" in the name is
// replaced. A name without it gets one file.
inline constexpr const char* kRunPlaceholder = "{run}";
bool NamesEachRun(const std::string& name);
std::string NameForRun(const std::string& name, int run);

// Checks every file `name` stands for over runs 1 to `runs` (one file when
// the name has no "{run}") with formats::CheckOutputPath. Throws
// formats::Error for the first that cannot be written.
void CheckOutputName(const std::string& name, int runs);

// The events of a run's stars (windows/star_ids.h) as CSV: the header and a
// line per event, the columns of the Python module's events():
// run, pass, kind, id, other, x, y, mass.
std::string EventsHeader();
std::string EventLine(long long run, const ids::StarEvent& event);

// The outputs of chosen passes: a series row and an animation frame after
// every `every`-th pass of a run and after its last pass; the events of
// every pass. A name with "{run}"
// gets a file per run, opened when the run starts and finished when it ends;
// a name without it gets one file for all runs, finished after the last run.
// Whatever is not finished when this is destroyed (after a failure) is
// removed, so no output is left half-written.
class PassOutputs {
 public:
  struct Settings {
    std::optional<std::string> series;
    std::optional<std::string> gif;
    std::optional<std::string> events;
    long long every = 1;
    double fps = 25;
    int width = 0;  // the display's size, for the animation
    int height = 0;
  };

  explicit PassOutputs(Settings settings);
  ~PassOutputs();
  PassOutputs(const PassOutputs&) = delete;
  PassOutputs& operator=(const PassOutputs&) = delete;

  // Opens the files run `run` starts. Throws.
  void BeginRun(int run);
  // After pass `pass` of run `run`, whose last pass is `lastPass`: the row
  // and the frame, when it is one of the chosen passes. Throws.
  void AfterPass(int run, long long pass, long long lastPass);
  // Finishes the files of the run that ended, and after the last run all
  // the others. Throws.
  void EndRun(bool lastRun);

 private:
  Settings settings_;
  std::optional<formats::SeriesWriter> series_;
  std::optional<formats::GifWriter> gif_;
  // The events file, written as a stream (as the series is), in pieces.
  std::optional<formats::OutputFile> events_;
  std::string pendingEvents_;
  std::chrono::steady_clock::time_point eventsWritten_{};
};

}  // namespace starsim::batch
