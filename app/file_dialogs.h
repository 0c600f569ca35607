// What the desktop's windows share for writing files: the default names the
// save dialogs offer, a save dialog and a message box that leave the run
// going, and errors turned into messages that name the file.
#pragma once

#include <QStandardPaths>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

#include "app/message_text.h"
#include "platform/picture.h"

namespace starsim::desktop {

// <folder>/<stem>YYYYMMDD-HHMMSS<suffix>: in the folder last used (below),
// else in `location` (or home, when the system has no such folder).
QString DefaultName(QStandardPaths::StandardLocation location, const char* stem, const char* suffix);

// The folder of the file last chosen in any of the program's file dialogs
// (saving or opening), kept between starts with the pace; empty when there
// is none or it is gone. Every dialog opens there.
QString LastFolder();
// Notes the folder of a file chosen in a dialog.
void RememberFolder(const QString& file);

// A message that does not hold up the run: the box is shown and left to the
// user, the run goes on behind it. A second line and those after it (the
// reason in a reader's own words) stand below the first, as its details.
void ShowError(QWidget* parent, const QString& title, const QString& text);

// A save dialog that does not hold up the run; `save` writes the chosen
// file, and its failure is shown under `title`.
void SaveWithDialog(QWidget* parent, const QString& title, const QString& name, const QString& filter,
                    const QString& suffix, std::function<bool(const QString& path, QString* error)> save);

// Does `work`; a failure comes back as false, with its message (which names
// the file, where there is one) in `error` when that is given.
template <typename Work>
bool Attempt(Work&& work, QString* error) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = MessageText(e.what());
    return false;
  }
}

// The same encoder and writer as the headless runner's --png: the same
// picture gives the same file.
bool WritePicture(const platform::Picture& picture, const QString& path, QString* error);

}  // namespace starsim::desktop
