// The toolkit held in memory: every field keeps its text and colours, the
// display surface is a pixel buffer, and Yield runs whatever a test or the
// headless runner scripted.
#include "platform/toolkit_memory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/pace.h"

namespace platform {

namespace {

// One record per window, kept at the index its handle names. The pixel fields are filled only for
// display windows: pixels holds pixelWidth times pixelHeight colours, row by row. points and
// clears count plots and wipes for tests to read.
struct WindowRecord {
  std::string caption;
  float clientWidth = 0, clientHeight = 0;  // twips
  float left = 0, top = 0;
  bool visible = false;
  bool display = false;
  int pixelWidth = 0, pixelHeight = 0;
  std::vector<Color> pixels;
  long long points = 0;
  long long clears = 0;
  Handler onClose = nullptr;
};

// Labels and buttons keep their caption in info.text, the same slot a field uses for its text.
// window is the parent's handle id.
struct ControlRecord {
  int window = -1;
  memory::ControlInfo info;
  Handler onClick = nullptr;
  Handler onChange = nullptr;
};

// Handles index these two vectors and are never removed, so ids run from 0 in creation order until
// Reset. yieldDepth counts the Yield calls now on the stack. focus is the id given to the last
// SetFocus.
struct Registry {
  std::vector<WindowRecord> windows;
  std::vector<ControlRecord> controls;
  std::function<void(long long)> yieldHook;
  std::function<void(double)> waitHook;
  long long yields = 0;
  int yieldDepth = 0;
  bool terminated = false;
  int focus = -1;
};

// Each thread has its own windows and picture, as it has its own run
// (engine/state.h).
Registry& R() {
  static thread_local Registry registry;
  return registry;
}

// Both lookups use at(), so a handle that is negative (it converts to a huge index), past the end,
// or made before the last Reset throws std::out_of_range instead of reading a wrong record.
WindowRecord& W(Window window) { return R().windows.at(static_cast<std::size_t>(window.id)); }
ControlRecord& C(Control control) { return R().controls.at(static_cast<std::size_t>(control.id)); }

Window AddWindow(std::string_view caption, float width, float height, bool display) {
  WindowRecord record;
  record.caption = std::string(caption);
  record.clientWidth = width;
  record.clientHeight = height;
  record.display = display;
  if (display) {
    // The twips are divided by 15 and truncated: a 6000 by 4500 twip client area gives 400 by 300
    // pixels, and 6010 twips still gives 400.
    record.pixelWidth = static_cast<int>(width / kTwipsPerPixel);
    record.pixelHeight = static_cast<int>(height / kTwipsPerPixel);
    record.pixels.assign(static_cast<std::size_t>(record.pixelWidth) * static_cast<std::size_t>(record.pixelHeight),
                         kDisplayBackground);
  }
  R().windows.push_back(std::move(record));
  return Window{static_cast<int>(R().windows.size()) - 1};
}

int AddControl(Window window, Rect rect, std::string_view text, int tabIndex) {
  ControlRecord record;
  record.window = window.id;
  // Every control starts visible with the default colours; a label is given tab index -1.
  record.info = memory::ControlInfo{rect, std::string(text), tabIndex, true, kDefaultColor, kDefaultColor};
  R().controls.push_back(std::move(record));
  return static_cast<int>(R().controls.size()) - 1;
}

}  // namespace

Window CreateFormWindow(std::string_view caption, float clientWidth, float clientHeight) {
  return AddWindow(caption, clientWidth, clientHeight, false);
}
Window CreateDisplayWindow(std::string_view caption, float clientWidth, float clientHeight) {
  return AddWindow(caption, clientWidth, clientHeight, true);
}

Field CreateField(Window window, Rect rect, std::string_view text, int tabIndex) {
  return Field{{AddControl(window, rect, text, tabIndex)}};
}
Label CreateLabel(Window window, Rect rect, std::string_view caption) {
  return Label{{AddControl(window, rect, caption, -1)}};
}
Button CreateButton(Window window, Rect rect, std::string_view caption, int tabIndex) {
  return Button{{AddControl(window, rect, caption, tabIndex)}};
}

std::string FieldText(Field field) { return C(field).info.text; }
void SetFieldText(Field field, std::string_view text) {
  ControlRecord& c = C(field);
  // The text is stored before the handler runs, so a handler that calls FieldText sees the new
  // text.
  if (c.info.text == text) return;  // like a real text field: no change, no event
  c.info.text = std::string(text);
  if (c.onChange != nullptr) c.onChange();
}
Color FieldBackColor(Field field) { return C(field).info.backColor; }
void SetFieldBackColor(Field field, Color color) { C(field).info.backColor = color; }
void SetFieldTextColor(Field field, Color color) { C(field).info.textColor = color; }
Color FieldTextColor(Field field) { return C(field).info.textColor; }

std::string ButtonCaption(Button button) { return C(button).info.text; }
void SetButtonCaption(Button button, std::string_view caption) { C(button).info.text = std::string(caption); }

void ShowWindow(Window window) { W(window).visible = true; }
void HideWindow(Window window) { W(window).visible = false; }
bool IsWindowVisible(Window window) { return W(window).visible; }
void ShowControl(Control control) { C(control).info.visible = true; }
void HideControl(Control control) { C(control).info.visible = false; }
bool IsControlVisible(Control control) { return C(control).info.visible; }
void SetFocus(Control control) { R().focus = control.id; }

void SetWindowLeft(Window window, float left) { W(window).left = left; }
void SetWindowTop(Window window, float top) { W(window).top = top; }
float WindowLeft(Window window) { return W(window).left; }
float WindowTop(Window window) { return W(window).top; }
float WindowOuterWidth(Window window) { return W(window).clientWidth; }  // no frame in memory

float DrawWidth(Window display) { return static_cast<float>(W(display).pixelWidth); }
float DrawHeight(Window display) { return static_cast<float>(W(display).pixelHeight); }
// The size is checked here so that SetDisplaySize, which throws on a non-positive size, is only
// reached with one it accepts.
bool SetDrawSize(Window display, int width, int height) {
  if (width < 1 || height < 1) return false;
  memory::SetDisplaySize(display, width, height);
  return true;
}

void PlotPoint(Window display, float x, float y, Color color) {
  WindowRecord& w = W(display);
  // Range-checked in floating point, so no conversion of a huge or
  // non-finite value to an integer can happen.
  if (!(x >= 0.0f && y >= 0.0f && x < static_cast<float>(w.pixelWidth) && y < static_cast<float>(w.pixelHeight))) {
    return;
  }
  // Both values are non-negative here, so truncation is the floor: (2.7, 1.2) on a 400-pixel-wide
  // surface writes index 1 * 400 + 2 = 402.
  const auto px = static_cast<std::size_t>(x);
  const auto py = static_cast<std::size_t>(y);
  w.pixels[py * static_cast<std::size_t>(w.pixelWidth) + px] = color;
  // Only stored points are counted; dropped ones leave the count alone.
  ++w.points;
}

void ClearSurface(Window display) {
  WindowRecord& w = W(display);
  std::fill(w.pixels.begin(), w.pixels.end(), kDisplayBackground);
  ++w.clears;
}

Picture SurfacePicture(Window display) {
  const WindowRecord& w = W(display);
  return Picture{w.pixelWidth, w.pixelHeight, w.pixels};
}

bool SetSurfacePicture(Window display, const Picture& picture) {
  WindowRecord& w = W(display);
  // The size check alone is not enough: a picture whose vector length disagrees with its width and
  // height is refused as well.
  if (picture.width != w.pixelWidth || picture.height != w.pixelHeight || picture.pixels.size() != w.pixels.size()) {
    return false;
  }
  w.pixels = picture.pixels;
  return true;
}

void OnClick(Button button, Handler handler) { C(button).onClick = handler; }
void OnChange(Field field, Handler handler) { C(field).onChange = handler; }
void OnClose(Window window, Handler handler) { W(window).onClose = handler; }
void OnFrameKnown(Handler) {}  // no frames in memory

namespace {

// Holds the next pass back as the schedule says. The wait hook stands for
// the time that passes and the events that arrive meanwhile.
void WaitForPass() {
  // Each turn of the loop reads the clock again, because a wait hook may move a test's clock
  // forward. Without a hook, each sleep lasts at most 0.1 seconds, so a wake request is seen
  // within that time. Release runs only after a completed wait.
  PassSchedule& schedule = pace::Schedule();
  for (;;) {
    if (pace::WakeRequested()) return;  // the run ends: no pass released
    const double wait = schedule.Wait(MonotonicSeconds());
    if (wait <= 0) break;
    if (R().waitHook) {
      // The hook is copied before the call, as in Yield, so the hook can replace itself while it
      // runs.
      const auto hook = R().waitHook;
      hook(wait);
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.1)));
    }
  }
  schedule.Release(MonotonicSeconds());
}

}  // namespace

