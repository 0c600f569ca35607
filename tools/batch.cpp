// starsim-batch: runs the simulation without windows, through the in-memory
// toolkit, exactly as a user of the desktop program would drive it: type the
// settings into the control window, press Simulate, press Stop after a given
// number of passes. Optionally writes the final state as JSON, the display
// surface as a PNG, a snapshot to go on with later, a time series of
// diagnostics and an animation of the display, to files or ("-") to standard
// output; or goes on with a saved run instead of pressing Simulate.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/gravity.h"
#include "engine/state.h"
#include "formats/dump.h"
#include "formats/output_file.h"
#include "formats/png.h"
#include "formats/snapshot.h"
#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "starsim/version.h"
#include "tools/batch_outputs.h"
#include "tools/batch_run.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitOutputError = 1;
constexpr int kExitBadSnapshot = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "starsim-batch";

struct Options {
  // The field texts, typed only when given so that the fields keep their own
  // initial texts otherwise.
  std::optional<std::string> stars, end, ecc, mcor, limit;
  int width = 312;
  int height = 279;
  int passes = 1000;
  int runs = 1;
  std::optional<std::string> dump, png;
  std::optional<std::string> series, gif;  // written during the passes
  int every = 1;
  double fps = 25;
  bool quiet = false;
  // A saved run: written after the last pass, or gone on with; the seed.
  std::optional<std::string> save, resume;
  std::optional<std::uint32_t> seed;
  // The gravity sweep's vector path, for measurements.
  starsim::SweepPath sweep = starsim::SweepPath::Auto;

  // The output options given, with their files.
  std::vector<std::pair<const char*, std::string>> GivenOutputs() const {
    std::vector<std::pair<const char*, std::string>> given;
    if (dump) given.emplace_back("--dump", *dump);
    if (png) given.emplace_back("--png", *png);
    if (series) given.emplace_back("--series", *series);
    if (gif) given.emplace_back("--gif", *gif);
    if (save) given.emplace_back("--save", *save);
    return given;
  }
};

// One line on a terminal's stderr, redrawn at most ten times a second.
class ProgressBar {
 public:
  ProgressBar(bool wanted, int runs, long long passes)
      : enabled_(wanted && ::isatty(STDERR_FILENO) == 1), runs_(runs), passes_(passes) {}

  void Update(int run, long long pass) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const bool last = run == runs_ && pass == passes_;
    if (!last && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;
    shown_ = true;
    const double done = (static_cast<double>(run - 1) * static_cast<double>(passes_) + static_cast<double>(pass)) /
                        (static_cast<double>(runs_) * static_cast<double>(passes_));
    constexpr int kWidth = 30;
    const int filled = std::clamp(static_cast<int>(done * kWidth), 0, kWidth);
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] run " + std::to_string(run) +
                       "/" + std::to_string(runs_) + "  pass " + std::to_string(pass) + "/" + std::to_string(passes_) +
                       "\x1b[K";  // erase what a longer line left
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  // Erases the line, so that a summary line can take its place.
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  int runs_;
  long long passes_;
  bool drawn_ = false;
  bool shown_ = false;
  Clock::time_point lastDraw_{};
};

// --save, --resume and --seed. A resumed run takes its fields, display size
// and random generator from the snapshot, so the options that set them are
// refused beside --resume; --seed is allowed but the snapshot's generator
// goes on (it matters for no run of the program then).
void AddSavedRunOptions(CLI::App& app, Options& options) {
  app.add_option("--save", options.save,
                 "Write a snapshot of the last run after its last pass to this file ('-': standard output), "
                 "for --resume or the desktop program's Open run");
  CLI::Option* resume = app.add_option(
      "--resume", options.resume,
      "Go on with the run saved in this snapshot file instead of pressing Simulate: --passes more passes, in the "
      "snapshot's display size, fields and random generator (not given with --stars, --end, --ecc, --mcor, "
      "--limit, --width or --height); further --runs press Simulate as usual");
  app.add_option("--seed", options.seed,
                 "Seed of the random generator, 0 to 4294967295 (default 5489): the same seed gives the same "
                 "orbits, another seed other ones; with --resume the snapshot's generator goes on instead")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            unsigned long long value = 0;
            const char* last = text.data() + text.size();
            const auto result = std::from_chars(text.data(), last, value);
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || result.ec != std::errc() || result.ptr != last || value > 0xFFFFFFFFull) {
              return "give a whole number from 0 to 4294967295";
            }
            return {};
          },
          "", ""));
  for (const char* name : {"--stars", "--end", "--ecc", "--mcor", "--limit", "--width", "--height"}) {
    resume->excludes(app.get_option(name));
  }
}

