// starsim-batch: runs the simulation without windows, through the in-memory
// toolkit, exactly as a user of the desktop program would drive it: type the
// settings into the control window, press Simulate, press Stop after a given
// number of passes. Optionally writes the final state as JSON, the display
// surface as a PNG, a snapshot to go on with later, a time series of
// diagnostics and an animation of the display, to files or ("-") to standard
// output; or goes on with a saved run, or starts from a setup (a file of
// stars, or a built-in lesson), instead of pressing Simulate.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/gravity.h"
#include "engine/state.h"
#include "formats/dump.h"
#include "formats/error.h"
#include "formats/output_file.h"
#include "formats/png.h"
#include "formats/setup.h"
#include "formats/snapshot.h"
#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "starsim/version.h"
#include "tools/batch_outputs.h"
#include "tools/pass_driver.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/setup_run.h"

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
  bool widthGiven = false, heightGiven = false;
  int passes = 1000;
  int runs = 1;
  std::optional<std::string> dump, png;
  std::optional<std::string> series, gif, events;  // written during the passes
  int every = 1;
  double fps = 25;
  bool quiet = false;
  // A saved run: written after the last pass, or gone on with; the seed.
  std::optional<std::string> save, resume;
  std::optional<std::uint32_t> seed;
  // A setup to start from (a file or a lesson's name), and where the last
  // run's stars go as one.
  std::optional<std::string> setup, saveSetup;
  bool listSetups = false;
  // The gravity sweep's vector path, for measurements.
  starsim::SweepPath sweep = starsim::SweepPath::Auto;

  // The output options given, with their files.
  std::vector<std::pair<const char*, std::string>> GivenOutputs() const {
    std::vector<std::pair<const char*, std::string>> given;
    if (dump) given.emplace_back("--dump", *dump);
    if (png) given.emplace_back("--png", *png);
    if (series) given.emplace_back("--series", *series);
    if (gif) given.emplace_back("--gif", *gif);
    if (events) given.emplace_back("--events", *events);
    if (save) given.emplace_back("--save", *save);
    if (saveSetup) given.emplace_back("--save-setup", *saveSetup);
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
            return platform::SeedFromText(text) ? std::string() : "give a whole number from 0 to 4294967295";
          },
          "", ""));
  for (const char* name : {"--stars", "--end", "--ecc", "--mcor", "--limit", "--width", "--height"}) {
    resume->excludes(app.get_option(name));
  }
}

// --setup, --save-setup and --list-setups. A setup brings its stars, fields,
// display size and seed; the field, size and seed options given beside it
// take the place of its own, while --stars and --resume would contradict it.
void AddSetupOptions(CLI::App& app, Options& options) {
  CLI::Option* setup = app.add_option(
      "--setup", options.setup,
      "Start the first run from this setup instead of pressing Simulate: a CSV file (the header x,y,vx,vy,mass, "
      "then one star per line, slot 0 first), a JSON setup file, or the name of a built-in lesson "
      "(--list-setups). --end, --ecc, --mcor, --limit, --width, --height and --seed given beside it take the "
      "place of its own; further --runs press Simulate as usual (not given with --stars or --resume)");
  setup->type_name("FILE|NAME");
  setup->excludes(app.get_option("--stars"));
  setup->excludes(app.get_option("--resume"));
  app.add_option("--save-setup", options.saveSetup,
                 "Write the last run's stars after its last pass as a setup to this file ('-': standard output): "
                 "CSV (the stars alone) when the name ends in .csv, JSON (with the fields, display size and seed) "
                 "otherwise")
      ->type_name("FILE");
  app.add_flag("--list-setups", options.listSetups, "List the built-in lessons (name and title) and exit");
}

// The options that only go with others, kept to check them after parsing.
struct Dependents {
  std::string sweep = "auto";
  CLI::Option* series = nullptr;
  CLI::Option* gif = nullptr;
  CLI::Option* every = nullptr;
  CLI::Option* fps = nullptr;
  std::string fpsText;
};

