// The toolkit in a web page: every window is an element of the page with a
// title bar, every control an input, label or button at its twips / 15
// pixels, the display a canvas over a pixel buffer. The controls' texts,
// colours and visibility live here; the page's elements follow them when
// the page gets control back (Flush), so a pass that rewrites the table
// thirty times costs no page work. The page's side is toolkit_web.js.
//
// The yield between two passes hands control back to the browser through
// Asyncify: the WebAssembly stack of the run is put aside, the browser
// draws and takes input, and the run goes on from the same point. Nothing
// of a pass changes; it only decides when the next one starts. A run hands
// back once every few milliseconds at least; a paced or paused one also
// sleeps until its next pass is due or an event arrives.
#include "platform/web/toolkit_web.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/pace.h"
#include "platform/view.h"

extern "C" {
// toolkit_web.js
void web_create_window(int id, const char* caption, int width, int height, int display);
void web_create_control(int id, int window, int kind, int left, int top, int width, int height, const char* text,
                        int tabIndex);
void web_update_control(int id, const char* text, int backColor, int textColor, int visible);
void web_update_window(int id, int visible, int left, int top);
void web_resize_display(int id, int width, int height);
void web_put_pixels(int id, const std::uint32_t* pixels, int width, int height, int left, int top, int right,
                    int bottom);
void web_put_view(int id, const std::uint32_t* pixels, int width, int height);
void web_set_tooltip(int id, const char* text);
void web_focus(int id);
void web_terminate();
void web_set_event_flag(int* flag);
int web_take_event(int* argument);
char* web_event_text(int* size);
// Asynchronous: returns after `ms` milliseconds (0: at once, after the
// browser's pending work; negative: only when an event arrives), or earlier
// when an event arrives and `interruptible` is set.
void web_sleep(double ms, int interruptible);
}

