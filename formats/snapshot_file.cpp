// Snapshot files: read whole (at most kSnapshotMostBytes), a pipe or device
// as its bytes arrive, written through the one output writer.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "formats/output_file.h"
#include "formats/snapshot.h"

namespace starsim::formats {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// Whether `fd` has something to read (bytes, or its end) right now.
bool Readable(int fd, int timeoutMs) {
  pollfd poller{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&poller, 1, timeoutMs);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let the read say what is wrong
  }
}

}  // namespace

SnapshotFileReader::SnapshotFileReader(std::string path) : path_(std::move(path)) {
  // Opened without waiting: a pipe with no writer yet opens at once, and
  // what it sends is read as it comes.
  fd_ = path_ == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 3)
                     : ::open(path_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) Refuse(Reason(errno));
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    Refuse(Reason(error));
  }
  const auto refuse = [this](const std::string& why) {
    ::close(fd_);
    fd_ = -1;
    Refuse(why);
  };
  if (S_ISDIR(status.st_mode)) refuse("it is a folder");
  regular_ = S_ISREG(status.st_mode);
  if (regular_ && static_cast<unsigned long long>(status.st_size) > kSnapshotMostBytes) {
    refuse(detail::TooLarge(static_cast<std::size_t>(status.st_size)));
  }
}

SnapshotFileReader::~SnapshotFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

void SnapshotFileReader::Refuse(const std::string& why) const {
  throw Error("cannot load " + FileInMessage(path_, FileUse::Read) + ": " + why);
}

bool SnapshotFileReader::ReadAvailable() {
  try {
    while (!ended_) {
      // A stream is read only while it has something: a read never waits
      // (standard input may be a blocking descriptor).
      if (!regular_ && !Readable(fd_, 0)) return false;
      // Read up to one byte beyond the limit: a stream without an end (a
      // device) is refused there.
      if (text_.size() - used_ < 65536) text_.resize(std::min(used_ + 1048576, kSnapshotMostBytes + 1));
      if (used_ == text_.size()) {
        Refuse("it is more than the " + detail::MiB(kSnapshotMostBytes) + " a snapshot may take");
      }
      const ssize_t n = ::read(fd_, text_.data() + used_, text_.size() - used_);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        Refuse(Reason(errno));
      }
      if (n == 0) ended_ = true;
      used_ += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    Refuse("out of memory");
  }
  return true;
}

Snapshot SnapshotFileReader::Finish() const {
  try {
    return ParseSnapshot(std::string_view(text_).substr(0, used_));
  } catch (const Error& e) {
    Refuse(e.what());
  } catch (const std::bad_alloc&) {
    Refuse("out of memory");
  }
}

void WriteSnapshotFile(const std::string& path, const Snapshot& snapshot) {
  std::string text;
  try {
    text = SnapshotText(snapshot);
  } catch (const Error& e) {
    throw Error("cannot write " + FileInMessage(path, FileUse::Write) + ": " + e.what());
  }
  WriteOutputFile(path, text);
}

Snapshot ReadSnapshotFile(const std::string& path) {
  SnapshotFileReader reader(path);
  // A pipe or device: wait for what its writer sends, to the end.
  while (!reader.ReadAvailable()) Readable(reader.Descriptor(), -1);
  return reader.Finish();
}

}  // namespace starsim::formats
