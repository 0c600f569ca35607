// Reading a saved run without holding up the windows. A regular file is read
// at once, as it always was. A pipe, device or socket (a named pipe given on
// the command line, standard input as "-") is read as its bytes arrive: a
// socket notifier in the event loop takes them, between two passes during a
// run or while the program is idle, so every window keeps working and Close
// quits while it waits. One that sends nothing for a while gets a message
// with a button to stop reading.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "formats/snapshot.h"

namespace starsim::desktop {

// Reads `path` (the file system's bytes) and calls `read` with the snapshot
// once it is read whole and sound. A regular file: read now, `read` called
// before this returns; a refusal gives false and the reason, and nothing
// else happens. A pipe, device or socket: true at once; `read` is called
// later from the event loop, and a refusal is shown in a message box over
// `parent` under "Open run". A read still going is given up first.
bool ReadRun(const std::string& path, QWidget* parent, std::function<void(const formats::Snapshot&)> read,
             QString* error);

// Gives up a read still going (nothing is shown).
void StopReading();
// Whether a pipe or device is being read.
bool Reading();

// Seconds without a byte before the message (10). For the tests.
void SetQuietSecondsForTesting(double seconds);

}  // namespace starsim::desktop