namespace platform {

namespace {

enum class Kind { kField = 0, kLabel = 1, kButton = 2 };

// What changed since the page last saw a control or window.
enum Dirty : unsigned { kClean = 0, kText = 1, kColours = 2, kShown = 4 };

struct WindowRecord {
  std::string caption;
  float clientWidth = 0, clientHeight = 0;  // twips
  float left = 0, top = 0;                  // twips
  bool visible = false;
  bool display = false;
  bool dirty = false;
  Handler onClose = nullptr;
  // The display: pixels as the canvas takes them (bytes R, G, B, A), the
  // part not yet on the canvas.
  int pixelWidth = 0, pixelHeight = 0;
  std::vector<std::uint32_t> rgba;
  int dirtyLeft = 0, dirtyTop = 0, dirtyRight = -1, dirtyBottom = -1;
  // The view (platform/view.h): shown from an image of its own while it is
  // not the picture itself; every point plotted goes into it too (and into
  // the whole view's image kept while zoomed, for Home).
  view::View view;
  view::ViewImages viewImages;
  bool viewDirty = false;
  bool viewWindowKnown = false;
  double viewRatio = 1;
};

struct ControlRecord {
  int window = -1;
  Kind kind = Kind::kLabel;
  std::string text;
  bool visible = true;
  Color backColor = kDefaultColor;
  Color textColor = kDefaultColor;
  Handler onClick = nullptr;
  Handler onChange = nullptr;
  unsigned dirty = kClean;
};

std::vector<WindowRecord> g_windows;
std::vector<ControlRecord> g_controls;
std::vector<int> g_dirtyControls;
// Set by the page while events wait: a pass's yield looks here instead of
// asking the page.
int g_eventsWaiting = 0;
bool g_terminated = false;
web::ActionHandler g_actionHandler = nullptr;
web::YieldHook g_yieldHook = nullptr;

constexpr int kMinimumDisplaySize = 40;
constexpr int kMaximumDisplaySize = 4096;
// The frame around a window's client area, one pixel on each side.
constexpr int kFrameBorder = 1;

// How long a run keeps the browser waiting at most: input is taken and the
// page drawn at least this often.
constexpr double kSliceSeconds = 0.008;

WindowRecord* FindWindow(Window window) {
  if (window.id < 0 || static_cast<std::size_t>(window.id) >= g_windows.size()) return nullptr;
  return &g_windows[static_cast<std::size_t>(window.id)];
}

ControlRecord* FindControl(Control control) {
  if (control.id < 0 || static_cast<std::size_t>(control.id) >= g_controls.size()) return nullptr;
  return &g_controls[static_cast<std::size_t>(control.id)];
}

void MarkDirty(int id, unsigned what) {
  ControlRecord& c = g_controls[static_cast<std::size_t>(id)];
  if (c.dirty == kClean) g_dirtyControls.push_back(id);
  c.dirty |= what;
}

// Twips to whole pixels, rounded; range-checked in floating point so that no
// value reaches an integer conversion out of range.
int ToPixels(float twips) {
  const double pixels = static_cast<double>(twips) / static_cast<double>(kTwipsPerPixel);
  if (!std::isfinite(pixels)) return 0;
  constexpr double kLimit = 1.0e6;
  return static_cast<int>(std::lround(std::clamp(pixels, -kLimit, kLimit)));
}

// 0x00RRGGBB as the canvas's bytes R, G, B, A in one little-endian word.
std::uint32_t ToRgba(Color color) {
  return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

Color FromRgba(std::uint32_t rgba) { return ((rgba & 0xFFu) << 16) | (rgba & 0xFF00u) | ((rgba >> 16) & 0xFFu); }

int ColourArgument(Color color) { return color == kDefaultColor ? -1 : static_cast<int>(color & 0x00FFFFFFu); }

Window AddWindow(std::string_view caption, float width, float height, bool display) {
  if (g_windows.empty()) web_set_event_flag(&g_eventsWaiting);
  WindowRecord record;
  record.caption = std::string(caption);
  record.clientWidth = width;
  record.clientHeight = height;
  record.display = display;
  const int pixelWidth = std::max(1, ToPixels(width));
  const int pixelHeight = std::max(1, ToPixels(height));
  if (display) {
    record.pixelWidth = pixelWidth;
    record.pixelHeight = pixelHeight;
    record.rgba.assign(static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight),
                       ToRgba(kDisplayBackground));
  }
  g_windows.push_back(std::move(record));
  const int id = static_cast<int>(g_windows.size()) - 1;
  web_create_window(id, g_windows.back().caption.c_str(), pixelWidth, pixelHeight, display ? 1 : 0);
  if (display) {
    WindowRecord& w = g_windows.back();
    w.dirtyLeft = 0;
    w.dirtyTop = 0;
    w.dirtyRight = w.pixelWidth - 1;
    w.dirtyBottom = w.pixelHeight - 1;
  }
  return Window{id};
}

int AddControl(Window window, Kind kind, Rect rect, std::string_view text, int tabIndex) {
  ControlRecord record;
  record.window = window.id;
  record.kind = kind;
  record.text = std::string(text);
  g_controls.push_back(std::move(record));
  const int id = static_cast<int>(g_controls.size()) - 1;
  web_create_control(id, window.id, static_cast<int>(kind), ToPixels(rect.left), ToPixels(rect.top),
                     std::max(0, ToPixels(rect.width)), std::max(0, ToPixels(rect.height)),
                     g_controls.back().text.c_str(), tabIndex);
  return id;
}

// Where the view stands outside the picture (zoomed out to an edge).
constexpr Color kViewOutside = 0xC8C8C8;

// The view is the picture itself at scale 1, centred, on the run's whole
// canvas, one device pixel per pixel; otherwise it is shown from an image
// of its own (drawn from the picture unless kept), which the page shows
// over the canvas.
void RestartView(WindowRecord& w) {
  // The page's canvas is the run's picture, whatever the window's size.
  w.view.SetArea(w.pixelWidth, w.pixelHeight);
  // Until the page tells where the canvas stands, it stands at its own size.
  if (!w.viewWindowKnown) w.view.SetWindow(w.pixelWidth, w.pixelHeight);
  const bool plain = w.view.AtPicture() && w.view.AreaWidth() == w.pixelWidth && w.view.AreaHeight() == w.pixelHeight &&
                     w.view.Factor() * w.viewRatio == 1.0;
  w.viewImages.Show(w.view, w.viewRatio, plain, w.rgba.data(), w.pixelWidth, w.pixelHeight, ToRgba(kViewOutside));
  w.viewDirty = true;
}

void FlushDisplay(int id, WindowRecord& w) {
  if (w.viewDirty) {
    w.viewDirty = false;
    if (w.viewImages.Shown()) {
      view::ViewImage& image = w.viewImages.Image();
      web_put_view(id, image.Data(), image.Width(), image.Height());
    } else {
      web_put_view(id, nullptr, 0, 0);
    }
  }
  if (w.dirtyRight < w.dirtyLeft) return;
  web_put_pixels(id, w.rgba.data(), w.pixelWidth, w.pixelHeight, w.dirtyLeft, w.dirtyTop, w.dirtyRight, w.dirtyBottom);
  w.dirtyRight = -1;
  w.dirtyBottom = -1;
}

// The display's pixels and the windows, without the controls.
void FlushPixelsAndWindows() {
  for (std::size_t k = 0; k < g_windows.size(); ++k) {
    WindowRecord& w = g_windows[k];
    const int id = static_cast<int>(k);
    if (w.display) FlushDisplay(id, w);
    if (w.dirty) {
      web_update_window(id, w.visible ? 1 : 0, ToPixels(w.left), ToPixels(w.top));
      w.dirty = false;
    }
  }
}

void MarkAllPixels(WindowRecord& w) {
  w.dirtyLeft = 0;
  w.dirtyTop = 0;
  w.dirtyRight = w.pixelWidth - 1;
  w.dirtyBottom = w.pixelHeight - 1;
  // The whole picture changed (wiped, put back, resized): so does the view,
  // and nothing it kept holds.
  w.viewImages.Forget();
  RestartView(w);
}

std::string TakeEventText() {
  int size = 0;
  char* text = web_event_text(&size);
  if (text == nullptr) return std::string();
  std::string result(text, static_cast<std::size_t>(std::max(size, 0)));
  std::free(text);
  return result;
}

// A field's text as the user left it: the change handler runs as for any
// change of the text.
void TextTyped(int id, const std::string& text) {
  ControlRecord* c = FindControl(Control{id});
  if (c == nullptr || c->kind != Kind::kField || c->text == text) return;
  c->text = text;
  if (c->onChange != nullptr) c->onChange();
}

enum EventKind { kNoEvent = 0, kClick = 1, kTyped = 2, kClose = 3, kAction = 4 };

}  // namespace

Window CreateFormWindow(std::string_view caption, float clientWidth, float clientHeight) {
  return AddWindow(caption, clientWidth, clientHeight, false);
}
Window CreateDisplayWindow(std::string_view caption, float clientWidth, float clientHeight) {
  return AddWindow(caption, clientWidth, clientHeight, true);
}

Field CreateField(Window window, Rect rect, std::string_view text, int tabIndex) {
  Field field;
  field.id = AddControl(window, Kind::kField, rect, text, tabIndex);
  return field;
}
Label CreateLabel(Window window, Rect rect, std::string_view caption) {
  Label label;
  label.id = AddControl(window, Kind::kLabel, rect, caption, -1);
  return label;
}
Button CreateButton(Window window, Rect rect, std::string_view caption, int tabIndex) {
  Button button;
  button.id = AddControl(window, Kind::kButton, rect, caption, tabIndex);
  return button;
}

std::string FieldText(Field field) {
  const ControlRecord* c = FindControl(field);
  return c != nullptr ? c->text : std::string();
}
void SetFieldText(Field field, std::string_view text) {
  ControlRecord* c = FindControl(field);
  if (c == nullptr || c->text == text) return;  // like a real text field: no change, no event
  c->text = std::string(text);
  MarkDirty(field.id, kText);
  if (c->onChange != nullptr) c->onChange();
}
Color FieldBackColor(Field field) {
  const ControlRecord* c = FindControl(field);
  return c != nullptr ? c->backColor : kDefaultColor;
}
void SetFieldBackColor(Field field, Color color) {
  ControlRecord* c = FindControl(field);
  if (c == nullptr || c->backColor == color) return;
  c->backColor = color;
  MarkDirty(field.id, kColours);
}
void SetFieldTextColor(Field field, Color color) {
  ControlRecord* c = FindControl(field);
  if (c == nullptr || c->textColor == color) return;
  c->textColor = color;
  MarkDirty(field.id, kColours);
}
Color FieldTextColor(Field field) {
  const ControlRecord* c = FindControl(field);
  return c != nullptr ? c->textColor : kDefaultColor;
}

std::string ButtonCaption(Button button) {
  const ControlRecord* c = FindControl(button);
  return c != nullptr ? c->text : std::string();
}
void SetButtonCaption(Button button, std::string_view caption) {
  ControlRecord* c = FindControl(button);
  if (c == nullptr || c->text == caption) return;
  c->text = std::string(caption);
  MarkDirty(button.id, kText);
}

void ShowWindow(Window window) {
  WindowRecord* w = FindWindow(window);
  if (w == nullptr || g_terminated) return;
  w->visible = true;
  w->dirty = true;
}
void HideWindow(Window window) {
  // Hidden and shown again within one stretch of the program (a wipe of the
  // display), the window never leaves the page.
  if (WindowRecord* w = FindWindow(window)) {
    w->visible = false;
    w->dirty = true;
  }
}
bool IsWindowVisible(Window window) {
  const WindowRecord* w = FindWindow(window);
  return w != nullptr && w->visible;
}
void ShowControl(Control control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->visible) return;
  c->visible = true;
  MarkDirty(control.id, kShown);
}
void HideControl(Control control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || !c->visible) return;
  c->visible = false;
  MarkDirty(control.id, kShown);
}
bool IsControlVisible(Control control) {
  const ControlRecord* c = FindControl(control);
  return c != nullptr && c->visible;
}
void SetFocus(Control control) {
  if (FindControl(control) != nullptr) web_focus(control.id);
}

