// The desktop program: Qt's application object around the three windows,
// and the command line.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/desktop.h"
#include "platform/pace.h"
#include "platform/runtime.h"
#include "starsim/version.h"
#include "windows/control_window.h"

namespace {

constexpr int kExitUsage = 2;

struct Options {
  std::optional<double> pace;  // none: the remembered pace, or the default
  std::optional<std::uint32_t> seed;
  std::string file;
  std::string setup;
};

// Parses what Qt left of the command line. Returns an exit status when the
// program should end at once (help or version shown, or a bad command line).
std::optional<int> Parse(int argc, char** argv, Options& options) {
  CLI::App app{
      "Simulates a flat star system: a heavy central star and up to 1000 stars under their mutual "
      "gravity, plotted as coloured trails. Qt's own options (-platform, -style, ...) work as usual.",
      "starsim"};
  app.set_version_flag("--version", std::string("starsim ") + starsim::kVersion);
  std::string pace;
  app.add_option("--pace", pace,
                 "Passes per second, 0.1 to 10000000; 0: as fast as possible. Without it: the pace last chosen "
                 "with the keys, at first " +
                     platform::NumberToText(platform::kDefaultRate) +
                     ". In the display window: Space pauses, Right steps, + and - change the pace, 0 goes as fast "
                     "as possible.")
      ->type_name("N");
  std::string seed;
  app.add_option("--seed", seed,
                 "Seed of the random generator, 0 to 4294967295 (default 5489): the same seed gives the same "
                 "orbits, another seed other ones.")
      ->type_name("N");
  CLI::Option* file = app.add_option(
      "FILE", options.file, "A saved run (Save run... in the display window) to go on with, paused, at start.");
  app.add_option("--setup", options.setup,
                 "Starts a run from a setup at start: a setup file (CSV with the header x,y,vx,vy,mass, or JSON as "
                 "Save setup... writes it) or the name of a built-in lesson (Open lesson... in the display window "
                 "lists them).")
      ->type_name("FILE_OR_NAME")
      ->excludes(file);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "starsim: " << e.what() << "\nRun 'starsim --help' for the options.\n";
    return kExitUsage;
  }
  if (!pace.empty()) {
    const std::optional<double> rate = starsim::desktop::PaceFromText(pace);
    if (!rate) {
      std::cerr << "starsim: --pace " << pace << ": give a number of passes per second from 0.1 to 10000000, "
                << "or 0 for as fast as possible\n";
      return kExitUsage;
    }
    options.pace = *rate;
  }
  if (!seed.empty()) {
    options.seed = platform::SeedFromText(seed);
    if (!options.seed) {
      std::cerr << "starsim: --seed " << seed << ": give a whole number from 0 to 4294967295\n";
      return kExitUsage;
    }
  }
  return std::nullopt;
}

// --help and --version need no display: without a platform of the user's
// choosing, they get one that needs no window system.
void ChoosePlatformForInfo(int argc, char** argv) {
  bool info = false;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-platform") == 0) return;
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0 ||
        std::strcmp(argv[k], "--version") == 0) {
      info = true;
    }
  }
  if (info && std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "minimal", 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  ChoosePlatformForInfo(argc, argv);
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  Options options;
  if (const std::optional<int> status = Parse(argc, argv, options)) return *status;

  // The display window is hidden and shown again to wipe it; only End or
  // closing the control window ends the program (through Terminate).
  app.setQuitOnLastWindowClosed(false);
  if (options.seed) platform::SeedRandom(*options.seed);
  starsim::StartProgram();
  starsim::desktop::Install();
  starsim::desktop::SetPace(starsim::desktop::StartingPace(options.pace));
  // The name as the file system has it: it need not be UTF-8.
  if (!options.file.empty()) starsim::desktop::OpenRunAtStart(options.file);
  if (!options.setup.empty()) starsim::desktop::OpenSetupAtStart(options.setup);
  return app.exec();
}
