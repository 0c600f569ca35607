// What must hold during and after any run, whatever was typed into the
// fields. Shared by the hostile-input test and the run fuzzer, so both judge a
// run by the same rules. Each check returns a description of the first rule
// it finds broken, or an empty text.
#pragma once

#include <cmath>
#include <string>

#include "engine/state.h"
#include "platform/runtime.h"
#include "platform/toolkit_memory.h"
#include "windows/control_window.h"
#include "windows/display_window.h"
#include "windows/table_window.h"

namespace starsim::checks {

namespace detail {

inline std::string Show(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return platform::NumberToText(v);
}

// A field that shows a number shows it in the program's signed form; "nan",
// "inf" or a truncated text would read as some other number.
inline bool ShowsSignedNumber(platform::Field field, double& value) {
  const std::string text = platform::memory::Info(field).text;
  value = platform::TextToNumber(text);
  return std::isfinite(value) && text == platform::NumberToSignedText(value);
}

// A result field keeps its start-up "1" until the run writes an index there.
inline std::string CheckIndexField(platform::Field field, const char* name) {
  if (platform::memory::Info(field).text == "1") return {};
  double k = 0;
  if (!ShowsSignedNumber(field, k) || !(k >= 0 && k <= MaxStars) || k != std::floor(k)) {
    return std::string(name) + " shows \"" + platform::memory::Info(field).text + "\", not a star index";
  }
  return {};
}

inline std::string CheckDistanceField(platform::Field field, const char* name) {
  if (platform::memory::Info(field).text == "1") return {};
  double d = 0;
  if (!ShowsSignedNumber(field, d) || !(d >= 0 && d <= rminStart)) {
    return std::string(name) + " shows \"" + platform::memory::Info(field).text + "\", not a distance";
  }
  return {};
}

}  // namespace detail

// Holds at every yield once the run has read its fields (from the end of
// pass 1 on).
inline std::string BrokenStateRule() {
  using detail::Show;
  const SimulationState& s = Sim;
  // The counts the control window shows, read before any call: GCC 12's
  // UndefinedBehaviorSanitizer takes the thread_local's members read after
  // the calls below for members of a null pointer.
  const double starCount = s.StarCount, starCountStart = s.StarCountStart;
  const auto starCountEnd = static_cast<double>(s.StarCountEnd);
  for (int k = 0; k <= MaxStars; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const double values[] = {s.StarX[sk], s.StarY[sk], s.StarVX[sk], s.StarVY[sk], s.StarMass[sk]};
    for (const double v : values) {
      if (!std::isfinite(v)) return "star " + std::to_string(k) + " has a value " + Show(v);
    }
    if (!(s.StarMass[sk] >= 0)) return "star " + std::to_string(k) + " has mass " + Show(s.StarMass[sk]);
  }
  if (!std::isfinite(s.StarCount) || !(s.StarCount <= MaxStars)) return "StarCount " + Show(s.StarCount);
  if (!std::isfinite(s.StarCountStart)) return "StarCountStart " + Show(s.StarCountStart);
  if (s.StarCountEnd < 1) return "StarCountEnd " + std::to_string(s.StarCountEnd);
  if (!(s.Eccentricity >= -1.0e300 && s.Eccentricity <= 0.9)) return "Eccentricity " + Show(s.Eccentricity);
  if (!(std::isfinite(s.MassCorrection) && s.MassCorrection >= 1)) return "MassCorrection " + Show(s.MassCorrection);

  // Every live star (0 to the integer part of StarCount) has a mass: a
  // zero-mass star would be a slot emptied by a removal brought back to life.
  for (int k = 0; k <= MaxStars && k <= s.StarCount; ++k) {
    if (!(s.StarMass[static_cast<std::size_t>(k)] > 0)) return "live star " + std::to_string(k) + " has no mass";
  }

  // Table rows: the label keeps its number, label and field are shown or
  // hidden together, row 0 always shows, and a shown row belongs to a star
  // that is live and was started.
  for (int k = 0; k < TableRows; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    const auto label = platform::memory::Info(Form3.Label1[sk]);
    const auto field = platform::memory::Info(Form3.Text1[sk]);
    const std::string row = "table row " + std::to_string(k);
    if (label.text != platform::NumberToText(k)) return row + " label reads \"" + label.text + "\"";
    if (label.visible != field.visible) return row + ": label and field visibility differ";
    if (k == 0 && !field.visible) return row + " hidden";
    if (k > 0 && field.visible && !(k <= s.StarCount && k <= s.StarCountStart)) {
      return row + " shown with StarCount " + Show(s.StarCount) + ", StarCountStart " + Show(s.StarCountStart);
    }
  }

  // The counts shown are the counts held.
  const auto shows = [](platform::Field field, const char* name, double value) -> std::string {
    const std::string text = platform::memory::Info(field).text;
    if (text == platform::NumberToSignedText(value)) return {};
    return std::string(name) + " shows \"" + text + "\" for " + Show(value);
  };
  for (const std::string& broken :
       {shows(Form1.Timax, "Timax", starCount), shows(Form1.Tstars, "Tstars", starCountStart),
        shows(Form1.Tiend, "Tiend", starCountEnd)}) {
    if (!broken.empty()) return broken;
  }

  for (int row = 0; row < 2; ++row) {
    const auto r = static_cast<std::size_t>(row);
    for (const std::string& broken :
         {detail::CheckIndexField(Form1.Tiprint[r], "Tiprint"), detail::CheckIndexField(Form1.Tjprint[r], "Tjprint"),
          detail::CheckDistanceField(Form1.Trmin[r], "Trmin")}) {
      if (!broken.empty()) return broken + " (row " + std::to_string(row) + ")";
    }
  }
  return {};
}

// Holds once Stop has ended a run of `passes` passes.
inline std::string BrokenStopRule(int passes) {
  if (platform::ButtonCaption(Form1.CommandEnd) != "End") {
    return "the End button reads \"" + platform::ButtonCaption(Form1.CommandEnd) + "\"";
  }
  if (Sim.StopRequested != 0) return "StopRequested is " + std::to_string(Sim.StopRequested);
  if (RunInProgress()) return "the run is still in progress";
  if (platform::TerminateRequested()) return "the program asked to terminate";
  if (LastRun.passCount != passes) {
    return "the run made " + std::to_string(LastRun.passCount) + " passes, not " + std::to_string(passes);
  }
  // The display holds only the background and palette colours.
  for (const platform::Color c : platform::memory::Pixels(Form2.window)) {
    if (c == platform::kDisplayBackground) continue;
    bool palette = false;
    for (int i = 0; i < 16 && !palette; ++i) palette = c == platform::PaletteColor(i);
    if (!palette) return "the display holds colour " + std::to_string(c);
  }
  return BrokenStateRule();
}

}  // namespace starsim::checks
