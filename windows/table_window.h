// Form3, "Table Display": the masses of star slots 0 to 31.
#pragma once

#include <array>

#include "engine/state.h"
#include "platform/toolkit.h"

namespace starsim {

inline constexpr int TableRows = ListedStars;

struct TableWindow {
  platform::Window window;
  std::array<platform::Label, TableRows> Label1;
  std::array<platform::Field, TableRows> Text1;
};
extern thread_local constinit TableWindow Form3;

// Creates the window (hidden) with all 32 rows visible.
void CreateTableWindow();

// Rewrites Timax, Tstars, Tiend and the rows 0 to 31 up to StarCountStart.
void UpdateTable();

// Shows or hides row k (label and field); rows outside 0 to 31 are ignored.
void ShowTableRow(int k, bool visible);

}  // namespace starsim
