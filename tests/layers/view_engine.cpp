// Must not build: see README.md.
#include "engine/state.h"
