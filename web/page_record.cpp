// The page's recording of the display as an animated GIF (app/recording.h
// does the frames and the encoding): page.js starts it (Record, R), stops it
// and downloads the file. The animation is kept in memory until then, so a
// recording stops by itself once its frames reach a limit, and the page
// offers what it holds.
#include <emscripten.h>

#include <exception>
#include <optional>
#include <string>

#include "app/recording.h"
#include "engine/state.h"
#include "platform/pace.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace {

// page.js: the recording ended by itself (`why`: 1 the run stopped, 2 the
// limit was reached, 3 it failed, with `text` the reason): the file is
// ready to download (not after a failure).
EM_JS(void, page_recording_ended, (int why, const char* text),
      { Module.page.recordingEnded(why, UTF8ToString(text)); });

// A page keeps at most this much of encoded animation: with a frame after
// every pass of a 1000-star run, some minutes of it.
constexpr long long kDefaultLimit = 32LL * 1024 * 1024;

std::optional<starsim::recording::Recorder> g_recorder;
std::string g_bytes;     // the animation encoded so far
std::string g_finished;  // the last finished animation, until downloaded
std::string g_why;       // why the last start or stop failed

platform::Picture RunPicture() { return platform::SurfacePicture(starsim::Form2.window); }

// Ends the recording with the frame of `lastPass` (0: none), keeping the
// file for the page. False, and g_why says why, when there is no file.
bool Finish(long long lastPass) {
  if (!g_recorder) return false;
  try {
    if (!g_recorder->full()) g_recorder->LastPass(lastPass, RunPicture);
    g_recorder->Finish();
    g_bytes += g_recorder->TakeBytes();
  } catch (const std::exception& e) {
    g_why = e.what();
    g_recorder.reset();
    g_bytes.clear();
    return false;
  }
  const bool any = g_recorder->frames() > 0;
  g_recorder.reset();
  g_finished.swap(g_bytes);
  g_bytes.clear();
  if (!any) {
    g_finished.clear();
    g_why =
        "No frame was recorded: frames are taken after the passes of a run that is not paused. There is no file "
        "to download.";
  }
  return any;
}

void AfterPass() {
  if (!g_recorder) return;
  const starsim::RunContext* run = starsim::ActiveRun();
  if (run == nullptr) return;
  try {
    g_recorder->AfterPass(run->passCount, platform::pace::Schedule().Paused(), RunPicture);
    g_bytes += g_recorder->TakeBytes();
  } catch (const std::exception& e) {
    g_why = e.what();
    g_recorder.reset();
    g_bytes.clear();
    page_recording_ended(3, g_why.c_str());
    return;
  }
  if (g_recorder->full()) {
    const std::string limit = platform::GroupedCount(g_recorder->bytes() / (1024 * 1024));
    Finish(0);
    page_recording_ended(2, ("The recording stopped at its limit of about " + limit +
                             " MiB of animation, which a page keeps in memory. Its frames so far are in the file.")
                                .c_str());
  }
}

void RunStopped() {
  if (!g_recorder) return;
  const starsim::RunContext* run = starsim::ActiveRun();
  const long long pass = run != nullptr ? run->passCount : starsim::LastRun.passCount;
  if (Finish(pass)) {
    page_recording_ended(1, "");
  } else {
    page_recording_ended(3, g_why.c_str());
  }
}

}  // namespace

extern "C" {

// Starts recording: a frame every `every` passes at `fps` frames a second,
// keeping at most `limit` bytes (0 or less: the page's own limit). 0, and
// starsim_record_error() says why, when the choice is refused.
EMSCRIPTEN_KEEPALIVE int starsim_record_start(double every, double fps, double limit) {
  static bool hooked = false;
  if (!hooked) {
    starsim::OnPassEnded(AfterPass);
    starsim::OnRunStopped(RunStopped);
    hooked = true;
  }
  if (!(every >= 1 && every <= static_cast<double>(starsim::recording::kMostEvery))) {
    g_why = *starsim::recording::CheckChoice(0, fps);
    return 0;
  }
  if (const auto why = starsim::recording::CheckChoice(static_cast<long long>(every), fps)) {
    g_why = *why;
    return 0;
  }
  const long long bytes =
      limit > 0 && limit < static_cast<double>(kDefaultLimit) ? static_cast<long long>(limit) : kDefaultLimit;
  g_recorder.emplace(starsim::recording::Choice{static_cast<long long>(every), fps}, bytes);
  g_bytes.clear();
  g_finished.clear();
  return 1;
}

// Stops recording: the frame of the pass the run stands at unless it has
// one. 1: the file is ready (starsim_record_file); 0: there is none, and
// starsim_record_error() says why.
EMSCRIPTEN_KEEPALIVE int starsim_record_stop() {
  const starsim::RunContext* run = starsim::ActiveRun();
  return Finish(run != nullptr && starsim::RunInProgress() ? run->passCount : 0) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int starsim_recording() { return g_recorder ? 1 : 0; }

// The finished animation's bytes, starsim_record_file_size() of them; the
// page copies them out, then lets them go (starsim_record_forget).
EMSCRIPTEN_KEEPALIVE const char* starsim_record_file() { return g_finished.data(); }
EMSCRIPTEN_KEEPALIVE double starsim_record_file_size() { return static_cast<double>(g_finished.size()); }
EMSCRIPTEN_KEEPALIVE void starsim_record_forget() { std::string().swap(g_finished); }

EMSCRIPTEN_KEEPALIVE const char* starsim_record_error() { return g_why.c_str(); }

// What the corner shows while recording ("● REC 12 frames"), else "".
EMSCRIPTEN_KEEPALIVE const char* starsim_record_status() {
  static std::string status;
  status = g_recorder ? starsim::recording::StatusText(*g_recorder) : std::string();
  return status.c_str();
}

// The suggested frame interval and rate for the pace: [every, fps].
EMSCRIPTEN_KEEPALIVE double starsim_record_suggested(int which) {
  const starsim::recording::Choice choice = starsim::recording::SuggestedChoice(platform::pace::Schedule().Rate());
  return which == 0 ? static_cast<double>(choice.every) : choice.fps;
}

}  // extern "C"