// Parses the command line into `options`. Returns an exit status when the
// program should end at once (help or version shown, or a bad command line).
std::optional<int> Parse(int argc, char** argv, Options& options) {
  CLI::App app{"Runs the star simulation without windows and reports the result.", kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + starsim::kVersion);
  app.add_option("--stars", options.stars, "Text for '# of stars Start' (default 10)");
  app.add_option("--end", options.end, "Text for '# of stars End' (default 1)");
  app.add_option("--ecc", options.ecc, "Text for 'Eccentricity' (default 0)");
  app.add_option("--mcor", options.mcor, "Text for 'Mass Correction' (default 1)");
  app.add_option("--limit", options.limit, "Text for 'Limit' (default 1)");
  // Whole numbers only: "1.5" or "1e3" is rejected rather than cut.
  const auto count = [&app](const char* name, int& value, int lowest, int highest, const char* help) {
    return app.add_option(name, value, help)
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::TypeValidator<int>(""))
        ->check(CLI::Range(lowest, highest).description(""));
  };
  constexpr int kMost = std::numeric_limits<int>::max();
  count("--width", options.width, 1, 16384, "Display width in pixels, 1 to 16384");
  count("--height", options.height, 1, 16384, "Display height in pixels, 1 to 16384");
  count("--passes", options.passes, 1, kMost, "Passes per run, at least 1");
  count("--runs", options.runs, 1, kMost, "Runs, one after another as repeated presses of Simulate");
  app.add_option("--dump", options.dump, "Write the final state as JSON to this file ('-': standard output)")
      ->type_name("FILE");
  app.add_option("--png", options.png, "Write the display's picture as PNG to this file ('-': standard output)")
      ->type_name("FILE");
  // Outputs of chosen passes, and how the runs report.
  CLI::Option* series = app.add_option("--series", options.series,
                                       "Write a CSV row of counts, mass, momentum, angular momentum and energy "
                                       "after every --every-th pass and the last ('-': standard output)")
                            ->type_name("FILE");
  CLI::Option* gif = app.add_option("--gif", options.gif,
                                    "Write an animated GIF of the display, a frame after every --every-th pass "
                                    "and the last ('-': standard output)")
                         ->type_name("FILE");
  CLI::Option* every = count("--every", options.every, 1, kMost, "Passes between two series rows or GIF frames");
  std::string fpsText;
  CLI::Option* fps = app.add_option("--fps", fpsText, "GIF frames per second, 0.01 to 50 (default 25)")->type_name("F");
  app.add_flag("--quiet", options.quiet, "Print nothing but errors (no summary lines, no progress)");
  std::string sweep = "auto";
  app.add_option("--sweep", sweep,
                 "The gravity sweep's vector path, for measuring them: auto (the widest the processor has), "
                 "scalar, sse2, avx2, avx512 or neon. Every path gives the same bits.")
      ->type_name("PATH");
  AddSavedRunOptions(app, options);
  app.footer(
      "In the name of an output, {run} stands for the run's number: with --runs, one file per run. "
      "Otherwise --dump and --png hold the last run, --series and --gif all runs.");

  const auto usage = [&app](const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n\n" << app.help();
    return kExitUsage;
  };
  // Help and version go to standard output through the one writer.
  const auto show = [](const std::string& text) {
    try {
      starsim::formats::WriteOutputFile("-", text);
      return 0;
    } catch (const starsim::formats::OutputError& e) {
      std::cerr << kProgram << ": " << e.what() << "\n";
      return kExitOutputError;
    }
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return show(app.help());
  } catch (const CLI::CallForVersion&) {
    return show(app.version() + "\n");
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }

  const std::pair<const char*, starsim::SweepPath> kSweeps[] = {
      {"auto", starsim::SweepPath::Auto}, {"scalar", starsim::SweepPath::Scalar}, {"sse2", starsim::SweepPath::Sse2},
      {"avx2", starsim::SweepPath::Avx2}, {"avx512", starsim::SweepPath::Avx512}, {"neon", starsim::SweepPath::Neon}};
  const auto chosen = std::find_if(std::begin(kSweeps), std::end(kSweeps),
                                   [&sweep](const auto& entry) { return sweep == entry.first; });
  if (chosen == std::end(kSweeps)) return usage("--sweep " + sweep + ": give auto, scalar, sse2, avx2, avx512 or neon");
  if (!starsim::SweepPathSupported(chosen->second)) {
    return usage("--sweep " + sweep + ": this processor or build has no such path");
  }
  options.sweep = chosen->second;

  if (every->count() > 0 && series->count() == 0 && gif->count() == 0) {
    return usage("--every needs --series or --gif");
  }
  if (fps->count() > 0) {
    if (gif->count() == 0) return usage("--fps needs --gif");
    // Read as C++ reads numbers, whatever the locale; the whole text.
    double value = 0;
    const char* last = fpsText.data() + fpsText.size();
    const auto [end, error] = std::from_chars(fpsText.data(), last, value);
    if (error != std::errc() || end != last ||
        !(value >= starsim::formats::GifWriter::kLowestFps && value <= starsim::formats::GifWriter::kHighestFps)) {
      return usage("--fps " + fpsText + ": give a number of frames per second from 0.01 to 50");
    }
    options.fps = value;
  }

  if (options.save && !options.resume &&
      (options.width < starsim::formats::kDisplayLeast || options.height < starsim::formats::kDisplayLeast)) {
    const std::string least = std::to_string(starsim::formats::kDisplayLeast);
    return usage("--save needs a display of at least " + least + " x " + least +
                 " pixels, the smallest the desktop program's display takes");
  }

  if (!starsim::batch::DisplaySizeUsable(options.width, options.height)) {
    return usage("a display of " + std::to_string(options.width) + " x " + std::to_string(options.height) +
                 " pixels is too small: (width + height) / 4 must be more than 5, or no star can be placed");
  }

  // Two outputs in one stream would run into each other.
  std::vector<std::string> toStandardOutput;
  for (const auto& [option, path] : options.GivenOutputs()) {
    if (starsim::formats::WritesToStandardOutput(path)) toStandardOutput.push_back(option);
  }
  if (toStandardOutput.size() > 1) {
    return usage(toStandardOutput[0] + " and " + toStandardOutput[1] +
                 " both name standard output; only one output can go there");
  }
  return std::nullopt;
}

