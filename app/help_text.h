// What the desktop program says about itself: a tooltip for every control of
// the control window and every cell of the table, and the help window's
// page. Plain text, no toolkit: the tests check it with the in-memory windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/toolkit.h"

namespace starsim::help {

// Every control of the control window and every label and cell of the table
// window, each with its tooltip, in lines of at most kToolTipColumns
// characters. Call after the windows exist.
std::vector<std::pair<platform::Control, std::string>> ToolTips();

// A tooltip as wide as the screen is hard to read: lines of about this many
// characters are.
inline constexpr std::size_t kToolTipColumns = 60;

// `text` with each of its lines broken at spaces into lines of at most
// `columns` characters (UTF-8 sequences count as one); a word longer than
// that stands on a line of its own. Line breaks already there are kept.
std::string WrapLines(std::string_view text, std::size_t columns);

// Every field of the control window, as simple HTML (paragraphs, tables,
// bold and italic, cell colours): the five inputs with what each means,
// takes, and what a run uses for a value out of range or a text that is no
// number; the result fields and the table; the colours. The help window
// shows it, and so can the page's help.
std::string FieldsHelp();

// The help window's page, as simple HTML: the fields (FieldsHelp), keys,
// menu, pace, Graphs and the version.
std::string HelpPage();

}  // namespace starsim::help
