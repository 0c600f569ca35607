// The display's view in the page: what web/view.js asks of the program when
// the user zooms (wheel, pinch, keys, toolbar), pans (a drag), resets,
// chooses a star (a click on it, the next or previous one, a cell of the
// table window), places its box or follows it. The view itself is the toolkit's (platform/web), its
// arithmetic platform/view.h, the stars app/view_stars.h, as on the desktop.
#include <emscripten/emscripten.h>

#include <limits>
#include <string>

#include "app/view_stars.h"
#include "engine/state.h"
#include "platform/view.h"
#include "platform/web/toolkit_web.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace {

std::string g_viewText;
// The pass from which the view's sharp trails run, and of which run.
long long g_trailsFrom = 0;
long long g_trailsRun = 0;
// The star chosen, tracked until it merges or leaves the run, and where
// its box's star was last seen in the window (none: out of view).
starsim::view_stars::Follower g_chosen;
std::optional<platform::view::Point> g_boxStar;
starsim::view_stars::Follower g_follower;

platform::Window Display() { return starsim::Form2.window; }

// The pass the picture stands at: of the run going on, else of the last.
long long PassNow() {
  const starsim::RunContext* run = starsim::ActiveRun();
  return run != nullptr ? run->passCount : starsim::LastRun.passCount;
}

// A change the user made: the view is drawn anew, its trails start here.
void Changed(const std::function<void(platform::view::View&)>& change) {
  platform::web::ChangeView(Display(), change);
  g_trailsFrom = PassNow();
  g_trailsRun = starsim::RunNumber();
  platform::web::Flush();
}

// The star chosen, once it is still the same star (none once it merged,
// left the run, or the run is another).
int ChosenSlot() {
  if (g_chosen.Slot() >= 0) g_chosen.Next();
  return g_chosen.Slot();
}

// Follows the star chosen (zooming to 4x from the whole picture): true if
// it is followed.
bool FollowChosen() {
  constexpr double kFollowScale = 4;
  if (!g_follower.Start(ChosenSlot())) return false;
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (view != nullptr && view->Scale() == 1.0) {
    if (const std::optional<platform::view::Point> star = g_follower.Next()) {
      const platform::view::Point at = view->ToWindow(*star);
      Changed([&](platform::view::View& v) { v.ZoomAt(at, kFollowScale); });
    }
  }
  return true;
}

// A star chosen: one chosen otherwise than by pointing at it is brought
// into view (the followed star becomes this one, or a zoomed view is
// centred on it). Its description, or "" for no star.
const char* Choose(std::optional<int> slot, bool pointedAt) {
  g_viewText.clear();
  if (!slot || !g_chosen.Start(*slot)) {
    g_chosen.Stop();
    return g_viewText.c_str();
  }
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (!pointedAt && view != nullptr) {
    const std::optional<platform::view::Point> star = g_chosen.Next();
    if (star && !starsim::view_stars::ShownAt(*view, *star)) {
      if (g_follower.Slot() >= 0) {
        FollowChosen();
      } else {
        platform::web::CentreView(Display(), *star);
        platform::web::Flush();
      }
    }
  }
  g_viewText = starsim::view_stars::Describe(*slot);
  return g_viewText.c_str();
}

}  // namespace

