// The one way the programs write a file, so that what a user names as an
// output is written safely whatever it is:
//
// - a regular file, or a name that does not exist yet: the bytes go to a
//   temporary file beside it, are flushed to the disk, and the temporary is
//   renamed over the name. A reader sees the old file or the whole new one,
//   never a part. An existing file keeps its permission bits, and its owner
//   and group where the process may set them. (Like any replacement by
//   rename, other hard links to the old file keep the old contents.)
// - a symbolic link: followed to the file it names, which is replaced as
//   above; the link stays a link.
// - anything else (a character or block device, a FIFO, a socket) is opened
//   and written in place, never renamed over or removed. "-" is standard
//   output; "/dev/stdout", "/dev/stderr", "/dev/fd/N" and "/proc/self/fd/N"
//   are the process's open descriptors, written where they stand.
//
// Every write is checked: a failed or short write throws formats::Error, whose
// message names the file and the reason. A temporary file is removed on every
// failure, by the destructor of an output that was not committed, and when
// the process is ended by SIGHUP, SIGINT or SIGTERM while the signal still
// has its default action. A write into a pipe or socket whose reader has gone
// fails with "Broken pipe" rather than killing the process with SIGPIPE.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "formats/error.h"

namespace starsim::formats {

// Whether `path` means the process's standard output: "-", "/dev/stdout",
// "/dev/fd/1" or "/proc/self/fd/1". A program that writes an output there
// has to put its own messages elsewhere.
bool WritesToStandardOutput(const std::string& path);

// Checks, before any work is done, that `path` can be written as an output.
// Throws Error for an empty name, a name that ends in '/', a folder
// given as the file, a folder that does not exist or cannot be written, a
// device, FIFO or socket without write permission, or a closed descriptor.
// Never creates, opens or changes anything.
void CheckOutputPath(const std::string& path);

// One output, written as a stream: open it, Write as often as needed (each
// call is one or more checked system calls, unbuffered, so a reader of a pipe
// sees every call at once), then Commit. An OutputFile destroyed without a
// Commit (an exception, an early return) removes its temporary file and
// leaves the original as it was.
class OutputFile {
 public:
  // Opens the output: creates the temporary file, or opens the device, FIFO
  // or socket (a FIFO blocks here until a reader opens it). Throws
  // Error.
  explicit OutputFile(std::string path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`. Throws Error on a failed write; the output
  // then cannot be committed.
  void Write(std::string_view bytes);

  // Finishes the output: flushes it to the disk, gives a replaced file its
  // old mode and owner, and renames the temporary over the name. For a
  // device, FIFO, socket or descriptor it only closes. Throws Error
  // (and removes the temporary) on failure, or when an earlier Write failed.
  void Commit();

  // The name as given, for messages.
  const std::string& path() const { return path_; }

 private:
  void Discard() noexcept;

  std::string path_;
  int fd_ = -1;                  // what Write writes to
  int folderFd_ = -1;            // the replaced file's folder; -1 when written in place
  std::string tempName_;         // the temporary file in folderFd_
  std::string finalName_;        // the name it is renamed to in folderFd_
  int cleanupSlot_ = -1;         // its entry in the table the signal handler removes
  bool keepAttributes_ = false;  // the replaced file existed: keep mode and owner
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool stream_ = false;  // a pipe or socket: SIGPIPE is held off while writing
  bool sync_ = false;    // a regular file: flushed to the disk on Commit
  bool failed_ = false;
  bool done_ = false;
};

// Writes a whole output at once through OutputFile.
void WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace starsim::formats
