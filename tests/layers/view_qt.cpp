// Must not build: see README.md.
#include "platform/qt/toolkit_qt.h"
