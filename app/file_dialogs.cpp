/*
 * Keeps the folder of the last file chosen in the user's QSettings store, builds timestamped
 * default names in that folder, and shows error boxes and save dialogs with open() instead of
 * exec(), so the run keeps going while they are up. SaveWithDialog's handler records the chosen
 * folder, calls `save`, and passes any error text to ShowError. WritePicture runs PNG encoding and
 * the file write inside Attempt, so a thrown exception comes back as false plus a message.
 */
#include "app/file_dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <utility>

#include "formats/output_file.h"
#include "formats/png.h"

namespace starsim::desktop {

namespace {

// Kept where the pace is (QSettings' file for the user, starsim/starsim).
constexpr const char* kFolderKey = "folder";
// A new QSettings object on each call, always over the same native user-scope store, so reads and
// writes meet.
QSettings Kept() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "starsim", "starsim"); }

}  // namespace

QString LastFolder() {
  const QString folder = Kept().value(kFolderKey).toString();
  // A stored folder that has since been removed counts as none, so DefaultName falls back.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolder(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  // Only a folder that exists is stored.
  if (QFileInfo(folder).isDir()) Kept().setValue(kFolderKey, folder);
}

QString DefaultName(QStandardPaths::StandardLocation location, const char* stem, const char* suffix) {
  QString folder = LastFolder();
  // Fallback order: the last folder, then the system's folder for `location`, then home.
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(location);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  return QDir(folder).filePath(QString(stem) + stamp + suffix);
}

void ShowError(QWidget* parent, const QString& title, const QString& text) {
  // A message's first line says what happened in plain words; what follows
  // (a reader's own reason) goes below it, smaller.
  const qsizetype cut = text.indexOf('\n');
  auto* box = new QMessageBox(QMessageBox::Warning, title, cut < 0 ? text : text.left(cut), QMessageBox::Ok, parent);
  if (cut >= 0) box->setInformativeText(text.mid(cut + 1));
  // Deleted on close. Window-modal and open() block only the parent window, with no nested event
  // loop.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

void SaveWithDialog(QWidget* parent, const QString& title, const QString& name, const QString& filter,
                    const QString& suffix, std::function<bool(const QString& path, QString* error)> save) {
  auto* dialog = new QFileDialog(parent, title, name, filter);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(suffix);
  dialog->setWindowModality(Qt::WindowModal);
  // With the dialog as context, the connection ends when the dialog is deleted; `save` is moved
  // into the handler.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                   [parent, title, save = std::move(save)](const QString& path) {
                     RememberFolder(path);
                     QString error;
                     if (!save(path, &error)) ShowError(parent, title, error);
                   });
  dialog->open();
}

bool WritePicture(const platform::Picture& picture, const QString& path, QString* error) {
  return Attempt(
      [&] {
        // encodeName gives the path in the local file-name encoding for the std::string writer.
        formats::WriteOutputFile(QFile::encodeName(path).toStdString(),
                                 formats::EncodePng(picture.width, picture.height, picture.pixels));
      },
      error);
}

}  // namespace starsim::desktop