void TypeIfGiven(platform::Field field, const std::optional<std::string>& text) {
  if (text) platform::memory::Type(field, *text);
}

// Writes one output; reports a failure and returns false.
template <typename Produce>
bool WriteOutput(const std::optional<std::string>& path, Produce produce) {
  if (!path) return true;
  try {
    starsim::formats::WriteOutputFile(*path, produce());
    return true;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return false;
  }
}

// The summary of one run: its passes (a resumed run's saved ones included),
// the rate of those made now, and the state it left.
std::string SummaryLine(int run, long long passesMade, Clock::duration runTime) {
  const starsim::RunContext& last = starsim::LastRun;
  const double seconds = std::chrono::duration<double>(runTime).count();
  const double rate = seconds > 0 ? static_cast<double>(passesMade) / seconds : 0.0;
  return "run " + std::to_string(run) + "  passes " + platform::NumberToText(static_cast<double>(last.passCount)) +
         "  passes/s " + platform::NumberToText(platform::Floor(rate * 10.0 + 0.5) / 10.0) + "  StarCount " +
         platform::NumberToText(starsim::Sim.StarCount) + "  mergers " +
         platform::NumberToText(static_cast<double>(starsim::Counts.merges)) + "  rmin " +
         platform::NumberToText(platform::Floor(last.rmin * 1000.0) / 1000.0) + " (" +
         platform::NumberToText(std::min(last.imin, last.jmin)) + ", " +
         platform::NumberToText(std::max(last.imin, last.jmin)) + ")\n";
}

// --resume: the saved run put back and gone on with for `passes` passes.
void GoOnWithSavedRun(const starsim::formats::Snapshot& saved, long long passes,
                      const std::function<void(long long pass)>& afterPass) {
  starsim::formats::ApplySnapshot(saved);
  starsim::batch::ResumePasses([&saved] { starsim::ResumeSimulation(saved.context); }, passes, afterPass);
}

// --save: the snapshot of the last run, after its last pass.
bool SaveRun(const std::optional<std::string>& path) {
  if (!path) return true;
  try {
    starsim::formats::WriteSnapshotFile(*path, starsim::formats::CaptureSnapshot());
    return true;
  } catch (const starsim::formats::SnapshotError& e) {
    std::cerr << kProgram << ": cannot write " << (*path == "-" ? "standard output" : "'" + *path + "'") << ": "
              << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
  }
  return false;
}

