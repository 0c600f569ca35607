// Must not build: see README.md.
#include "app/desktop.h"
