// The browser page's program: the three windows on the browser toolkit,
// and what the page adds around them (the pace, pause and step of the
// display's keys and menu, saved runs, the link to a setup, the scripting
// interface). The page's side is page.js; nothing here changes what a pass
// computes.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/help_text.h"
#include "app/view_stars.h"
#include "engine/state.h"
#include "formats/dump.h"
#include "formats/error.h"
#include "formats/png.h"
#include "formats/setup.h"
#include "formats/snapshot.h"
#include "graphs.h"
#include "platform/pace.h"
#include "platform/runtime.h"
#include "platform/web/toolkit_web.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/saved_run.h"
#include "windows/setup_run.h"
#include "windows/table_window.h"

namespace {

// page.js: a message box that does not hold up the run, and the pace for
// the overlay and the menu.
EM_JS(void, page_message, (const char* title, const char* text),
      { Module.page.message(UTF8ToString(title), UTF8ToString(text)); });
// page.js: Space, Right, Pause or Step with no run going on change
// nothing; the overlay and the toolbar say so for a while.
EM_JS(void, page_no_run, (const char* text), { Module.page.noRun(UTF8ToString(text)); });
EM_JS(void, page_pace_changed, (const char* overlay, const char* rate, int paused, int paced, int running),
      { Module.page.paceChanged(UTF8ToString(overlay), UTF8ToString(rate), paused != 0, paced != 0, running != 0); });

// The page's actions that may start a run, queued with the window events:
// a whole file to open, or the first bytes of a large one; a setup's text
// to start a run from (the editor's stars, a link's, a file's), or
// a lesson's name.
enum Action { kOpenRun = 1, kOpenRunHead = 2, kStartSetup = 3, kStartLesson = 4 };

// page.js: read the whole of the large file whose first bytes may begin a
// saved run, then open it.
EM_JS(void, page_open_whole, (const char* name), { Module.page.openWhole(UTF8ToString(name)); });

// Stops each run after this many passes (0: never), as the runner's
// --passes does: counted from the run's start, or for a saved run gone on
// with from where it was saved.
long long g_passLimit = 0;
std::int32_t g_passBase = 0;

// The result of the last call that hands text to the page, and why the last
// one that could fail did.
std::string g_text;
std::string g_error;

platform::PassSchedule& Schedule() { return platform::pace::Schedule(); }

// The pass the overlay last showed while paused (-1: none), so that a step
// or a run started or opened while paused shows its pass; and the pace it
// last said the machine holds.
long long g_shownPass = -1;
double g_shownHeld = 0;
bool g_shownPaused = false;

// The page's overlay always shows the pace, full speed included.
constexpr auto kNamed = platform::FullSpeedText::kNamed;

void PaceChanged() {
  const platform::PassSchedule& schedule = Schedule();
  const starsim::RunContext* run = starsim::ActiveRun();
  const long long pass = run != nullptr ? run->passCount : -1;
  g_shownPass = schedule.Paused() ? pass : -1;
  g_shownHeld = schedule.Held();
  g_shownPaused = schedule.Paused();
  // Once a run has stopped the corner says so, until the next one.
  std::string text = platform::DescribePace(schedule, pass, kNamed);
  if (const std::string ended = starsim::view_stars::EndedNote(); !ended.empty()) text = ended + " \u00b7 " + text;
  page_pace_changed(text.c_str(), platform::DescribeRate(schedule, kNamed).c_str(), schedule.Paused() ? 1 : 0,
                    schedule.Rate() > 0 ? 1 : 0, run != nullptr ? 1 : 0);
}

void SetPace(double rate) {
  Schedule().SetRate(rate, platform::MonotonicSeconds());
  PaceChanged();
}

// The setup a run started from, for the link to it: the fields as they
// stood when Simulate was pressed and the seed. A run is reproduced by its
// link only when it was the first since the generator was seeded: later
// ones go on with the random history where the run before left it.
struct Setup {
  bool recorded = false;
  std::string fields[5];
  std::uint32_t seed = 0;
  bool firstSinceSeed = false;
};
Setup g_pendingSetup;  // Simulate pressed, its run not yet begun
Setup g_runSetup;      // the run going on, or the last one
long long g_setupRun = 0;
// The star setup a run about to begin starts from, and the one the run
// going on (or the last) started from: none for a run from Simulate or a
// saved run.
std::optional<starsim::formats::Setup> g_pendingStars;
std::optional<starsim::formats::Setup> g_runStars;

platform::Field SetupField(int k) {
  const starsim::ControlWindow& f = starsim::Form1;
  const platform::Field fields[] = {f.Tstars, f.Tiend, f.Tecc, f.Tmcor, f.Tlimit};
  return fields[k];
}

void SimulatePressed() {
  Setup setup;
  setup.recorded = true;
  for (int k = 0; k < 5; ++k) setup.fields[k] = platform::FieldText(SetupField(k));
  setup.seed = platform::RandomSeed();
  setup.firstSinceSeed = starsim::RunNumber() == 0;
  g_pendingSetup = setup;
  g_pendingStars.reset();
  starsim::CommandSimulate_Click();
}

void AfterYield() {
  if (starsim::RunNumber() != g_setupRun) {
    // A run has begun: from Simulate, or (nothing pending) from a file.
    g_setupRun = starsim::RunNumber();
    g_runSetup = g_pendingSetup;
    g_pendingSetup = Setup{};
    g_runStars = std::move(g_pendingStars);
    g_pendingStars.reset();
  }
  const starsim::RunContext* run = starsim::ActiveRun();
  if (run == nullptr) {
    g_passBase = 0;  // a fresh run counts from its start
    return;
  }
  if (g_passLimit > 0 && run->passCount - g_passBase >= g_passLimit && starsim::Sim.StopRequested == 0) {
    starsim::CommandEnd_Click();
  }
  // A step, a pause ended with its run (Stop), the pace the machine holds.
  const platform::PassSchedule& schedule = Schedule();
  if ((schedule.Paused() && run->passCount != g_shownPass) || schedule.Paused() != g_shownPaused ||
      schedule.Held() != g_shownHeld) {
    PaceChanged();
  }
}

// Open run: the file the page put into the program's file system. A file
// that is not a sound snapshot changes nothing and gets the desktop's
// message.
void StartSetup(const starsim::formats::Setup& setup);

// Whether a file the snapshot reader refused was meant as a setup: one
// named .csv, JSON that says it is a setup, or a text whose first line
// begins as the CSV's header does or holds numbers between commas. Its
// refusal then says what is wrong with it as a setup; any other file is
// told what it is as a saved run's reader tells it.
bool MeantAsSetup(const std::string& name, std::string_view bytes) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (name.size() >= 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = lower(c);
    if (suffix == ".csv") return true;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return false;
  if (bytes[first] == '{' || bytes[first] == '[') {
    return bytes.find(std::string("\"") + starsim::formats::kSetupFormat + "\"") != std::string_view::npos;
  }
  const std::string_view line = bytes.substr(first, bytes.find_first_of("\r\n", first) - first);
  if (line.size() >= 2 && lower(line[0]) == 'x' && line.find_first_not_of(" \t", 1) != std::string_view::npos &&
      line[line.find_first_not_of(" \t", 1)] == ',') {
    return true;
  }
  return line.find(',') != std::string_view::npos &&
         line.find_first_not_of("0123456789eE+-., \t") == std::string_view::npos;
}

std::string FileBytes(const std::string& name) {
  std::string bytes;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

// Open run: the file the page put into the program's file system, a saved
// run or a setup (CSV or JSON). A file that is neither changes nothing and
// gets the desktop's message: a saved run's refusal, or a setup's where it
// was meant as one.
void OpenRun(const std::string& name) {
  starsim::formats::Snapshot snapshot;
  try {
    snapshot = starsim::formats::ReadSnapshotFile(name);
  } catch (const std::exception& e) {
    const std::string bytes = FileBytes(name);
    std::remove(name.c_str());
    try {
      const starsim::formats::Setup setup = starsim::formats::ParseSetup(bytes);
      StartSetup(setup);
      return;
    } catch (const std::exception& refused) {
      if (MeantAsSetup(name, bytes)) {
        const std::string file = starsim::formats::FileInMessage(name, starsim::formats::FileUse::Read);
        page_message("Open setup",
                     starsim::formats::ShowableText("cannot load " + file + ": " + refused.what()).c_str());
        return;
      }
    }
    page_message("Open run", starsim::formats::ShowableText(e.what()).c_str());
    return;
  }
  std::remove(name.c_str());
  g_pendingSetup = Setup{};
  g_pendingStars.reset();
  // The saved run goes on paused, ready to resume or step.
  Schedule().Pause();
  PaceChanged();
  starsim::StartRunWith([snapshot, name] {
    try {
      starsim::ApplySnapshot(snapshot);
    } catch (const std::exception& e) {
      const std::string file = starsim::formats::FileInMessage(name, starsim::formats::FileUse::Read);
      page_message("Open run", starsim::formats::ShowableText("cannot load " + file + ": " + e.what()).c_str());
      return;
    }
    // Nothing yields between here and the resumed run's first hand-back,
    // where it is the active run: the base is not reset before then.
    g_passBase = snapshot.context.passCount;
    starsim::ResumeSimulation(snapshot.context);
  });
}

// The first bytes of a large file (kept out of the program's memory, which
// never shrinks): a file they refuse is refused, with the words the whole
// would get, without reading the rest; one they may begin is read whole.
void OpenRunHead(const std::string& name) {
  std::string head;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) head.append(buffer, n);
    std::fclose(file);
  }
  if (starsim::formats::MayBeginSnapshot(head)) {
    std::remove(name.c_str());
    page_open_whole(name.c_str());
    return;
  }
  OpenRun(name);
}

