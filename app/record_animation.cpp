#include "app/record_animation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

#include "app/file_dialogs.h"
#include "engine/state.h"
#include "formats/output_file.h"
#include "platform/pace.h"
#include "platform/toolkit.h"
#include "windows/control_window.h"
#include "windows/display_window.h"

namespace starsim::desktop::record {

namespace {

constexpr const char* kTitle = "Record animation";

struct Current {
  recording::Recorder recorder;
  std::unique_ptr<formats::OutputFile> file;
  QString path;
};
std::optional<Current> current;
QWidget* displayWidget = nullptr;
// What became of the last recording, shown in the corner for a while.
std::string endedNote;
QTimer* endedNoteTimer = nullptr;
constexpr int kEndedNoteMs = 4000;

platform::Picture RunPicture() { return platform::SurfacePicture(Form2.window); }

void NoteEnded(const std::string& note) {
  endedNote = note;
  if (endedNoteTimer != nullptr) endedNoteTimer->start();
}

// A failure inside a pass is shown once the pass is over: a message box
// there would run the event loop in the middle of the run's yield.
void GiveUp(const QString& why) {
  current.reset();  // the unfinished file goes with its OutputFile
  NoteEnded("recording failed");
  QTimer::singleShot(0, displayWidget, [why] { ShowError(displayWidget, kTitle, why); });
}

void WriteTaken() { current->file->Write(current->recorder.TakeBytes()); }

// Between two passes of a run (never changing it): a frame when one is due.
void AfterPass() {
  if (!current) return;
  const RunContext* run = ActiveRun();
  if (run == nullptr) return;
  QString why;
  if (!Attempt(
          [run] {
            current->recorder.AfterPass(run->passCount, platform::pace::Schedule().Paused(), RunPicture);
            WriteTaken();
          },
          &why)) {
    GiveUp(why);
  }
}

bool Finish(long long lastPass, QString* error) {
  Current finishing = std::move(*current);
  current.reset();
  if (!Attempt(
          [&] {
            finishing.recorder.LastPass(lastPass, RunPicture);
            finishing.recorder.Finish();
            if (finishing.recorder.frames() == 0) {
              throw formats::Error(
                  "No frame was recorded: frames are taken after the passes of a run that is not "
                  "paused. No file was written.");
            }
            finishing.file->Write(finishing.recorder.TakeBytes());
            finishing.file->Commit();
          },
          error)) {
    NoteEnded("recording failed");
    return false;
  }
  NoteEnded("recorded " + QFileInfo(finishing.path).fileName().toStdString() + " (" +
            platform::GroupedCount(finishing.recorder.frames()) + " frames)");
  return true;
}

// The run stopped: its last pass's frame, as the runner's, and the file.
void RunStopped() {
  if (!current) return;
  const RunContext* run = ActiveRun();
  QString why;
  if (!Finish(run != nullptr ? run->passCount : LastRun.passCount, &why)) {
    QTimer::singleShot(0, displayWidget, [why] { ShowError(displayWidget, kTitle, why); });
  }
}

void AskForFile(recording::Choice choice) {
  SaveWithDialog(displayWidget, kTitle, DefaultName(QStandardPaths::PicturesLocation, "starsim-", ".gif"),
                 "GIF animations (*.gif)", "gif",
                 [choice](const QString& path, QString* error) { return Start(path, choice, error); });
}

// Asks for N and the frame rate, suggested for the pace the run goes at;
// does not hold up the run.
void ShowDialog() {
  auto* dialog = new QDialog(displayWidget);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(kTitle);
  dialog->setWindowModality(Qt::WindowModal);
  const recording::Choice suggested = recording::SuggestedChoice(platform::pace::Schedule().Rate());
  auto* every = new QSpinBox(dialog);
  every->setRange(1, static_cast<int>(recording::kMostEvery));
  every->setValue(static_cast<int>(suggested.every));
  every->setObjectName("every");
  auto* fps = new QDoubleSpinBox(dialog);
  fps->setDecimals(2);
  fps->setRange(formats::GifEncoder::kLowestFps, formats::GifEncoder::kHighestFps);
  fps->setValue(suggested.fps);
  fps->setObjectName("fps");
  auto* layout = new QFormLayout(dialog);
  layout->addRow(new QLabel("A frame of the display after every N-th pass and after the run's last one.", dialog));
  layout->addRow("A frame every N passes:", every);
  layout->addRow("Frames per second:", fps);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText("Choose file\u2026");
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, every, fps] {
    const recording::Choice choice{every->value(), fps->value()};
    dialog->accept();
    AskForFile(choice);
  });
  dialog->open();
}

}  // namespace

void Install(QWidget* display) {
  displayWidget = display;
  endedNoteTimer = new QTimer(display);
  endedNoteTimer->setSingleShot(true);
  endedNoteTimer->setInterval(kEndedNoteMs);
  QObject::connect(endedNoteTimer, &QTimer::timeout, endedNoteTimer, [] { endedNote.clear(); });
  OnPassEnded(AfterPass);
  OnRunStopped(RunStopped);
}

void RecordCommand() {
  if (!current) {
    ShowDialog();
    return;
  }
  QString why;
  if (!Stop(&why)) ShowError(displayWidget, kTitle, why);
}

QString CommandText() { return current ? "Stop recording" : "Record animation\u2026"; }

bool Start(const QString& path, recording::Choice choice, QString* error) {
  if (current) {
    if (error != nullptr) *error = "A recording is going on already.";
    return false;
  }
  return Attempt(
      [&] {
        recording::Recorder recorder(choice);
        auto file = std::make_unique<formats::OutputFile>(QFile::encodeName(path).toStdString());
        current.emplace(Current{std::move(recorder), std::move(file), path});
        endedNote.clear();
      },
      error);
}

bool Stop(QString* error) {
  if (!current) return true;
  // The pass the run stands at, when it stands between two passes; after
  // a run has stopped its last frame is in already.
  const RunContext* run = ActiveRun();
  return Finish(run != nullptr && RunInProgress() ? run->passCount : 0, error);
}

bool Recording() { return current.has_value(); }
long long Frames() { return current ? current->recorder.frames() : 0; }

std::string OverlayText() {
  if (current) return recording::StatusText(current->recorder);
  return endedNote;
}

}  // namespace starsim::desktop::record