extern "C" {

// The canvas's size on the page (CSS pixels) and the device pixels per CSS pixel.
EMSCRIPTEN_KEEPALIVE void starsim_view_window(double width, double height, double ratio) {
  platform::web::SetViewWindow(Display(), width, height, ratio);
  g_trailsFrom = PassNow();
  g_trailsRun = starsim::RunNumber();
  platform::web::Flush();
}

// Zooms by `factor` around (x, y), CSS pixels of the canvas.
EMSCRIPTEN_KEEPALIVE void starsim_view_zoom(double x, double y, double factor) {
  Changed([&](platform::view::View& view) { view.ZoomAt({x, y}, factor); });
}

// A drag by (dx, dy) CSS pixels: the trails drawn since the last zoom stay;
// a star followed is let go.
EMSCRIPTEN_KEEPALIVE void starsim_view_pan(double dx, double dy) {
  g_follower.Stop();
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (view == nullptr) return;
  const double k = view->Factor();
  platform::web::CentreView(Display(), {view->Centre().x - dx / k, view->Centre().y - dy / k});
  platform::web::Flush();
}

EMSCRIPTEN_KEEPALIVE void starsim_view_reset() {
  g_follower.Stop();
  Changed([](platform::view::View& view) { view.Reset(); });
}

// The view's mapping, for what the page draws over the display (the setup
// editor): 0 window (CSS) pixels per picture pixel, 1 and 2 the picture
// point at the window's centre, 3 and 4 the window's size, 5 and 6 the
// picture's size. A window point is (picture - centre) * factor + size / 2.
EMSCRIPTEN_KEEPALIVE double starsim_view_map(int k) {
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (view == nullptr) return k == 0 ? 1.0 : 0.0;
  const double values[] = {view->Factor(),
                           view->Centre().x,
                           view->Centre().y,
                           view->WindowWidth(),
                           view->WindowHeight(),
                           static_cast<double>(view->AreaWidth()),
                           static_cast<double>(view->AreaHeight())};
  return k >= 0 && k < 7 ? values[k] : 0.0;
}

EMSCRIPTEN_KEEPALIVE double starsim_view_scale() {
  const platform::view::View* view = platform::web::DisplayView(Display());
  return view != nullptr ? view->Scale() : 1.0;
}

// 1 while the view is drawn from its own image (not the picture itself).
EMSCRIPTEN_KEEPALIVE int starsim_view_shown() { return platform::web::ViewShown(Display()) ? 1 : 0; }

// The star nearest a click at (x, y) CSS pixels, chosen and described; ""
// for none.
EMSCRIPTEN_KEEPALIVE const char* starsim_view_pick(double x, double y) {
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (view == nullptr) return Choose(std::nullopt, true);
  return Choose(starsim::view_stars::StarNear(view->ToPicture({x, y}), platform::view::kClickReach / view->Factor()),
                true);
}

// Chooses the star of a slot (a cell of the table window): described, or "".
EMSCRIPTEN_KEEPALIVE const char* starsim_view_choose(int slot) { return Choose(slot, false); }

// N and Shift+N: the next star by slot (`step` 1) or the one before (-1).
EMSCRIPTEN_KEEPALIVE const char* starsim_view_next(int step) {
  int from = ChosenSlot();
  if (from < 0) from = g_follower.Slot();
  return Choose(starsim::view_stars::NextStar(from, step), false);
}

EMSCRIPTEN_KEEPALIVE int starsim_table_window() { return starsim::Form3.window.id; }

// The slot whose table cell is control `id`, or -1.
EMSCRIPTEN_KEEPALIVE int starsim_table_slot(int id) {
  for (int k = 0; k < starsim::TableRows; ++k) {
    if (starsim::Form3.Text1[static_cast<std::size_t>(k)].id == id) return k;
  }
  return -1;
}

// The chosen star's box, once a frame while it shows: the star's words,
// "" once it merged or left the run (the box goes). Where its star stands in
// the window is kept for the box's place (below).
EMSCRIPTEN_KEEPALIVE const char* starsim_view_box() {
  g_viewText.clear();
  g_boxStar.reset();
  const std::optional<platform::view::Point> star = g_chosen.Slot() >= 0 ? g_chosen.Next() : std::nullopt;
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (!star || view == nullptr) return g_viewText.c_str();
  g_boxStar = starsim::view_stars::ShownAt(*view, *star);
  g_viewText = starsim::view_stars::Describe(g_chosen.Slot());
  return g_viewText.c_str();
}

// Where a box of `width` x `height` CSS pixels stands beside its star, within
// the canvas: its left and top edges; not a number while the star is out of
// view.
EMSCRIPTEN_KEEPALIVE double starsim_view_box_left(double width, double height) {
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (!g_boxStar || view == nullptr) return std::numeric_limits<double>::quiet_NaN();
  return starsim::view_stars::BoxPlace(*g_boxStar, width, height, view->WindowWidth(), view->WindowHeight()).x;
}
EMSCRIPTEN_KEEPALIVE double starsim_view_box_top(double width, double height) {
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (!g_boxStar || view == nullptr) return std::numeric_limits<double>::quiet_NaN();
  return starsim::view_stars::BoxPlace(*g_boxStar, width, height, view->WindowWidth(), view->WindowHeight()).y;
}

// F, the menu's item and the box's button: follows the star chosen, or
// stops following. 1 while a star is followed afterwards.
EMSCRIPTEN_KEEPALIVE int starsim_view_follow() {
  const starsim::view_stars::FollowCommand command =
      starsim::view_stars::FollowCommandFor(ChosenSlot(), g_follower.Slot());
  if (command.stops) g_follower.Stop();
  if (command.enabled && !command.stops && FollowChosen() && !starsim::RunInProgress()) {
    // Once the run is over nothing moves: the view is only centred on it.
    if (const std::optional<platform::view::Point> at = g_follower.Next()) platform::web::CentreView(Display(), *at);
    g_follower.Stop();
    platform::web::Flush();
  }
  return g_follower.Slot() >= 0 ? 1 : 0;
}

// The menu's follow item: its text ("Follow star 17", "Stop following",
// "Follow star") and whether it can be chosen.
EMSCRIPTEN_KEEPALIVE const char* starsim_view_follow_item() {
  g_viewText = starsim::view_stars::FollowCommandFor(ChosenSlot(), g_follower.Slot()).text;
  return g_viewText.c_str();
}
EMSCRIPTEN_KEEPALIVE int starsim_view_follow_enabled() {
  return starsim::view_stars::FollowCommandFor(ChosenSlot(), g_follower.Slot()).enabled ? 1 : 0;
}

// Keeps the followed star at the centre (the page calls it once a frame
// while following): 0 once it is let go.
EMSCRIPTEN_KEEPALIVE int starsim_view_tick() {
  const std::optional<platform::view::Point> at = g_follower.Next();
  if (!at) return 0;
  platform::web::CentreView(Display(), *at);
  platform::web::Flush();
  // Once the run is over nothing moves: the view stays where it is.
  if (!starsim::RunInProgress()) {
    g_follower.Stop();
    return 0;
  }
  return 1;
}

// What the overlay adds: the scale and where the sharp trails start, the
// star followed.
EMSCRIPTEN_KEEPALIVE const char* starsim_view_note() {
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (view == nullptr) return "";
  if (g_trailsRun != starsim::RunNumber()) {
    // A new run wiped the picture, and with it the view's trails.
    g_trailsRun = starsim::RunNumber();
    g_trailsFrom = 0;
  }
  g_viewText = starsim::view_stars::Note(*view, g_trailsFrom, g_follower.Slot());
  return g_viewText.c_str();
}

}  // extern "C"
