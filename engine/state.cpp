/*
 * Defines this thread's state, counts and last-run copy, and converts a star's mass into rounded
 * start masses.
 */
#include "engine/state.h"

namespace starsim {

thread_local constinit SimulationState Sim;
thread_local constinit RunCounts Counts;
thread_local constinit RunContext LastRun;

std::int32_t MassCount(int k) {
  return platform::RoundToInt32(Sim.StarMass[static_cast<std::size_t>(k)] * Sim.MassCorrection);
}

}  // namespace starsim
