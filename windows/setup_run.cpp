#include "windows/setup_run.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/state.h"
#include "formats/error.h"
#include "formats/snapshot.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace starsim {

void ApplySetup(const formats::Setup& setup) {
  formats::CheckSetup(setup);
  // The display's size is all that can fail: first, and undone if it does.
  const platform::Window display = Form2.window;
  const int oldWidth = static_cast<int>(platform::DrawWidth(display));
  const int oldHeight = static_cast<int>(platform::DrawHeight(display));
  if (oldWidth != setup.width || oldHeight != setup.height) {
    // A resize keeps only what fits: the old picture is kept for the way back.
    const platform::Picture oldPicture = platform::SurfacePicture(display);
    if (!platform::SetDrawSize(display, setup.width, setup.height)) {
      platform::SetDrawSize(display, oldWidth, oldHeight);
      platform::SetSurfacePicture(display, oldPicture);
      throw formats::Error("the display window cannot take a size of " + std::to_string(setup.width) + " x " +
                           std::to_string(setup.height) + " pixels");
    }
  }
  platform::SeedRandom(setup.seed);
  // Typing the number into Limit is no edit of Limit: the run start reads
  // the field, and the change handler would wipe the display now.
  platform::OnChange(Form1.Tlimit, nullptr);
  for (const auto& [field, value] : {std::pair{Form1.Tiend, setup.end}, std::pair{Form1.Tecc, setup.ecc},
                                     std::pair{Form1.Tmcor, setup.mcor}, std::pair{Form1.Tlimit, setup.limit}}) {
    platform::SetFieldText(field, platform::NumberToExactText(value));
  }
  platform::OnChange(Form1.Tlimit, Tlimit_Change);
}

formats::Setup CaptureSetup() {
  const RunContext* active = ActiveRun();
  if (active == nullptr && RunInProgress()) {
    throw formats::Error("the run is still starting; its stars can be taken from the end of its first pass on");
  }
  if (active == nullptr && LastRun.dt == 0) throw formats::Error("there is no run to take the stars of yet");
  const RunContext& run = active != nullptr ? *active : LastRun;
  const SimulationState& s = Sim;
  formats::Setup setup;
  // Stars 0 to the integer part of StarCount take part (star 0 always).
  const double count = s.StarCount >= 1 ? platform::Floor(s.StarCount) : 0.0;
  const std::size_t live = count >= MaxStars ? static_cast<std::size_t>(MaxStars) : static_cast<std::size_t>(count);
  for (std::size_t k = 0; k <= live; ++k) {
    setup.stars.push_back({s.StarX[k], s.StarY[k], s.StarVX[k], s.StarVY[k], s.StarMass[k]});
  }
  setup.end = s.StarCountEnd;
  setup.ecc = s.Eccentricity;
  setup.mcor = s.MassCorrection;
  setup.limit = s.Limit;
  // The run's display: the one its radius scale and picture belong to.
  const auto side = [](float pixels) {
    return pixels >= 1.0f && pixels <= static_cast<float>(formats::kDisplayMost) ? static_cast<int>(pixels) : 0;
  };
  setup.width = side(run.dispW);
  setup.height = side(run.dispH);
  setup.seed = platform::RandomSeed();
  try {
    formats::CheckSetup(setup);
  } catch (const formats::Error& e) {
    throw formats::Error(std::string("the stars of this run are not a setup: ") + e.what());
  }
  return setup;
}

}  // namespace starsim
