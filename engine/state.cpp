#include "engine/state.h"

namespace starsim {

SimulationState Sim;
RunCounts Counts;
RunContext LastRun;

std::int32_t MassCount(int k) {
  return platform::RoundToInt32(Sim.StarMass[static_cast<std::size_t>(k)] * Sim.MassCorrection);
}

}  // namespace starsim
