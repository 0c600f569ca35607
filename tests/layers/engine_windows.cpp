// Must not build: see README.md.
#include "windows/control_window.h"