void AddOptions(CLI::App& app, Options& options, Dependents& dependents) {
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
  using starsim::drive::kLeastDisplaySide;
  using starsim::drive::kMostDisplaySide;
  count("--width", options.width, kLeastDisplaySide, kMostDisplaySide, "Display width in pixels, 1 to 16384");
  count("--height", options.height, kLeastDisplaySide, kMostDisplaySide, "Display height in pixels, 1 to 16384");
  count("--passes", options.passes, 1, kMost, "Passes per run, at least 1");
  count("--runs", options.runs, 1, kMost, "Runs, one after another as repeated presses of Simulate");
  app.add_option("--dump", options.dump, "Write the final state as JSON to this file ('-': standard output)")
      ->type_name("FILE");
  app.add_option("--png", options.png, "Write the display's picture as PNG to this file ('-': standard output)")
      ->type_name("FILE");
  // Outputs of chosen passes, and how the runs report.
  dependents.series = app.add_option("--series", options.series,
                                     "Write a CSV row of counts, mass, momentum, angular momentum and energy "
                                     "after every --every-th pass and the last ('-': standard output)")
                          ->type_name("FILE");
  dependents.gif = app.add_option("--gif", options.gif,
                                  "Write an animated GIF of the display, a frame after every --every-th pass "
                                  "and the last ('-': standard output)")
                       ->type_name("FILE");
  app.add_option("--events", options.events,
                 "Write a CSV row for every merger, replacement, removal and escape of a star, with the ids that "
                 "follow the stars from slot to slot ('-': standard output)")
      ->type_name("FILE");
  dependents.every = count("--every", options.every, 1, kMost, "Passes between two series rows or GIF frames");
  dependents.fps =
      app.add_option("--fps", dependents.fpsText, "GIF frames per second, 0.01 to 50 (default 25)")->type_name("F");
  app.add_flag("--quiet", options.quiet, "Print nothing but errors (no summary lines, no progress)");
  app.add_option("--sweep", dependents.sweep,
                 "The gravity sweep's vector path, for measuring them: auto (the widest the processor has), "
                 "scalar, sse2, avx2, avx512 or neon. Every path gives the same bits.")
      ->type_name("PATH");
  AddSavedRunOptions(app, options);
  AddSetupOptions(app, options);
  app.footer(
      "In the name of an output, {run} stands for the run's number: with --runs, one file per run. "
      "Otherwise --dump and --png hold the last run, --series, --gif and --events all runs.");
}

// What is wrong with a command line that parsed, or nothing. Sets the frame
// rate from its text.
std::optional<std::string> CheckOptions(Options& options, const Dependents& dependents) {
  if (dependents.every->count() > 0 && dependents.series->count() == 0 && dependents.gif->count() == 0) {
    return "--every needs --series or --gif";
  }
  if (dependents.fps->count() > 0) {
    if (dependents.gif->count() == 0) return "--fps needs --gif";
    // Read as C++ reads numbers, whatever the locale; the whole text.
    const std::string& text = dependents.fpsText;
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last ||
        !(value >= starsim::formats::GifWriter::kLowestFps && value <= starsim::formats::GifWriter::kHighestFps)) {
      return "--fps " + text + ": give a number of frames per second from 0.01 to 50";
    }
    options.fps = value;
  }
  if (options.setup && ((options.widthGiven && options.width < starsim::formats::kDisplayLeast) ||
                        (options.heightGiven && options.height < starsim::formats::kDisplayLeast))) {
    const std::string least = std::to_string(starsim::formats::kDisplayLeast);
    return "--setup needs a display of at least " + least + " x " + least +
           " pixels, the smallest the desktop program's display takes";
  }
  if (options.save && !options.resume && !options.setup &&
      (options.width < starsim::formats::kDisplayLeast || options.height < starsim::formats::kDisplayLeast)) {
    const std::string least = std::to_string(starsim::formats::kDisplayLeast);
    return "--save needs a display of at least " + least + " x " + least +
           " pixels, the smallest the desktop program's display takes";
  }
  if (std::optional<std::string> wrong = starsim::drive::CheckDisplaySize(options.width, options.height)) return wrong;
  // Two outputs in one stream would run into each other.
  std::vector<std::string> toStandardOutput;
  for (const auto& [option, path] : options.GivenOutputs()) {
    if (starsim::formats::WritesToStandardOutput(path)) toStandardOutput.push_back(option);
  }
  if (toStandardOutput.size() > 1) {
    return toStandardOutput[0] + " and " + toStandardOutput[1] +
           " both name standard output; only one output can go there";
  }
  return std::nullopt;
}

