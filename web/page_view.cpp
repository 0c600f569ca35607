// The display's view in the page: what web/view.js asks of the program when
// the user zooms (wheel, pinch), pans (a drag), resets, clicks a star or
// follows one. The view itself is the toolkit's (platform/web), its
// arithmetic platform/view.h, the stars app/view_stars.h, as on the desktop.
#include <emscripten/emscripten.h>

#include <string>

#include "app/view_stars.h"
#include "engine/state.h"
#include "platform/view.h"
#include "platform/web/toolkit_web.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace {

std::string g_viewText;
// The pass from which the view's sharp trails run, and of which run.
long long g_trailsFrom = 0;
long long g_trailsRun = 0;
std::optional<int> g_picked;
starsim::view_stars::Follower g_follower;

platform::Window Display() { return starsim::Form2.window; }

long long PassNow() {
  const starsim::RunContext* run = starsim::ActiveRun();
  return run != nullptr ? run->passCount : 0;
}

// A change the user made: the view is drawn anew, its trails start here.
void Changed(const std::function<void(platform::view::View&)>& change) {
  platform::web::ChangeView(Display(), change);
  g_trailsFrom = PassNow();
  g_trailsRun = starsim::RunNumber();
  platform::web::Flush();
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

EMSCRIPTEN_KEEPALIVE double starsim_view_scale() {
  const platform::view::View* view = platform::web::DisplayView(Display());
  return view != nullptr ? view->Scale() : 1.0;
}

// 1 while the view is drawn from its own image (not the picture itself).
EMSCRIPTEN_KEEPALIVE int starsim_view_shown() { return platform::web::ViewShown(Display()) ? 1 : 0; }

// The star nearest a click at (x, y) CSS pixels, described; "" for none.
EMSCRIPTEN_KEEPALIVE const char* starsim_view_pick(double x, double y) {
  const platform::view::View* view = platform::web::DisplayView(Display());
  g_picked.reset();
  g_viewText.clear();
  if (view == nullptr) return g_viewText.c_str();
  g_picked = starsim::view_stars::StarNear(view->ToPicture({x, y}), platform::view::kClickReach / view->Factor());
  if (g_picked) g_viewText = starsim::view_stars::Describe(*g_picked);
  return g_viewText.c_str();
}

// Follows the star last picked (zooming to 4x from the whole picture): 1 if
// it is followed.
EMSCRIPTEN_KEEPALIVE int starsim_view_follow() {
  constexpr double kFollowScale = 4;
  if (!g_picked || !g_follower.Start(*g_picked)) return 0;
  const platform::view::View* view = platform::web::DisplayView(Display());
  if (view != nullptr && view->Scale() == 1.0) {
    if (const std::optional<platform::view::Point> star = g_follower.Next()) {
      const platform::view::Point at = view->ToWindow(*star);
      Changed([&](platform::view::View& v) { v.ZoomAt(at, kFollowScale); });
    }
  }
  return 1;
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
