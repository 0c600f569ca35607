#include "app/run_reader.h"

#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <memory>
#include <utility>

#include "app/file_dialogs.h"
#include "app/message_text.h"
#include "platform/runtime.h"

namespace starsim::desktop {

namespace {

double g_quietSeconds = 10;

// A pipe or device being read: its bytes are taken whenever it has some.
class PendingRead final : public QObject {
 public:
  PendingRead(std::unique_ptr<formats::SnapshotFileReader> reader, QWidget* parent,
              std::function<void(const formats::Snapshot&)> read);
  ~PendingRead() override;
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;

  // Stops taking bytes and goes (later: it may be in the middle of a call).
  void End();

 private:
  void Take();
  void Quiet();

  std::unique_ptr<formats::SnapshotFileReader> reader_;
  QWidget* parent_;
  std::function<void(const formats::Snapshot&)> read_;
  QSocketNotifier notifier_;
  QTimer quiet_;
  QMessageBox* waiting_ = nullptr;
};

PendingRead* g_pending = nullptr;

PendingRead::PendingRead(std::unique_ptr<formats::SnapshotFileReader> reader, QWidget* parent,
                         std::function<void(const formats::Snapshot&)> read)
    : reader_(std::move(reader)),
      parent_(parent),
      read_(std::move(read)),
      notifier_(reader_->Descriptor(), QSocketNotifier::Read) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Take(); });
  quiet_.setSingleShot(true);
  quiet_.setInterval(static_cast<int>(std::lround(g_quietSeconds * 1000)));
  QObject::connect(&quiet_, &QTimer::timeout, this, [this] { Quiet(); });
  quiet_.start();
}

PendingRead::~PendingRead() {
  if (waiting_ != nullptr) waiting_->close();
}

void PendingRead::Take() {
  const std::size_t before = reader_->BytesRead();
  try {
    if (!reader_->ReadAvailable()) {
      if (reader_->BytesRead() > before) quiet_.start();  // it is sending: no message for a while
      return;
    }
    const formats::Snapshot snapshot = reader_->Finish();
    // From the event loop, not from inside this notifier: going on with
    // the run may start it right there.
    QTimer::singleShot(0, [read = read_, snapshot] { read(snapshot); });
  } catch (const std::exception& e) {
    ShowError(parent_, "Open run", MessageText(e.what()));
  }
  End();
}

void PendingRead::Quiet() {
  const std::string file = formats::FileInMessage(reader_->Path(), formats::FileUse::Read);
  waiting_ = new QMessageBox(
      QMessageBox::Information, "Open run",
      MessageText("nothing has come from " + file + " for " + platform::NumberToText(g_quietSeconds) + " seconds"),
      QMessageBox::NoButton, parent_);
  waiting_->setInformativeText(
      "It is still being read: the run opens as soon as whatever writes to it has sent it whole.");
  waiting_->setAttribute(Qt::WA_DeleteOnClose);
  waiting_->setWindowModality(Qt::WindowModal);
  QPushButton* stop = waiting_->addButton("Stop reading", QMessageBox::RejectRole);
  waiting_->addButton("Keep waiting", QMessageBox::AcceptRole);
  QObject::connect(stop, &QPushButton::clicked, this, [] { StopReading(); });
  QObject::connect(waiting_, &QObject::destroyed, this, [this] { waiting_ = nullptr; });
  waiting_->open();
}

void PendingRead::End() {
  notifier_.setEnabled(false);
  quiet_.stop();
  // At once: the run the snapshot starts keeps the event loop below this
  // level, where the deletion waits until the run ends.
  if (waiting_ != nullptr) waiting_->close();
  if (g_pending == this) g_pending = nullptr;
  deleteLater();
}

}  // namespace

bool ReadRun(const std::string& path, QWidget* parent, std::function<void(const formats::Snapshot&)> read,
             QString* error) {
  StopReading();
  std::unique_ptr<formats::SnapshotFileReader> reader;
  if (!Attempt([&] { reader = std::make_unique<formats::SnapshotFileReader>(path); }, error)) return false;
  if (reader->Regular()) {
    // Nothing to wait for: read as it always was, and a refusal said at once.
    formats::Snapshot snapshot;
    if (!Attempt(
            [&] {
              reader->ReadAvailable();
              snapshot = reader->Finish();
            },
            error)) {
      return false;
    }
    reader.reset();
    read(snapshot);
    return true;
  }
  g_pending = new PendingRead(std::move(reader), parent, std::move(read));
  return true;
}

void StopReading() {
  if (g_pending != nullptr) g_pending->End();
}

bool Reading() { return g_pending != nullptr; }

void SetQuietSecondsForTesting(double seconds) { g_quietSeconds = seconds; }

}  // namespace starsim::desktop
