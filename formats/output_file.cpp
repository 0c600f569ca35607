#include "formats/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace starsim::formats {
namespace {

// ---------------------------------------------------------------------------
// Messages.

std::string Reason(int error) { return std::generic_category().message(error); }

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw Error("cannot write " + FileInMessage(path, FileUse::Write) + ": " + reason);
}

// ---------------------------------------------------------------------------
// Names.

// The folder part of a name without a trailing '/': "." when there is none.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor a name stands for: "-" and the names Linux gives the
// process's own open descriptors. Opening these names anew would start a
// second, independent file position (or fail, for a socket), and replacing
// them is meaningless, so they are written through the descriptor itself.
std::optional<int> DescriptorOf(std::string_view path) {
  if (path == "-" || path == "/dev/stdout") return 1;
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (!path.starts_with(folder)) continue;
    const std::string_view digits = path.substr(folder.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    int fd = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return fd;
  }
  return std::nullopt;
}

// What a name turns out to be once its symbolic links are followed.
struct Destination {
  enum class Kind { kReplace, kInPlace, kDescriptor };
  Kind kind = Kind::kReplace;
  std::string path;  // kReplace: the file to replace; kInPlace: the node to open
  int descriptor = -1;
  bool exists = false;
  struct stat status {};
};

std::string ReadLink(const std::string& requested, const std::string& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) Fail(requested, "cannot follow the link '" + link + "': " + Reason(errno));
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Destination Locate(const std::string& path) {
  if (path.empty()) Fail(path, "the file name is empty");
  if (path != "-" && path.back() == '/') Fail(path, "the name ends in '/', which names a folder");
  // The links of the last part of the name are followed one by one (the
  // kernel's limit is 40), so that a link to a file that does not exist yet
  // still creates that file and stays a link.
  constexpr int kMostLinks = 40;
  std::string current = path;
  for (int links = 0;; ++links) {
    Destination d;
    if (const std::optional<int> fd = DescriptorOf(current)) {
      d.kind = Destination::Kind::kDescriptor;
      d.descriptor = *fd;
      return d;
    }
    if (::lstat(current.c_str(), &d.status) != 0) {
      if (errno != ENOENT) Fail(path, Reason(errno));
      d.path = current;
      return d;
    }
    if (S_ISLNK(d.status.st_mode)) {
      if (links == kMostLinks) Fail(path, Reason(ELOOP));
      const std::string target = ReadLink(path, current);
      if (target.empty()) Fail(path, "the link '" + current + "' is empty");
      // A relative target is relative to the link's own folder.
      if (target.front() != '/' && current.find('/') != std::string::npos) {
        const std::string folder = FolderOf(current);
        current = folder == "/" ? "/" + target : folder + "/" + target;
      } else {
        current = target;
      }
      continue;
    }
    if (S_ISDIR(d.status.st_mode)) Fail(path, "it is a folder");
    d.path = current;
    d.exists = true;
    d.kind = S_ISREG(d.status.st_mode) ? Destination::Kind::kReplace : Destination::Kind::kInPlace;
    return d;
  }
}

void CheckDescriptor(const std::string& path, int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) Fail(path, "descriptor " + std::to_string(fd) + " is not open");
  if ((flags & O_ACCMODE) == O_RDONLY) Fail(path, "descriptor " + std::to_string(fd) + " is not open for writing");
}

// The folder a replaced file's temporary is made in must exist and be
// writable. The access check uses the effective ids and knows read-only
// file systems, so root is told no only where root really cannot write.
void CheckFolder(const std::string& path, const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) Fail(path, "the folder '" + folder + "' does not exist");
    Fail(path, "the folder '" + folder + "': " + Reason(errno));
  }
  if (!S_ISDIR(status.st_mode)) Fail(path, "'" + folder + "' is not a folder");
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    Fail(path, "the folder '" + folder + "' cannot be written: " + Reason(errno));
  }
}

// ---------------------------------------------------------------------------
// Temporary files.

// "." + as much of the target's name as fits + "." + 8 random characters,
// within the folder's limit on name length, so a temporary exists beside any
// name the folder accepts. The name is cut between UTF-8 characters.
std::string TemporaryName(const std::string& name, long nameMax) {
  constexpr std::size_t kRandom = 8;
  constexpr std::size_t kAdded = 2 + kRandom;
  const std::size_t limit = nameMax > 0 ? std::min<std::size_t>(static_cast<std::size_t>(nameMax), NAME_MAX) : NAME_MAX;
  std::size_t keep = std::min(name.size(), limit > kAdded ? limit - kAdded : 0);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;

  static std::atomic<unsigned> counter{0};
  std::array<unsigned char, kRandom> random{};
  if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
    // No entropy this early in boot: the process id, a counter and the clock
    // still differ between attempts, and O_EXCL catches any clash.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                             static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(counter++) << 40);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
    }
  }
  constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuv";
  std::string temp;
  temp.reserve(keep + kAdded);
  temp.push_back('.');
  temp.append(name, 0, keep);
  temp.push_back('.');
  for (const unsigned char byte : random) temp.push_back(kAlphabet[byte & 31u]);
  return temp;
}