void SetWindowLeft(Window window, float left) {
  if (WindowRecord* w = FindWindow(window)) {
    w->left = left;
    w->dirty = true;
  }
}
void SetWindowTop(Window window, float top) {
  if (WindowRecord* w = FindWindow(window)) {
    w->top = top;
    w->dirty = true;
  }
}
float WindowLeft(Window window) {
  const WindowRecord* w = FindWindow(window);
  return w != nullptr ? w->left : 0.0f;
}
float WindowTop(Window window) {
  const WindowRecord* w = FindWindow(window);
  return w != nullptr ? w->top : 0.0f;
}
float WindowOuterWidth(Window window) {
  const WindowRecord* w = FindWindow(window);
  if (w == nullptr) return 0.0f;
  const int client = w->display ? w->pixelWidth : std::max(1, ToPixels(w->clientWidth));
  return static_cast<float>(client + 2 * kFrameBorder) * kTwipsPerPixel;
}

float DrawWidth(Window display) {
  const WindowRecord* w = FindWindow(display);
  return w != nullptr ? static_cast<float>(w->pixelWidth) : 0.0f;
}
float DrawHeight(Window display) {
  const WindowRecord* w = FindWindow(display);
  return w != nullptr ? static_cast<float>(w->pixelHeight) : 0.0f;
}