// Parses the command line into `options`. Returns an exit status when the
// program should end at once (help or version shown, or a bad command line).
std::optional<int> Parse(int argc, char** argv, Options& options) {
  CLI::App app{"Runs the star simulation without windows and reports the result.", kProgram};
  Dependents dependents;
  AddOptions(app, options, dependents);
  const auto usage = [&app](const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n\n" << app.help();
    return kExitUsage;
  };
  // Help and version go to standard output through the one writer.
  const auto show = [](const std::string& text) {
    try {
      starsim::formats::WriteOutputFile("-", text);
      return 0;
    } catch (const starsim::formats::Error& e) {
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
  options.widthGiven = app.get_option("--width")->count() > 0;
  options.heightGiven = app.get_option("--height")->count() > 0;
  if (options.listSetups) {
    std::string list;
    std::size_t widest = 0;
    for (const starsim::formats::LessonEntry& lesson : starsim::formats::Lessons()) {
      widest = std::max(widest, lesson.name.size());
    }
    for (const starsim::formats::LessonEntry& lesson : starsim::formats::Lessons()) {
      list += std::string(lesson.name) + std::string(widest + 2 - lesson.name.size(), ' ') + std::string(lesson.title) +
              "\n";
    }
    return show(list);
  }

  const std::pair<const char*, starsim::SweepPath> kSweeps[] = {
      {"auto", starsim::SweepPath::Auto}, {"scalar", starsim::SweepPath::Scalar}, {"sse2", starsim::SweepPath::Sse2},
      {"avx2", starsim::SweepPath::Avx2}, {"avx512", starsim::SweepPath::Avx512}, {"neon", starsim::SweepPath::Neon}};
  const auto chosen = std::find_if(std::begin(kSweeps), std::end(kSweeps),
                                   [&dependents](const auto& entry) { return dependents.sweep == entry.first; });
  if (chosen == std::end(kSweeps)) {
    return usage("--sweep " + dependents.sweep + ": give auto, scalar, sse2, avx2, avx512 or neon");
  }
  if (!starsim::SweepPathSupported(chosen->second)) {
    return usage("--sweep " + dependents.sweep + ": this processor or build has no such path");
  }
  options.sweep = chosen->second;

  if (const std::optional<std::string> wrong = CheckOptions(options, dependents)) return usage(*wrong);
  return std::nullopt;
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
  starsim::ApplySnapshot(saved);
  starsim::drive::ResumePasses([&saved] { starsim::ResumeSimulation(saved.context); }, passes, afterPass);
}

// --save: the snapshot of the last run, after its last pass.
bool SaveRun(const std::optional<std::string>& path) {
  if (!path) return true;
  starsim::formats::Snapshot snapshot;
  try {
    snapshot = starsim::CaptureSnapshot();
  } catch (const starsim::formats::Error& e) {
    std::cerr << kProgram << ": cannot write "
              << starsim::formats::FileInMessage(*path, starsim::formats::FileUse::Write) << ": " << e.what() << "\n";
    return false;
  }
  try {
    starsim::formats::WriteSnapshotFile(*path, snapshot);
    return true;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return false;
  }
}

// --save-setup: the last run's stars as a setup, after its last pass.
bool SaveSetup(const std::optional<std::string>& path) {
  if (!path) return true;
  try {
    starsim::formats::Setup setup;
    try {
      setup = starsim::CaptureSetup();
    } catch (const starsim::formats::Error& e) {
      throw starsim::formats::Error(
          "cannot write " + starsim::formats::FileInMessage(*path, starsim::formats::FileUse::Write) + ": " + e.what());
    }
    starsim::formats::WriteSetupFile(*path, setup);
    return true;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return false;
  }
}

// --setup: a file, or a lesson's name (no folder in it, and no such file).
// The options given beside it take the place of its own settings, as they
// would be typed into the fields. Throws formats::Error.
starsim::formats::Setup LoadSetup(const Options& options) {
  const std::string& given = *options.setup;
  struct stat status {};
  starsim::formats::Setup setup;
  if (given != "-" && given.find('/') == std::string::npos && ::stat(given.c_str(), &status) != 0 && errno == ENOENT) {
    if (!starsim::formats::IsLesson(given)) {
      throw starsim::formats::Error("there is no setup file or lesson named '" + starsim::formats::ShowableText(given) +
                                    "' (starsim-batch --list-setups lists the lessons)");
    }
    setup = starsim::formats::FindLesson(given);
  } else {
    setup = starsim::formats::ReadSetupFile(given);
  }
  for (const auto& [text, into] : {std::pair{&options.end, &setup.end}, std::pair{&options.ecc, &setup.ecc},
                                   std::pair{&options.mcor, &setup.mcor}, std::pair{&options.limit, &setup.limit}}) {
    if (*text) *into = platform::TextToNumber(**text);
  }
  if (options.widthGiven) setup.width = options.width;
  if (options.heightGiven) setup.height = options.height;
  if (options.seed) setup.seed = *options.seed;
  return setup;
}

// Where the summary lines go: standard error when an output takes standard
// output.
std::string SummaryDestination(const Options& options) {
  for (const auto& [option, path] : options.GivenOutputs()) {
    if (starsim::formats::WritesToStandardOutput(path)) return "/dev/stderr";
  }
  return "-";
}

// Every output (each run's file, for a name with {run}) and the summary's
// stream are checked before the first pass, so a mistyped folder does not
// waste a long run. Says what is wrong and returns false.
bool OutputsWritable(const Options& options, const std::string& summaryTo) {
  try {
    for (const auto& [option, path] : options.GivenOutputs()) starsim::batch::CheckOutputName(path, options.runs);
    if (!options.quiet) starsim::formats::CheckOutputPath(summaryTo);
    return true;
  } catch (const starsim::formats::Error& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return false;
  }
}

// One run (the saved one when `saved` is given) with the outputs of its
// passes, and the time its passes took. A failure of one of those stops the
// run after that pass; its message comes back (the unfinished files are
// removed by their writers).
std::string MakeRun(const Options& options, int run, const starsim::formats::Snapshot* saved,
                    const starsim::formats::Setup* setup, starsim::batch::PassOutputs& passOutputs,
                    ProgressBar& progress, Clock::duration& runTime) {
  const Clock::time_point start = Clock::now();
  runTime = {};
  std::string failure;
  try {
    passOutputs.BeginRun(run);
  } catch (const std::exception& e) {
    return e.what();
  }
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
  if (saved != nullptr) {
    GoOnWithSavedRun(*saved, options.passes, afterPass);
  } else if (setup != nullptr) {
    starsim::drive::SetupPasses(*setup, options.passes, afterPass);
  } else {
    starsim::drive::RunPasses(options.passes, afterPass);
  }
  runTime = Clock::now() - start;
  progress.Clear();
  if (failure.empty()) {
    try {
      passOutputs.EndRun(run == options.runs);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  return failure;
}

// The outputs of the state a run left: each run's with {run} in the name,
// otherwise the last run's. False when one could not be written.
bool WriteStateOutputs(const Options& options, int run) {
  const auto due = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
    if (!path || !(run == options.runs || starsim::batch::NamesEachRun(*path))) return std::nullopt;
    return starsim::batch::NameForRun(*path, run);
  };
  bool written = WriteOutput(due(options.dump), [] { return starsim::formats::DumpText(starsim::DumpOfRun()); });
  written = WriteOutput(due(options.png),
                        [] {
                          const platform::Picture picture = platform::SurfacePicture(starsim::Form2.window);
                          return starsim::formats::EncodePng(picture.width, picture.height, picture.pixels);
                        }) &&
            written;
  written = SaveSetup(due(options.saveSetup)) && written;
  return SaveRun(due(options.save)) && written;
}

// Whether `text` is a decimal number and nothing else (spaces and tabs
// around it): [+-] digits [. digits] [e [+-] digits], or . digits. A loop
// rather than std::regex, whose matching recurses as deep as the text is
// long.
bool IsPlainNumber(std::string_view text) {
  std::size_t at = 0;
  const auto blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  const auto sign = [&] {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  };
  blanks();
  sign();
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    sign();
    if (digits() == 0) return false;
  }
  blanks();
  return at == text.size();
}

// What the run does with a field's text, when that is not the number the
// text says: "--ecc 5: the run uses 0.9, the largest eccentricity". The run
// reads a text as the control window does (its leading number, 0 for none)
// and then keeps each setting within its range; the runner uses the text as
// given and only says so.
std::optional<std::string> CorrectionNote(const char* option, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const double read = platform::TextToNumber(*text);
  const auto number = [](double v) { return platform::NumberToText(v); };
  std::string uses;
  const std::string_view name = option;
  if (name == "--stars") {
    if (read == 0) uses = "the run uses 10 stars (0 stands for 10)";
    if (read > starsim::MaxStars) uses = "the run uses 1000 stars, the most";
    if (read != 0 && read < 1) uses = "no star takes part but the central one";
  } else if (name == "--end" || name == "--limit") {
    const double rounded = platform::RoundToInt16(read);
    const double used = name == "--end" && rounded < 1 ? 1 : rounded;
    if (used != read) {
      const char* why = used != rounded       ? ", the least"
                        : rounded == 32767.0  ? ", the most"
                        : rounded == -32768.0 ? ", the least"
                                              : " (the nearest whole number)";
      uses = "the run uses " + number(used) + why;
    }
  } else if (name == "--ecc") {
    if (read > 0.9) uses = "the run uses 0.9, the largest eccentricity";
    if (read < -1e300) uses = "the run uses -1e+300, the lowest eccentricity";
  } else if (name == "--mcor") {
    if (read < 1) uses = "the run uses 1, the least mass correction";
  }
  // A text that is not wholly a number is read by its leading number.
  const bool plain = IsPlainNumber(*text);
  if (plain && uses.empty()) return std::nullopt;
  // A long text is named by its beginning.
  constexpr std::size_t kShown = 60;
  const std::string shown = text->size() > kShown ? text->substr(0, kShown) + "..." : *text;
  std::string note = std::string(option) + " " + starsim::formats::ShowableText(shown) + ": ";
  if (!plain) note += "read as " + number(read) + (uses.empty() ? "" : ", ");
  return note + uses;
}

// Everything after a good command line.
int Run(const Options& options) {
  // A run to go on with is read and checked before anything else.
  std::optional<starsim::formats::Snapshot> saved;
  if (options.resume) {
    try {
      saved = starsim::formats::ReadSnapshotFile(*options.resume);
    } catch (const starsim::formats::Error& e) {
      std::cerr << kProgram << ": " << e.what() << "\n";
      return kExitBadSnapshot;
    }
  }
  // So is a setup to start from.
  std::optional<starsim::formats::Setup> setup;
  if (options.setup) {
    try {
      setup = LoadSetup(options);
    } catch (const starsim::formats::Error& e) {
      std::cerr << kProgram << ": " << e.what() << "\n";
      return kExitBadSnapshot;
    }
  }
  const std::string summaryTo = SummaryDestination(options);
  if (!OutputsWritable(options, summaryTo)) return kExitOutputError;

  // A resumed run takes its fields, display and generator from the snapshot,
  // a run from a setup from the setup.
  if (saved) {
    starsim::StartProgram();
    if (options.seed) platform::SeedRandom(*options.seed);
  } else if (setup) {
    starsim::StartProgram();
  } else {
    starsim::drive::SetUpProgram({options.stars, options.end, options.ecc, options.mcor, options.limit, options.width,
                                  options.height, options.seed});
    // Said once, before the first pass: the run itself goes on as it always
    // has, with the same bits and exit status.
    for (const auto& [option, text] :
         {std::pair{"--stars", &options.stars}, std::pair{"--end", &options.end}, std::pair{"--ecc", &options.ecc},
          std::pair{"--mcor", &options.mcor}, std::pair{"--limit", &options.limit}}) {
      const std::optional<std::string> note = CorrectionNote(option, *text);
      if (note && !options.quiet) std::cerr << kProgram << ": " << *note << "\n";
    }
  }
  starsim::SetSweepPath(options.sweep);

  // The animation has the display's size: the snapshot's for a resumed run,
  // the setup's for a run from one.
  const int width = saved ? saved->picture.width : setup ? setup->width : options.width;
  const int height = saved ? saved->picture.height : setup ? setup->height : options.height;
  starsim::batch::PassOutputs passOutputs(
      {options.series, options.gif, options.events, options.every, options.fps, width, height});
  ProgressBar progress(!options.quiet, options.runs, options.passes);
  for (int run = 1; run <= options.runs; ++run) {
    const starsim::formats::Snapshot* resumed = run == 1 && saved ? &*saved : nullptr;
    const starsim::formats::Setup* started = run == 1 && setup ? &*setup : nullptr;
    Clock::duration runTime{};
    const std::string failure = MakeRun(options, run, resumed, started, passOutputs, progress, runTime);
    if (!failure.empty()) {
      std::cerr << kProgram << ": " << failure << "\n";
      return kExitOutputError;
    }
    bool written = WriteStateOutputs(options, run);
    if (!options.quiet) {
      const long long passesMade = starsim::LastRun.passCount - (resumed ? resumed->context.passCount : 0);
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
