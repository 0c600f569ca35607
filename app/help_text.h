// What the desktop program says about itself: a tooltip for every control of
// the control window and every cell of the table, and the help window's
// page. Plain text, no toolkit: the tests check it with the in-memory windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/toolkit.h"

namespace starsim::help {

// Every control of the control window and every label and cell of the table
// window, each with its tooltip. Call after the windows exist.
std::vector<std::pair<platform::Control, std::string>> ToolTips();

// The help window's page, as simple HTML: keys, menu, fields, colours and
// the version.
std::string HelpPage();

}  // namespace starsim::help
