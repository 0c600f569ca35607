// The windows' side of what the engine reports during a run: the engine
// says what happened, these put it into the control, display and table
// windows, in the order the run reports it.
#include <functional>
#include <string>
#include <utility>

#include "engine/report.h"
#include "engine/state.h"
#include "platform/pace.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/star_ids.h"
#include "windows/table_window.h"

namespace starsim {

namespace {
thread_local std::function<void()> g_runSetUpHook;
thread_local std::function<void()> g_passEndedHook;
thread_local std::function<void()> g_runStoppedHook;
}  // namespace

void OnRunSetUp(std::function<void()> hook) { g_runSetUpHook = std::move(hook); }
void OnPassEnded(std::function<void()> afterPass) { g_passEndedHook = std::move(afterPass); }
void OnRunStopped(std::function<void()> stopped) { g_runStoppedHook = std::move(stopped); }

}  // namespace starsim

namespace starsim::report {

namespace {

double FieldNumber(platform::Field field) { return platform::TextToNumber(platform::FieldText(field)); }

// Paints a result field for star k: back colour from BodyColor, then the
// text colour that BodyColor left in ContrastColor, then the index.
void PaintStarField(platform::Field field, int k) {
  platform::SetFieldBackColor(field, BodyColor(platform::Remainder(k, 15)));
  platform::SetFieldTextColor(field, Colours.ContrastColor);
  platform::SetFieldText(field, platform::NumberToSignedText(k));
}

// A distance cut (never rounded up) to three decimals.
std::string DistanceText(double d) { return platform::NumberToSignedText(platform::Floor(d * 1000.0) / 1000.0); }

}  // namespace

void RunStarting() {
  // A fresh run starts unpaused at the pace set; a pause held the run before
  // (a run opened paused goes on through RunResuming instead).
  platform::pace::Schedule().Resume(platform::MonotonicSeconds());
  platform::ShowWindow(Form2.window);
  platform::ShowWindow(Form3.window);
  platform::SetButtonCaption(Form1.CommandEnd, "Stop");
  platform::SetFieldText(Form1.Tiprint[1], "1");
  platform::SetFieldText(Form1.Tjprint[1], "1");
  platform::SetFieldText(Form1.Trmin[1], "1");
  platform::SetFieldBackColor(Form1.Tiprint[1], platform::FieldBackColor(Form1.Trmin[1]));
  platform::SetFieldBackColor(Form1.Tjprint[1], platform::FieldBackColor(Form1.Trmin[1]));
  platform::Yield();
  ClearDisplay();
  Colours.ColorBlack = platform::PaletteColor(0);
  Colours.ColorWhite = platform::PaletteColor(15);
}

RunSettings ReadRunSettings() {
  RunSettings settings;
  settings.dispW = platform::DrawWidth(Form2.window);
  settings.dispH = platform::DrawHeight(Form2.window);
  settings.stars = FieldNumber(Form1.Tstars);
  settings.end = FieldNumber(Form1.Tiend);
  settings.eccentricity = FieldNumber(Form1.Tecc);
  settings.massCorrection = FieldNumber(Form1.Tmcor);
  settings.limit = FieldNumber(Form1.Tlimit);
  return settings;
}

void MassCorrectionRaised() { platform::SetFieldText(Form1.Tmcor, platform::NumberToSignedText(1)); }

void RunSetUp() {
  ids::NumberBySlot();
  if (g_runSetUpHook) {
    // Copied first: the hook may replace itself.
    const std::function<void()> hook = g_runSetUpHook;
    hook();
  }
}

void RunResuming() {
  platform::ShowWindow(Form2.window);
  platform::ShowWindow(Form3.window);
  platform::SetButtonCaption(Form1.CommandEnd, "Stop");
}

void TableChanged() { UpdateTable(); }

void TableRowShown(int k, bool shown) { ShowTableRow(k, shown); }

void CycleCount(std::int32_t passCount) {
  platform::SetFieldText(Form1.Tcycle, platform::NumberToSignedText(passCount));
}

void ClosestPair(int i, int j, double r) {
  PaintStarField(Form1.Tiprint[0], i);
  PaintStarField(Form1.Tjprint[0], j);
  platform::SetFieldText(Form1.Trmin[0], DistanceText(r));
}

void Merger(int lo, int hi, double r) {
  // Row 1 shows the smaller index under "i" (Tjprint(1)) and the larger under "j".
  PaintStarField(Form1.Tiprint[1], hi);
  PaintStarField(Form1.Tjprint[1], lo);
  platform::SetFieldText(Form1.Trmin[1], DistanceText(r));
  ids::Merging(lo, hi);
}

void StarPlaced(int k, Placement why) { ids::Placed(k, why == Placement::Escape); }

void SlotsExchanged(int a, int b) { ids::Exchanged(a, b); }

void StarMovedIntoGap(int from, int to) { ids::MovedIntoGap(from, to); }

void PointPlotted(int colourNumber, float x, float y) {
  platform::PlotPoint(Form2.window, x, y, BodyColor(colourNumber));
}

void PassEnded() {
  if (g_passEndedHook) g_passEndedHook();
  platform::Yield();
}

void RunStopped() {
  platform::SetButtonCaption(Form1.CommandEnd, "End");
  if (g_runStoppedHook) g_runStoppedHook();
}

}  // namespace starsim::report