void Yield() {
  // The registry is reached once: it is this thread's, and a yield comes
  // after every pass.
  Registry& r = R();
  // The count goes up before the hook runs, so the first hook call after Reset receives 1.
  ++r.yields;
  // Only the outermost yield may wait: a handler that yields (a wipe of the
  // display) must never be held up by the pace.
  struct Depth {
    explicit Depth(int& depth) : depth_(depth) { ++depth_; }
    ~Depth() { --depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    int& depth_;
  } depth(r.yieldDepth);
  if (r.yieldHook) {
    // Copy first: the hook may replace itself.
    const auto hook = r.yieldHook;
    hook(r.yields);
  }
  // A Yield called from inside the hook runs at depth 2, so it never waits for the pace.
  if (r.yieldDepth == 1 && pace::Gated()) WaitForPass();
}

void Terminate() {
  // The handlers stay registered. Only the flag that TerminateRequested reports and the hidden
  // windows mark the end.
  R().terminated = true;
  for (WindowRecord& w : R().windows) w.visible = false;
}
bool TerminateRequested() { return R().terminated; }

namespace memory {

// Assigning a fresh registry restarts the handles, the yield count, the hooks and the focus.
void Reset() { R() = Registry{}; }

void Click(Button button) {
  // Visibility is not checked, so a hidden button still runs its handler.
  const Handler handler = C(button).onClick;
  if (handler != nullptr) handler();
}

void Type(Field field, std::string_view text) { SetFieldText(field, text); }

// This mirrors a close through the frame: a close handler decides what closing means, and without
// one the window is only hidden.
void Close(Window window) {
  WindowRecord& w = W(window);
  if (w.onClose != nullptr) {
    w.onClose();
  } else {
    w.visible = false;
  }
}

void SetYieldHook(std::function<void(long long)> hook) { R().yieldHook = std::move(hook); }
void SetWaitHook(std::function<void(double seconds)> hook) { R().waitHook = std::move(hook); }
long long YieldCount() { return R().yields; }

// Only the overlap of the old and new areas is copied. Going from 400x300 to 200x400 keeps columns
// 0 to 199 of rows 0 to 299, and rows 300 to 399 take the background. A form window has a width of
// 0, so nothing is copied from it.
void SetDisplaySize(Window display, int width, int height) {
  WindowRecord& w = W(display);
  if (width < 1 || height < 1) throw std::invalid_argument("display size must be positive");
  std::vector<Color> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kDisplayBackground);
  for (int y = 0; y < std::min(height, w.pixelHeight); ++y) {
    for (int x = 0; x < std::min(width, w.pixelWidth); ++x) {
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          w.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w.pixelWidth) + static_cast<std::size_t>(x)];
    }
  }
  w.pixels = std::move(pixels);
  w.pixelWidth = width;
  w.pixelHeight = height;
}

ControlInfo Info(Control control) { return C(control).info; }
int ControlCount() { return static_cast<int>(R().controls.size()); }
std::string WindowCaption(Window window) { return W(window).caption; }
int DisplayWidth(Window display) { return W(display).pixelWidth; }
int DisplayHeight(Window display) { return W(display).pixelHeight; }
Color Pixel(Window display, int x, int y) {
  const WindowRecord& w = W(display);
  return w.pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(w.pixelWidth) +
                     static_cast<std::size_t>(x));
}
// The reference is to the stored vector and stays usable until another window is created or Reset
// runs.
const std::vector<Color>& Pixels(Window display) { return W(display).pixels; }
long long PointsPlotted(Window display) { return W(display).points; }
long long SurfaceClears(Window display) { return W(display).clears; }

}  // namespace memory

}  // namespace platform
