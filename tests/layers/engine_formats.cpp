// Must not build: see README.md.
#include "formats/snapshot.h"
