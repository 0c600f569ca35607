// Must not build: see README.md.
#include "windows/table_window.h"
