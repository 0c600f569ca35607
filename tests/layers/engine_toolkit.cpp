// Must not build: see README.md.
#include "platform/toolkit.h"
