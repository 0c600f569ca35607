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

// Writes the run as it stands (between two passes: the run going on, or
// the last one) as a snapshot. False, with the reason, when there is no run
// to save or the file cannot be written.
bool SaveRun(const QString& path, QString* error);

// Reads a snapshot and goes on with it, paused: at once when no run is going
// on, or once the current pass is over. A file that cannot be read or is not
// a sound snapshot gives false and the reason, and changes nothing.
bool OpenRun(const QString& path, QString* error);

// Opens a snapshot named on the command line once the program runs; a file
// that cannot be opened gets a message, and the program starts as usual.
void OpenRunAtStart(const QString& path);

// Opens (or raises) the help window.
void ShowHelp();

// The default file name offered by Save picture: starsim-YYYYMMDD-HHMMSS.png
// in the user's pictures folder (or home, when there is none).
QString DefaultPictureName();

}  // namespace starsim::desktop
