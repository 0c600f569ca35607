// Files, folders and child processes for the tests of the output writer and
// the headless runner: a temporary folder, reading a file back, and running
// a program with its standard output in a file, a pipe or a given device.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace starsim::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh, empty folder, removed with everything in it at scope exit.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "starsim-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::vector<std::string> DirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Where a child's standard output goes: a file (its text is returned), a pipe
// read by the test, or a file or device named by `path` (nothing returned).
struct StandardOutput {
  enum class Kind { kFile, kPipe, kPath };
  Kind kind = Kind::kFile;
  std::string path;
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Starts `argv` (looked up in PATH) with standard error in `errFile` and
// standard output as `to` says; `outFile` serves kFile, `outPipe` receives
// the read end for kPipe. Returns the process id, or -1 after a failure.
inline pid_t Spawn(const std::vector<std::string>& argv, const StandardOutput& to, const fs::path& outFile,
                   const fs::path& errFile, int* outPipe) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  switch (to.kind) {
    case StandardOutput::Kind::kFile:
      posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case StandardOutput::Kind::kPath:
      posix_spawn_file_actions_addopen(&actions, 1, to.path.c_str(), O_WRONLY, 0);
      break;
    case StandardOutput::Kind::kPipe:
      if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        posix_spawn_file_actions_destroy(&actions);
        return -1;
      }
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
    if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
    return -1;
  }
  if (outPipe != nullptr) *outPipe = pipeEnds[0];
  return pid;
}

inline int WaitFor(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Runs `argv` to its end and returns what it wrote.
inline Outcome RunProgram(const std::vector<std::string>& argv, const StandardOutput& to = {}) {
  const TempDir dir;
  const fs::path outFile = dir / "out", errFile = dir / "err";
  int outPipe = -1;
  const pid_t pid = Spawn(argv, to, outFile, errFile, &outPipe);
  if (pid < 0) return {};
  Outcome outcome;
  if (outPipe >= 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(outPipe, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      outcome.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(outPipe);
  }
  outcome.status = WaitFor(pid);
  if (to.kind == StandardOutput::Kind::kFile) outcome.out = ReadFile(outFile);
  outcome.err = ReadFile(errFile);
  return outcome;
}

// The command words that start starsim-batch (its path in STARSIM_BATCH). A
// cross build runs it under the emulator that runs the tests: its command
// words, separated by spaces, in STARSIM_BATCH_EMULATOR. Empty, with a test
// failure, outside ctest.
inline std::vector<std::string> BatchCommand() {
  const char* program = std::getenv("STARSIM_BATCH");
  if (program == nullptr) {
    ADD_FAILURE() << "STARSIM_BATCH is not set (run the tests through ctest)";
    return {};
  }
  std::vector<std::string> argv;
  if (const char* emulator = std::getenv("STARSIM_BATCH_EMULATOR"); emulator != nullptr) {
    std::istringstream words{std::string(emulator)};
    for (std::string word; words >> word;) argv.push_back(word);
  }
  argv.emplace_back(program);
  return argv;
}

// starsim-batch with `args`, started through `prefix` (a command such as
// timeout) when one is given.
inline Outcome RunBatch(const std::vector<std::string>& args, const StandardOutput& to = {},
                        const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> command = BatchCommand();
  if (command.empty()) return {};
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), command.begin(), command.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, to);
}

}  // namespace starsim::testing
