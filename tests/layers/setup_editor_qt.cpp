// Must not build: see README.md.
#include "app/edit_mode.h"