// A run from a setup already read and checked: it starts as Simulate's
// does (a paused schedule resumes with the fresh run), from its stars.
void StartSetup(const starsim::formats::Setup& setup) {
  g_pendingSetup = Setup{};
  g_pendingStars = setup;
  starsim::StartRunWith([setup] {
    try {
      starsim::ApplySetup(setup);
    } catch (const std::exception& e) {
      page_message("Open setup", starsim::formats::ShowableText(e.what()).c_str());
      return;
    }
    starsim::RunSimulationFrom(setup.stars);
  });
}

void StartSetupText(const std::string& text) {
  starsim::formats::Setup setup;
  try {
    setup = starsim::formats::ParseSetup(text);
  } catch (const std::exception& e) {
    page_message("Open setup", starsim::formats::ShowableText(e.what()).c_str());
    return;
  }
  StartSetup(setup);
}

// The lessons as read, kept: reading the 1000-star disc's numbers takes
// the page far longer than starting its run, and the Lessons window has
// read them all for their descriptions already.
const starsim::formats::Setup& Lesson(std::string_view name) {
  static std::map<std::string, starsim::formats::Setup, std::less<>> read;
  if (const auto found = read.find(name); found != read.end()) return found->second;
  return read.emplace(std::string(name), starsim::formats::FindLesson(name)).first->second;
}

