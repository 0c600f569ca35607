// The page's Graphs window, the program's side (graphs.cpp): what page.cpp
// tells it. The window itself is web/graphs.js.
#pragma once

namespace starsim::page_graphs {

// At the first yield between two passes of every run: its first row, and
// the page's recorder starts.
void RunBegan();

// After Clear has wiped the display: the curves start again from the run's
// current pass.
void Cleared();

}  // namespace starsim::page_graphs
