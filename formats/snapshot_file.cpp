// Snapshot files: read whole (at most kSnapshotMostBytes), written through
// the one output writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include "formats/output_file.h"
#include "formats/snapshot.h"

namespace starsim::formats {
namespace {

[[noreturn]] void Refuse(const std::string& what) { throw Error(what); }

// The whole file, at most kSnapshotMostBytes of it. Throws the reason.
std::string ReadWhole(const std::string& path) {
  const auto reason = [](int error) { return std::generic_category().message(error); };
  const int fd = path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Refuse(reason(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) Refuse(reason(errno));
  if (S_ISDIR(status.st_mode)) Refuse("it is a folder");
  if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > kSnapshotMostBytes) {
    Refuse(detail::TooLarge(static_cast<std::size_t>(status.st_size)));
  }
  std::string text;
  std::size_t used = 0;
  for (;;) {
    // Read up to one byte beyond the limit: a stream without an end (a
    // device) is refused there.
    if (text.size() - used < 65536) text.resize(std::min(used + 1048576, kSnapshotMostBytes + 1));
    if (used == text.size()) Refuse("it is more than the " + detail::MiB(kSnapshotMostBytes) + " a snapshot may take");
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      Refuse(reason(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  return text;
}

}  // namespace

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
  try {
    return ParseSnapshot(ReadWhole(path));
  } catch (const Error& e) {
    throw Error("cannot load " + FileInMessage(path, FileUse::Read) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw Error("cannot load " + FileInMessage(path, FileUse::Read) + ": out of memory");
  }
}

}  // namespace starsim::formats