bool SetDrawSize(Window display, int width, int height) {
  WindowRecord* w = FindWindow(display);
  if (w == nullptr || !w->display || width < kMinimumDisplaySize || height < kMinimumDisplaySize ||
      width > kMaximumDisplaySize || height > kMaximumDisplaySize) {
    return false;
  }
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                  ToRgba(kDisplayBackground));
  for (int y = 0; y < std::min(height, w->pixelHeight); ++y) {
    for (int x = 0; x < std::min(width, w->pixelWidth); ++x) {
      rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          w->rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(w->pixelWidth) + static_cast<std::size_t>(x)];
    }
  }
  w->rgba = std::move(rgba);
  w->pixelWidth = width;
  w->pixelHeight = height;
  web_resize_display(display.id, width, height);
  MarkAllPixels(*w);
  return true;
}

void PlotPoint(Window display, float x, float y, Color color) {
  WindowRecord& w = g_windows[static_cast<std::size_t>(display.id)];
  // Range-checked in floating point, so no conversion of a huge or
  // non-finite value to an integer can happen.
  if (!(x >= 0.0f && y >= 0.0f && x < static_cast<float>(w.pixelWidth) && y < static_cast<float>(w.pixelHeight))) {
    return;
  }
  const int ix = static_cast<int>(x);
  const int iy = static_cast<int>(y);
  const std::uint32_t rgba = ToRgba(color);
  w.rgba[static_cast<std::size_t>(iy) * static_cast<std::size_t>(w.pixelWidth) + static_cast<std::size_t>(ix)] = rgba;
  if (w.viewImages.Holds()) {
    w.viewImages.Plot(x, y, rgba);
    if (w.viewImages.Shown()) w.viewDirty = true;
  }
  if (w.dirtyRight < w.dirtyLeft) {
    w.dirtyLeft = w.dirtyRight = ix;
    w.dirtyTop = w.dirtyBottom = iy;
  } else {
    w.dirtyLeft = std::min(w.dirtyLeft, ix);
    w.dirtyRight = std::max(w.dirtyRight, ix);
    w.dirtyTop = std::min(w.dirtyTop, iy);
    w.dirtyBottom = std::max(w.dirtyBottom, iy);
  }
}

