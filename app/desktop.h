// The desktop program's additions around its three windows: the display
// window's keys and right-click menu (pace, pause and step, the picture,
// help), the pace overlay, the tooltips, the help window and the icon.
#pragma once

#include <QString>

namespace starsim::desktop {

// Call once, after the windows exist (StartProgram).
void Install();

// Passes per second; 0: as fast as possible.
void SetPace(double rate);
void TogglePause();
void Step();

// Writes the display's picture as PNG. On failure returns false and says why
// in `error` (naming the file).
bool SavePicture(const QString& path, QString* error);

// Opens (or raises) the help window.
void ShowHelp();

// The default file name offered by Save picture: starsim-YYYYMMDD-HHMMSS.png
// in the user's pictures folder (or home, when there is none).
QString DefaultPictureName();

}  // namespace starsim::desktop