// The temporaries alive now, for the signal handler: fixed storage and
// lock-free atomics only, since a handler may not allocate or lock. A slot
// goes free -> filling -> ready and back to free; the handler removes only
// ready ones. With every slot taken a temporary is still removed on every
// other path, only not on a signal.
struct CleanupSlot {
  std::atomic<int> state{0};
  int folderFd = -1;
  char name[NAME_MAX + 1] = {};
};
constexpr int kFree = 0, kFilling = 1, kReady = 2;
std::array<CleanupSlot, 32> cleanupSlots;

constexpr std::array<int, 3> kCleanupSignals = {SIGHUP, SIGINT, SIGTERM};

void RemoveTemporariesAndDie(int number) {
  const int savedErrno = errno;
  for (CleanupSlot& slot : cleanupSlots) {
    if (slot.state.load() == kReady) ::unlinkat(slot.folderFd, slot.name, 0);
  }
  errno = savedErrno;
  // Installed with SA_RESETHAND: the signal, raised again, now ends the
  // process as it would have without this handler.
  ::raise(number);
}

// Installed once, and only for signals that still have their default
// action: a program that handles a signal itself ends in its own way, and
// destructors remove the temporaries then. (A function-local static rather
// than std::call_once, whose state is a thread-local variable of the C++
// library: the Python extension reaches all of its own thread-local state
// through its own module, and the C++ library's is not in it.)
void InstallCleanupHandlers() {
  static const bool installed = [] {
    for (const int number : kCleanupSignals) {
      struct sigaction old {};
      if (::sigaction(number, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveTemporariesAndDie;
      action.sa_flags = static_cast<int>(SA_RESETHAND);
      sigemptyset(&action.sa_mask);
      ::sigaction(number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

int RegisterTemporary(int folderFd, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  InstallCleanupHandlers();
  for (std::size_t k = 0; k < cleanupSlots.size(); ++k) {
    CleanupSlot& slot = cleanupSlots[k];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    slot.folderFd = folderFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(kReady);
    return static_cast<int>(k);
  }
  return -1;
}

void UnregisterTemporary(int& slot) {
  if (slot >= 0) cleanupSlots[static_cast<std::size_t>(slot)].state.store(kFree);
  slot = -1;
}

// ---------------------------------------------------------------------------
// Writing.

// Holds SIGPIPE off the calling thread while it writes into a pipe or
// socket, so that a reader that has gone gives EPIPE, a reportable error,
// instead of ending the process; the signal that write raised is taken back.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  ~PipeSignalHeld() {
    const int savedErrno = errno;
    if (raised_ && !wasPending_) {
      const timespec none{};
      while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = savedErrno;
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool wasPending_ = false;
  bool raised_ = false;
};

// Writes everything, going on after short writes and interrupted calls.
// Returns 0 or the error.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would never end; the disk is full.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Close, where EINTR still means closed (Linux) and only real errors count.
int CloseChecked(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

}  // namespace

bool WritesToStandardOutput(const std::string& path) { return DescriptorOf(path) == 1; }

void CheckOutputPath(const std::string& path) {
  const Destination d = Locate(path);
  switch (d.kind) {
    case Destination::Kind::kDescriptor:
      CheckDescriptor(path, d.descriptor);
      return;
    case Destination::Kind::kInPlace:
      if (::faccessat(AT_FDCWD, d.path.c_str(), W_OK, AT_EACCESS) != 0) Fail(path, Reason(errno));
      return;
    case Destination::Kind::kReplace:
      CheckFolder(path, FolderOf(d.path));
      return;
  }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  try {
    const Destination d = Locate(path_);
    switch (d.kind) {
      case Destination::Kind::kDescriptor:
        CheckDescriptor(path_, d.descriptor);
        // A duplicate shares the descriptor's position and flags (a shell's
        // ">>" keeps appending) and is closed on Commit without closing the
        // process's own.
        fd_ = ::fcntl(d.descriptor, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) Fail(path_, Reason(errno));
        break;
      case Destination::Kind::kInPlace:
        // No O_CREAT: if the node has gone meanwhile, this fails rather than
        // making a regular file where a device was.
        fd_ = S_ISSOCK(d.status.st_mode) ? ConnectSocket(d.path)
                                         : ::open(d.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) Fail(path_, Reason(errno));
        break;
      case Destination::Kind::kReplace: {
        const std::string folder = FolderOf(d.path);
        CheckFolder(path_, folder);
        folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) Fail(path_, "the folder '" + folder + "': " + Reason(errno));
        finalName_ = BaseName(d.path);
        keepAttributes_ = d.exists;
        mode_ = d.status.st_mode & 07777;
        owner_ = d.status.st_uid;
        group_ = d.status.st_gid;
        // An existing file's contents are never readable by more people
        // while they are written than afterwards; a new file gets the usual
        // 0666 less the umask.
        const mode_t createMode = d.exists ? (mode_ & 0777) : 0666;
        const long nameMax = ::fpathconf(folderFd_, _PC_NAME_MAX);
        constexpr int kAttempts = 100;
        for (int attempt = 0; fd_ < 0; ++attempt) {
          tempName_ = TemporaryName(finalName_, nameMax);
          // Registered before it exists, so no moment is left in which a
          // signal would leave it behind.
          cleanupSlot_ = RegisterTemporary(folderFd_, tempName_);
          fd_ =
              ::openat(folderFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
          if (fd_ >= 0) break;
          const int error = errno;
          UnregisterTemporary(cleanupSlot_);
          tempName_.clear();
          if (error != EEXIST || attempt + 1 == kAttempts) Fail(path_, Reason(error));
        }
        break;
      }
    }
    if (folderFd_ < 0) {
      struct stat status {};
      if (::fstat(fd_, &status) != 0) Fail(path_, Reason(errno));
      // Swapped for a file or folder between the look and the open: writing
      // in place would overwrite a file without truncating it.
      if (d.kind == Destination::Kind::kInPlace && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        Fail(path_, "it changed while being opened");
      }
      stream_ = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
      sync_ = S_ISREG(status.st_mode);
    } else {
      sync_ = true;
    }
  } catch (...) {
    Discard();
    throw;
  }
}

// Starts as a finished, empty output and takes over `other`.
OutputFile::OutputFile(OutputFile&& other) noexcept : done_(true) { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (!done_) Discard();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    folderFd_ = std::exchange(other.folderFd_, -1);
    tempName_ = std::exchange(other.tempName_, {});
    finalName_ = std::move(other.finalName_);
    cleanupSlot_ = std::exchange(other.cleanupSlot_, -1);
    keepAttributes_ = other.keepAttributes_;
    mode_ = other.mode_;
    owner_ = other.owner_;
    group_ = other.group_;
    stream_ = other.stream_;
    sync_ = other.sync_;
    failed_ = other.failed_;
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (!done_) Discard();
}

void OutputFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempName_.empty() && folderFd_ >= 0) ::unlinkat(folderFd_, tempName_.c_str(), 0);
  tempName_.clear();
  // The handler's entry goes before the folder descriptor it uses.
  UnregisterTemporary(cleanupSlot_);
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
  done_ = true;
}

void OutputFile::Write(std::string_view bytes) {
  if (done_) Fail(path_, "the file is already closed");
  if (failed_) Fail(path_, "an earlier write failed");
  int error = 0;
  if (stream_) {
    PipeSignalHeld held;
    error = WriteAll(fd_, bytes);
    if (error == EPIPE) held.Raised();
  } else {
    error = WriteAll(fd_, bytes);
  }
  if (error != 0) {
    failed_ = true;
    Fail(path_, Reason(error));
  }
}

void OutputFile::Commit() {
  if (done_) Fail(path_, "the file is already closed");
  if (failed_) {
    Discard();
    Fail(path_, "an earlier write failed");
  }
  int error = 0;
  if (folderFd_ >= 0 && keepAttributes_) {
    // The owner first (a change of owner clears the set-id bits), then the
    // mode. An owner the process may not give is left as it is.
    if ((owner_ != ::geteuid() || group_ != ::getegid()) && ::fchown(fd_, owner_, group_) != 0) {
      (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    if (::fchmod(fd_, mode_) != 0) error = errno;
  }
  if (error == 0 && sync_ && ::fsync(fd_) != 0) error = errno;
  const int closeError = CloseChecked(fd_);
  fd_ = -1;
  if (error == 0) error = closeError;
  if (error == 0 && folderFd_ >= 0 && ::renameat(folderFd_, tempName_.c_str(), folderFd_, finalName_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    Discard();
    Fail(path_, Reason(error));
  }
  tempName_.clear();  // it is the file now: nothing left to remove
  Discard();
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

}  // namespace starsim::formats