void ClearSurface(Window display) {
  WindowRecord* w = FindWindow(display);
  if (w == nullptr || !w->display) return;
  std::fill(w->rgba.begin(), w->rgba.end(), ToRgba(kDisplayBackground));
  MarkAllPixels(*w);
}

Picture SurfacePicture(Window display) {
  const WindowRecord* w = FindWindow(display);
  if (w == nullptr || !w->display) return Picture{};
  Picture picture{w->pixelWidth, w->pixelHeight, {}};
  picture.pixels.resize(w->rgba.size());
  std::transform(w->rgba.begin(), w->rgba.end(), picture.pixels.begin(), FromRgba);
  return picture;
}

bool SetSurfacePicture(Window display, const Picture& picture) {
  WindowRecord* w = FindWindow(display);
  if (w == nullptr || !w->display || picture.width != w->pixelWidth || picture.height != w->pixelHeight ||
      picture.pixels.size() != w->rgba.size()) {
    return false;
  }
  std::transform(picture.pixels.begin(), picture.pixels.end(), w->rgba.begin(), ToRgba);
  MarkAllPixels(*w);
  return true;
}

void OnClick(Button button, Handler handler) {
  if (ControlRecord* c = FindControl(button)) c->onClick = handler;
}
void OnChange(Field field, Handler handler) {
  if (ControlRecord* c = FindControl(field)) c->onChange = handler;
}
void OnClose(Window window, Handler handler) {
  if (WindowRecord* w = FindWindow(window)) w->onClose = handler;
}
// The page knows its frames from the start: there is nothing to wait for.
void OnFrameKnown(Handler) {}

namespace {

// Reading the clock costs more than a pass of a few stars: between two
// passes it is read only every `stride_` yields, the stride kept so that a
// reading falls every tenth of a millisecond or so, and afresh after every
// sleep. A run that sleeps (a pace it holds) reads it at every yield.
class StridedClock {
 public:
  // Seconds on the monotonic clock, at most a stride of yields old.
  double Now() {
    if (++since_ < stride_) return last_;
    since_ = 0;
    const double now = MonotonicSeconds();
    const double between = now - last_;
    last_ = now;
    if (between < 0.00005 && stride_ < (1LL << 20)) {
      stride_ *= 2;
    } else if (between > 0.0004 && stride_ > 1) {
      stride_ /= 2;
    }
    return now;
  }
  void Read() {
    last_ = MonotonicSeconds();
    since_ = 0;
  }
  double Last() const { return last_; }

 private:
  long long since_ = 0;
  long long stride_ = 1;
  double last_ = 0;
};
StridedClock g_clock;

double g_lastHandBack = 0;      // seconds, the monotonic clock
double g_lastControlFlush = 0;  // ms, the browser's clock

// An unpaced run's fields change far faster than anyone reads them: the
// page's fields follow them at most this often while the run goes on (and
// at once when it waits, pauses or ends).
constexpr double kControlFlushMs = 50.0;

// Hands control to the browser until `ms` have passed (0: at once once it
// has drawn and taken input; negative: until an event arrives), then runs
// the events that came meanwhile.
void Sleep(double ms, bool interruptible) {
  const double now = emscripten_get_now();
  if (ms != 0 || now - g_lastControlFlush >= kControlFlushMs) {
    web::Flush();
  } else {
    FlushPixelsAndWindows();
  }
  web_sleep(ms, interruptible ? 1 : 0);
  g_clock.Read();
  g_lastHandBack = g_clock.Last();
  web::PumpEvents();
}

// Holds the next pass back until the schedule lets it start, sleeping
// meanwhile: the page draws and every control works as during a run, and a
// paused run uses no processor time at all. Returns at once, without
// releasing a pass, when the run is to end. A pass the machine is late for
// (every one, at a pace it cannot make) costs no reading of the clock.
void WaitForPass(double now) {
  PassSchedule& schedule = pace::Schedule();
  for (;;) {
    if (pace::WakeRequested()) return;
    const double wait = schedule.Wait(now);
    if (wait <= 0) break;
    // Whole milliseconds, at least one: the schedule makes up for late
    // wake-ups with the passes that follow.
    Sleep(std::isfinite(wait) ? std::max(1.0, std::ceil(std::min(wait, 1.0) * 1000.0)) : -1.0, true);
    now = g_clock.Last();
  }
  schedule.Release(now);
}

int g_yieldDepth = 0;

}  // namespace

