// Must build: what the engine may include.
#include "engine/state.h"
#include "platform/runtime.h"

int LayersAllowedProbe();
int LayersAllowedProbe() { return starsim::MaxStars; }
