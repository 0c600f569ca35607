/*
 * Builds and refreshes Form3, a grid of TableRows label and field pairs. CreateTableWindow lays
 * them out in columns of eight; UpdateTable writes the star counts into the control window's
 * fields and each listed star's mass and colours into its row; ShowTableRow shows or hides a row's
 * pair together.
 */
#include "windows/table_window.h"

#include "engine/state.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace starsim {

thread_local constinit TableWindow Form3;

void CreateTableWindow() {
  Form3.window = platform::CreateFormWindow("Table Display", 3705, 3060);
  // Four columns of eight rows; the field of row 0 is wider and starts over
  // the right part of its label.
  static constexpr float kLabelLeft[4] = {120, 960, 1920, 2760};
  static constexpr float kFieldLeft[4] = {480, 1440, 2280, 3120};
  for (int k = 0; k < TableRows; ++k) {
    // For example, k 13 goes in column 1, row 5, with top 120 + 360 × 5 = 1920.
    const int column = k / 8;
    const float top = 120.0f + 360.0f * static_cast<float>(k % 8);
    const auto sk = static_cast<std::size_t>(k);
    Form3.Label1[sk] =
        platform::CreateLabel(Form3.window, {kLabelLeft[column], top, 375, 255}, platform::NumberToText(k));
    const platform::Rect field =
        k == 0 ? platform::Rect{360, top, 495, 285} : platform::Rect{kFieldLeft[column], top, 375, 285};
    Form3.Text1[sk] = platform::CreateField(Form3.window, field, k == 10 ? "10" : "Text1", k);
  }
}

void UpdateTable() {
  const SimulationState& s = Sim;
  platform::SetFieldText(Form1.Timax, platform::NumberToSignedText(s.StarCount));
  platform::SetFieldText(Form1.Tstars, platform::NumberToSignedText(s.StarCountStart));
  platform::SetFieldText(Form1.Tiend, platform::NumberToSignedText(s.StarCountEnd));
  const double last = s.StarCountStart;
  // Rows stop at TableRows or past StarCountStart; a StarCountStart of 5 writes rows 0 to 5.
  for (int k = 0; k < TableRows && k <= last; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    platform::SetFieldText(Form3.Text1[sk], platform::NumberToText(s.StarMass[sk]));
    platform::SetFieldBackColor(Form3.Text1[sk], BodyColor(k));
    platform::SetFieldTextColor(Form3.Text1[sk], Colours.ContrastColor);
  }
}

void ShowTableRow(int k, bool visible) {
  // Out-of-range rows are ignored rather than indexing past the arrays.
  if (k < 0 || k >= TableRows) return;
  const auto sk = static_cast<std::size_t>(k);
  if (visible) {
    platform::ShowControl(Form3.Text1[sk]);
    platform::ShowControl(Form3.Label1[sk]);
  } else {
    platform::HideControl(Form3.Text1[sk]);
    platform::HideControl(Form3.Label1[sk]);
  }
}

}  // namespace starsim
