// The desktop program's additions around its three windows: the display
// window's keys and right-click menu (pace, pause and step, the picture,
// help), the pace overlay, the tooltips, the help window and the icon.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "platform/picture.h"

namespace starsim::desktop {

// Call once, after the windows exist (StartProgram).
void Install();

// Passes per second; 0: as fast as possible.
void SetPace(double rate);
// The same, chosen by the user with the keys or the menu: remembered as the
// pace of the next start.
void ChoosePace(double rate);
// A pace written as text (by the user on the command line, or in the
// settings): a whole decimal number, read whatever the process locale, that
// is 0 (as fast as possible) or a rate the schedule takes; nothing otherwise.
std::optional<double> PaceFromText(const std::string& text);
// The pace a start begins with: the one given on the command line, else the
// last one chosen with the keys, else platform::kDefaultRate.
double StartingPace(std::optional<double> commandLine);
void TogglePause();
void Step();

// Writes the display's picture as PNG. On failure returns false and says why
// in `error` (naming the file).
bool SavePicture(const QString& path, QString* error);

// What the display's view shows, at its resolution (device pixels), and the
// same written as PNG (Save view).
platform::Picture ViewPicture();
bool SaveView(const QString& path, QString* error);

// Writes the run as it stands (between two passes: the run going on, or
// the last one) as a snapshot. False, with the reason, when there is no run
// to save or the file cannot be written.
bool SaveRun(const QString& path, QString* error);

// Reads a snapshot and goes on with it, paused: at once when no run is going
// on, or once the current pass is over. A file that cannot be read or is not
// a sound snapshot gives false and the reason, and changes nothing. A pipe,
// device or socket is read as its bytes arrive, without holding up the
// windows (app/run_reader.h): true comes back at once, and a refusal is
// shown later in a message box. The name is the file system's bytes (a name
// given on the command line need not be UTF-8); the QString form encodes it
// as the file system does.
bool OpenRun(const std::string& path, QString* error);
bool OpenRun(const QString& path, QString* error);

// Opens a snapshot named on the command line once the program runs; a file
// that cannot be opened gets a message, and the program starts as usual.
void OpenRunAtStart(const std::string& path);

// Opens a setup (a file, CSV or JSON, or a built-in lesson's name) and
// starts a run from it: at once when no run goes on, else after the user
// agreed to replace the run going on. A file that is no setup gives false
// and the one sentence that says why, and changes nothing.
bool OpenSetup(const std::string& fileOrName, QString* error);
// The same, named on the command line: a refusal gets a message, and the
// program starts as usual.
void OpenSetupAtStart(const std::string& fileOrName);
// The lessons' list (Open lesson, Ctrl+L): titles, the chosen one's
// picture and description; Open starts it. The dialog, once shown.
void ShowLessons();
QDialog* LessonsDialog();
// Enters edit mode (E), or leaves it: app/edit_mode.h.
void EditSetup();

// Shows the display and table windows again, as they were (Ctrl+D in every
// window): after one was closed, its picture and texts are still there.
void ShowRunWindows();

// Opens (or raises) the help window: within the screen's available area,
// its text scrolling inside; Escape closes it.
void ShowHelp();
// The help window, or nullptr before it was first opened.
QWidget* HelpWindow();

// The default file name offered by Save picture: starsim-YYYYMMDD-HHMMSS.png
// in the user's pictures folder (or home, when there is none).
QString DefaultPictureName();

}  // namespace starsim::desktop