// Events reach the program here, as in the desktop program's yield; only
// the outermost yield may wait or hand control to the browser: a handler
// that yields itself (a wipe of the display) runs to its end first. (No
// exception passes a yield: the handlers catch their own.)
//
// A paced run hands control back at least as often as an unpaced one. Its
// waits alone would not do: where the machine cannot make the pace asked,
// every pass is already late, no wait ever comes, and the page would take
// no input until the run ended.
void Yield() {
  ++g_yieldDepth;
  if (g_eventsWaiting != 0) web::PumpEvents();
  if (g_yieldHook != nullptr) g_yieldHook();
  if (g_yieldDepth == 1) {
    const bool gated = pace::Gated();
    if (gated || pace::BetweenPasses()) {
      const double now = g_clock.Now();
      if (gated) WaitForPass(now);
      if (g_clock.Last() - g_lastHandBack >= kSliceSeconds) Sleep(0, false);
    }
  }
  --g_yieldDepth;
}

void Terminate() {
  g_terminated = true;
  for (WindowRecord& w : g_windows) {
    w.visible = false;
    w.dirty = true;
  }
  web::Flush();
  web_terminate();
}
bool TerminateRequested() { return g_terminated; }

namespace web {

void PumpEvents() {
  for (;;) {
    int argument = 0;
    const int kind = web_take_event(&argument);
    if (kind == kNoEvent) break;
    switch (kind) {
      case kClick: {
        const ControlRecord* c = FindControl(Control{argument});
        if (c != nullptr && c->kind == Kind::kButton && c->onClick != nullptr && c->visible) c->onClick();
        break;
      }
      case kTyped:
        TextTyped(argument, TakeEventText());
        break;
      case kClose: {
        WindowRecord* w = FindWindow(Window{argument});
        if (w == nullptr) break;
        if (w->onClose != nullptr) {
          w->onClose();
        } else {
          HideWindow(Window{argument});
        }
        break;
      }
      case kAction: {
        const std::string text = TakeEventText();
        if (g_actionHandler != nullptr) g_actionHandler(argument, text);
        break;
      }
      default:
        break;
    }
  }
}

void Flush() {
  for (const int id : g_dirtyControls) {
    ControlRecord& c = g_controls[static_cast<std::size_t>(id)];
    web_update_control(id, (c.dirty & kText) != 0 ? c.text.c_str() : nullptr, ColourArgument(c.backColor),
                       ColourArgument(c.textColor), c.visible ? 1 : 0);
    c.dirty = kClean;
  }
  g_dirtyControls.clear();
  g_lastControlFlush = emscripten_get_now();
  FlushPixelsAndWindows();
}

void SetActionHandler(ActionHandler handler) { g_actionHandler = handler; }
void SetYieldHook(YieldHook hook) { g_yieldHook = hook; }

namespace {
WindowRecord* DisplayRecord(Window display) {
  WindowRecord* w = FindWindow(display);
  return w != nullptr && w->display ? w : nullptr;
}
}  // namespace

const view::View* DisplayView(Window display) {
  const WindowRecord* w = DisplayRecord(display);
  return w != nullptr ? &w->view : nullptr;
}

void ChangeView(Window display, const std::function<void(view::View&)>& change) {
  WindowRecord* w = DisplayRecord(display);
  if (w == nullptr) return;
  change(w->view);
  RestartView(*w);
}

void SetViewWindow(Window display, double width, double height, double ratio) {
  WindowRecord* w = DisplayRecord(display);
  if (w == nullptr) return;
  const double r = ratio > 0.0 && ratio <= 8.0 ? ratio : 1.0;
  if (w->view.WindowWidth() == width && w->view.WindowHeight() == height && w->viewRatio == r) return;
  w->viewRatio = r;
  w->viewWindowKnown = true;
  w->view.SetWindow(width, height);
  RestartView(*w);
}

void CentreView(Window display, view::Point picture) {
  WindowRecord* w = DisplayRecord(display);
  if (w == nullptr) return;
  if (!w->viewImages.Shown()) {
    ChangeView(display, [&](view::View& v) { v.CentreOn(picture); });
    return;
  }
  w->viewImages.Follow(w->view, picture, w->rgba.data(), w->pixelWidth, w->pixelHeight, ToRgba(kViewOutside));
  w->viewDirty = true;
}

bool ViewShown(Window display) {
  const WindowRecord* w = DisplayRecord(display);
  return w != nullptr && w->viewImages.Shown();
}

void SetToolTip(Control control, const std::string& text) {
  if (FindControl(control) != nullptr) web_set_tooltip(control.id, text.c_str());
}

}  // namespace web

}  // namespace platform