// Everything after a good command line.
int Run(const Options& options) {
  // A run to go on with is read and checked before anything else.
  std::optional<starsim::formats::Snapshot> saved;
  if (options.resume) {
    try {
      saved = starsim::formats::ReadSnapshotFile(*options.resume);
    } catch (const starsim::formats::SnapshotError& e) {
      std::cerr << kProgram << ": " << e.what() << "\n";
      return kExitBadSnapshot;
    }
  }

  // The summary lines move to standard error when an output takes standard
  // output. Every output (each run's file, for a name with {run}) and the
  // summary's stream are checked before the first pass, so a mistyped
  // folder does not waste a long run.
  bool outputOnStandardOutput = false;
  for (const auto& [option, path] : options.GivenOutputs()) {
    outputOnStandardOutput = outputOnStandardOutput || starsim::formats::WritesToStandardOutput(path);
  }
  const std::string summaryTo = outputOnStandardOutput ? "/dev/stderr" : "-";
  try {
    for (const auto& [option, path] : options.GivenOutputs()) starsim::batch::CheckOutputName(path, options.runs);
    if (!options.quiet) starsim::formats::CheckOutputPath(summaryTo);
  } catch (const starsim::formats::OutputError& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return kExitOutputError;
  }

  starsim::StartProgram();
  starsim::SetSweepPath(options.sweep);
  if (options.seed) platform::SeedRandom(*options.seed);
  if (!saved) {
    platform::memory::SetDisplaySize(starsim::Form2.window, options.width, options.height);
    TypeIfGiven(starsim::Form1.Tstars, options.stars);
    TypeIfGiven(starsim::Form1.Tiend, options.end);
    TypeIfGiven(starsim::Form1.Tecc, options.ecc);
    TypeIfGiven(starsim::Form1.Tmcor, options.mcor);
    TypeIfGiven(starsim::Form1.Tlimit, options.limit);
  }

  // The animation has the display's size: the snapshot's for a resumed run.
  const int displayWidth = saved ? saved->picture.width : options.width;
  const int displayHeight = saved ? saved->picture.height : options.height;
  starsim::batch::PassOutputs passOutputs(
      {options.series, options.gif, options.every, options.fps, displayWidth, displayHeight});
  ProgressBar progress(!options.quiet, options.runs, options.passes);
  for (int run = 1; run <= options.runs; ++run) {
    const bool lastRun = run == options.runs;
    // A failure of an output written during the passes stops the run after
    // that pass and ends the program; its unfinished files are removed.
    std::string failure;
    const Clock::time_point start = Clock::now();
    try {
      passOutputs.BeginRun(run);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const bool resumed = run == 1 && saved;
    if (failure.empty()) {
      const auto afterPass = [&](long long pass) {
        progress.Update(run, pass);
        if (!failure.empty()) return;
        try {
          passOutputs.AfterPass(run, pass, options.passes);
        } catch (const std::exception& e) {
          failure = e.what();
          platform::memory::Click(starsim::Form1.CommandEnd);
        }
      };
      if (resumed) {
        GoOnWithSavedRun(*saved, options.passes, afterPass);
      } else {
        starsim::batch::RunPasses(options.passes, afterPass);
      }
    }
    const Clock::duration runTime = Clock::now() - start;
    progress.Clear();
    if (failure.empty()) {
      try {
        passOutputs.EndRun(lastRun);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    if (!failure.empty()) {
      std::cerr << kProgram << ": " << failure << "\n";
      return kExitOutputError;
    }

    // The state's outputs: each run's with {run} in the name, otherwise the
    // last run's.
    const auto due = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
      if (!path || !(lastRun || starsim::batch::NamesEachRun(*path))) return std::nullopt;
      return starsim::batch::NameForRun(*path, run);
    };
    bool written =
        WriteOutput(due(options.dump), [] { return starsim::formats::DumpText(starsim::formats::BuildDump()); });
    written = WriteOutput(due(options.png),
                          [] {
                            const platform::Window display = starsim::Form2.window;
                            return starsim::formats::EncodePng(platform::memory::DisplayWidth(display),
                                                               platform::memory::DisplayHeight(display),
                                                               platform::memory::Pixels(display));
                          }) &&
              written;
    written = SaveRun(due(options.save)) && written;
    if (!options.quiet) {
      const long long passesMade = starsim::LastRun.passCount - (resumed ? saved->context.passCount : 0);
      const std::string summary = SummaryLine(run, passesMade, runTime);
      written = WriteOutput(summaryTo, [&summary] { return summary; }) && written;
    }
    if (!written) return kExitOutputError;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<int> status = Parse(argc, argv, options)) return *status;
  try {
    return Run(options);
  } catch (const std::exception& e) {
    // Out of memory for a huge display, mostly: say so instead of aborting.
    std::cerr << kProgram << ": " << e.what() << "\n";
    return kExitOutputError;
  }
}
