// The desktop's recording of the display as an animated GIF (app/recording.h
// does the frames and the encoding): Record animation… (R) asks for a frame
// every N passes and the frame rate, then for the file; the frames are
// written to it as they come; Stop recording (R again), or the run's end,
// finishes the file with the last pass's frame.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "app/recording.h"

namespace starsim::desktop::record {

// Call once, after the windows exist: the frames are taken after the
// passes of the runs of this thread.
void Install(QWidget* display);

// R and the display menu: the dialog while nothing is recorded, else Stop.
void RecordCommand();
// The menu item's text: "Record animation…" or "Stop recording".
QString CommandText();

// Starts recording into `path` (written through formats::OutputFile, so a
// recording given up leaves nothing behind). False with the reason when the
// file cannot be written or the choice is refused.
bool Start(const QString& path, recording::Choice choice, QString* error);
// Finishes the file: the current pass's frame unless it has one (a run
// between two passes), the animation's end, the file in its place. False
// with the reason when writing fails or no frame was taken (then no file).
bool Stop(QString* error);

bool Recording();
long long Frames();
// What the display's corner shows while recording ("● REC 12 frames"),
// else empty; after a recording ended, what became of it, for a while.
std::string OverlayText();

}  // namespace starsim::desktop::record