void StartLesson(const std::string& name) {
  starsim::formats::Setup setup;
  try {
    setup = Lesson(name);
  } catch (const std::exception& e) {
    page_message("Lessons", starsim::formats::ShowableText(e.what()).c_str());
    return;
  }
  StartSetup(setup);
}

void RunAction(int code, const std::string& text) {
  if (code == kOpenRun) OpenRun(text);
  if (code == kOpenRunHead) OpenRunHead(text);
  if (code == kStartSetup) StartSetupText(text);
  if (code == kStartLesson) StartLesson(text);
}

const char* Keep(std::string text) {
  g_text = std::move(text);
  return g_text.c_str();
}

// At the first yield between two passes of every run: its graphs begin, and
// the overlay shows the pace it goes at (a fresh run is never paused).
void RunBegan() {
  starsim::page_graphs::RunBegan();
  PaceChanged();
}

// Clear wipes the curves with the trails (after the wipe itself).
void ClearPressed() {
  starsim::CommandClear_Click();
  starsim::page_graphs::Cleared();
}

}  // namespace

extern "C" {

// Runs the queued events. May start a run: the page calls it asynchronously.
EMSCRIPTEN_KEEPALIVE void starsim_pump() {
  platform::web::PumpEvents();
  // A run that ended in there (Stop, a pass limit) says so in the corner.
  if (!starsim::RunInProgress()) PaceChanged();
  platform::web::Flush();
}

// The handle of a control the page fills or presses: 0 Tstars, 1 Tiend,
// 2 Tecc, 3 Tmcor, 4 Tlimit, 5 CommandSimulate.
EMSCRIPTEN_KEEPALIVE int starsim_control(int which) {
  const starsim::ControlWindow& f = starsim::Form1;
  const platform::Control controls[] = {f.Tstars, f.Tiend, f.Tecc, f.Tmcor, f.Tlimit, f.CommandSimulate};
  return which >= 0 && which < 6 ? controls[which].id : -1;
}

EMSCRIPTEN_KEEPALIVE int starsim_display_window() { return starsim::Form2.window.id; }

// Pace, pause and step, as the desktop's keys: 1 pause or resume, 2 step,
// 3 faster, 4 slower, 5 as fast as possible, 6 the rate `value`.
EMSCRIPTEN_KEEPALIVE void starsim_pace(int code, double value) {
  platform::PassSchedule& schedule = Schedule();
  switch (code) {
    case 1:
      if (!schedule.TogglePause(platform::MonotonicSeconds(), starsim::ActiveRun() != nullptr)) {
        page_no_run(platform::kNoRunText);
      }
      PaceChanged();
      break;
    case 2:
      if (!schedule.StepKey(starsim::ActiveRun() != nullptr)) page_no_run(platform::kNoRunText);
      PaceChanged();
      break;
    case 3:
      SetPace(platform::FasterRate(schedule.Rate()));
      break;
    case 4:
      SetPace(platform::SlowerRate(schedule.Rate()));
      break;
    case 5:
      SetPace(0);
      break;
    case 6:
      SetPace(value);
      break;
    default:
      break;
  }
}

EMSCRIPTEN_KEEPALIVE double starsim_rate() { return Schedule().Rate(); }

// The pace a page starts with when nothing was chosen before: the desktop's.
EMSCRIPTEN_KEEPALIVE double starsim_default_rate() { return platform::kDefaultRate; }

// The setup of the run going on (or the last one) as Simulate found it:
// field k (0 Tstars, 1 Tiend, 2 Tecc, 3 Tmcor, 4 Tlimit), its seed, and
// whether it was the first run since the seed (so that its link repeats it).
// Without such a run (none yet, or one opened from a file), the fields as
// they stand and the seed the next run would start from.
EMSCRIPTEN_KEEPALIVE const char* starsim_setup_field(int k) {
  if (k < 0 || k >= 5) return Keep("");
  return Keep(g_runSetup.recorded ? g_runSetup.fields[k] : platform::FieldText(SetupField(k)));
}
EMSCRIPTEN_KEEPALIVE double starsim_setup_seed() {
  return g_runSetup.recorded ? g_runSetup.seed : platform::RandomSeed();
}
// 0: no run started from Simulate; 1: the first since the seed; 2: a later one.
EMSCRIPTEN_KEEPALIVE int starsim_setup_kind() {
  if (g_runStars) return 3;
  if (!g_runSetup.recorded) return 0;
  return g_runSetup.firstSinceSeed ? 1 : 2;
}

// Kind 3: the star setup the run going on (or the last) started from, as
// its JSON text.
EMSCRIPTEN_KEEPALIVE const char* starsim_run_stars() {
  return Keep(g_runStars ? starsim::formats::SetupJson(*g_runStars) : std::string());
}

// The built-in lessons in teaching order: name, title and description
// each followed by a unit separator (0x1F), a record separator (0x1E) after
// each lesson. (A JSON writer would make the page's program larger by more
// than the lessons themselves; their texts hold neither separator.)
EMSCRIPTEN_KEEPALIVE const char* starsim_lessons() {
  std::string list;
  for (const starsim::formats::LessonEntry& entry : starsim::formats::Lessons()) {
    const starsim::formats::Setup& lesson = Lesson(entry.name);
    for (const std::string* text : {&lesson.name, &lesson.title, &lesson.description}) list += *text + '\x1f';
    list += '\x1e';
  }
  return Keep(list);
}

// Whether a lesson of that name (`size` bytes) is built in.
EMSCRIPTEN_KEEPALIVE int starsim_is_lesson(const char* name, double size) {
  return starsim::formats::IsLesson(std::string_view(name, static_cast<std::size_t>(size))) ? 1 : 0;
}

// A setup's text (CSV or JSON, `size` bytes), or a lesson's name when
// `lesson` is 1, read and checked: its JSON text; a null pointer when it is
// refused, and starsim_error() says why in one sentence.
EMSCRIPTEN_KEEPALIVE const char* starsim_read_setup(const char* text, double size, int lesson) {
  try {
    const std::string_view bytes(text, static_cast<std::size_t>(size));
    return Keep(starsim::formats::SetupJson(lesson == 1 ? Lesson(bytes) : starsim::formats::ParseSetup(bytes)));
  } catch (const std::exception& e) {
    g_error = starsim::formats::ShowableText(e.what());
    return nullptr;
  }
}

// The stars of the run going on between two passes, else of the last run,
// as a setup's JSON text (the editor starts from them); a null pointer with
// starsim_error() when there is none.
EMSCRIPTEN_KEEPALIVE const char* starsim_capture_setup() {
  try {
    return Keep(starsim::formats::SetupJson(starsim::CaptureSetup()));
  } catch (const std::exception& e) {
    g_error = starsim::formats::ShowableText(e.what());
    return nullptr;
  }
}

// The display's text alternative: the pass and the stars of the run going
// on, or of the last one.
EMSCRIPTEN_KEEPALIVE const char* starsim_display_text() {
  if (starsim::RunNumber() == 0) return Keep("The stars' trails: no run yet");
  const starsim::RunContext* run = starsim::ActiveRun();
  const long long pass = run != nullptr ? run->passCount : starsim::LastRun.passCount;
  const double stars = starsim::Sim.StarCount;
  return Keep("The stars' trails at pass " + platform::GroupedCount(pass) + ": " + platform::NumberToText(stars) +
              (stars == 1 ? " star" : " stars"));
}

// Ctrl+D: the display and table windows come back as they were, with what
// they showed; nothing is wiped, and the run goes on untouched.
EMSCRIPTEN_KEEPALIVE void starsim_show_windows() {
  platform::ShowWindow(starsim::Form2.window);
  platform::ShowWindow(starsim::Form3.window);
  platform::web::Flush();
}

EMSCRIPTEN_KEEPALIVE void starsim_set_pass_limit(double passes) {
  g_passLimit = passes >= 1 && passes <= 2147483647.0 ? static_cast<long long>(passes) : 0;
}

EMSCRIPTEN_KEEPALIVE void starsim_seed(double seed) {
  if (seed >= 0 && seed <= 4294967295.0) platform::SeedRandom(static_cast<std::uint32_t>(seed));
}
EMSCRIPTEN_KEEPALIVE double starsim_seed_used() { return platform::RandomSeed(); }

// The passes of the run going on, or of the last one.
EMSCRIPTEN_KEEPALIVE double starsim_passes() {
  const starsim::RunContext* run = starsim::ActiveRun();
  return run != nullptr ? run->passCount : starsim::LastRun.passCount;
}

EMSCRIPTEN_KEEPALIVE int starsim_running() { return starsim::RunInProgress() ? 1 : 0; }

// The same JSON text starsim-batch --dump writes.
EMSCRIPTEN_KEEPALIVE const char* starsim_dump() { return Keep(starsim::formats::DumpText(starsim::DumpOfRun())); }

// The display's picture as PNG, the same bytes as starsim-batch --png: the
// bytes stay in the returned buffer, starsim_text_size() long.
EMSCRIPTEN_KEEPALIVE const char* starsim_png() {
  const platform::Picture picture = platform::SurfacePicture(starsim::Form2.window);
  return Keep(starsim::formats::EncodePng(picture.width, picture.height, picture.pixels));
}

// The run as a snapshot file's text; on failure a null pointer, and
// starsim_error() says why.
EMSCRIPTEN_KEEPALIVE const char* starsim_snapshot() {
  try {
    return Keep(starsim::formats::SnapshotText(starsim::CaptureSnapshot()));
  } catch (const std::exception& e) {
    g_error = e.what();
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE const char* starsim_error() { return g_error.c_str(); }

EMSCRIPTEN_KEEPALIVE double starsim_text_size() { return static_cast<double>(g_text.size()); }

// What help says about every field (simple HTML), as the desktop's help shows it.
EMSCRIPTEN_KEEPALIVE const char* starsim_fields_help() { return Keep(starsim::help::FieldsHelp()); }

}  // extern "C"

int main() {
  starsim::StartProgram();
  // Simulate notes the setup its run starts from, then does what it does.
  platform::OnClick(starsim::Form1.CommandSimulate, SimulatePressed);
  for (const auto& [control, tip] : starsim::help::ToolTips()) platform::web::SetToolTip(control, tip);
  platform::web::SetActionHandler(RunAction);
  platform::web::SetYieldHook(AfterYield);
  platform::OnClick(starsim::Form1.CommandClear, ClearPressed);
  platform::pace::SetRunBeganHook(RunBegan);
  PaceChanged();
  platform::web::Flush();
  return 0;
}
