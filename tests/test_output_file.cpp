// The output writer: what each kind of target becomes, in process and
// through starsim-batch as a user would name it, and that no failure leaves a
// temporary file or a damaged original behind.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "formats/output_file.h"

namespace {

namespace fs = std::filesystem;
namespace formats = starsim::formats;
using nlohmann::json;
using starsim::testing::DirEntries;
using starsim::testing::Outcome;
using starsim::testing::ReadFile;
using starsim::testing::RunBatch;
using starsim::testing::StandardOutput;
using starsim::testing::TempDir;

using Names = std::vector<std::string>;

// lstat, so a symbolic link reports its own type instead of its target's; a failed call is
// reported and the zeroed mode is returned.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

mode_t CurrentUmask() {
  // The mask can only be read by setting it, so it is set back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Binary mode writes the bytes unchanged, and any earlier content is truncated.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Expects `action` to throw an Error whose message holds `part`.
template <typename Action>
void ExpectOutputError(Action action, const std::string& part, const std::string& context) {
  try {
    // Only formats::Error is caught, so an exception of any other type escapes the test.
    action();
    ADD_FAILURE() << context << ": no error";
  } catch (const formats::Error& e) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << context << ": " << e.what();
  }
}

// ---------------------------------------------------------------------------
// Every kind of target through starsim-batch --dump, as the user names it.

const std::regex kSummary(R"(run 1  passes 3  passes/s \S+  StarCount \S+  mergers \d+  rmin \S+ \(\d+, \d+\)\n)");

// A dump of the three passes every case runs.
void ExpectDump(const std::string& text, const std::string& where) {
  // The dump must parse as JSON and report the three passes that each case's default arguments ask
  // for.
  json dump;
  try {
    dump = json::parse(text);
  } catch (const json::exception& e) {
    ADD_FAILURE() << where << " holds no JSON: " << e.what() << ": " << text.substr(0, 80);
    return;
  }
  EXPECT_EQ(dump["passCount"], 3) << where;
}

struct Scene {
  TempDir dir;   // the case's folder: what is left in it is checked
  TempDir side;  // what a case keeps outside it
  // Three passes keep each run short and match the passCount that ExpectDump expects.
  std::vector<std::string> args = {"--passes", "3"};
  std::vector<std::string> prefix;  // runs the program through this command
  // Where the child's standard output goes: a pipe or a path.
  StandardOutput to;
  // The pid of a helper process that the test kills after the check, if it is still set.
  pid_t reader = -1;
  std::string skip;  // why the case cannot run here

  // The case is about failing before the run: a run this long would not
  // end in time.
  void OnlyBeforeTheRun() {
    // A run of two billion passes would take far too long; timeout ends it after 60 seconds if the
    // writer does not fail first.
    args = {"--stars", "1000", "--passes", "2000000000"};
    prefix = {"timeout", "60"};
  }
};

// The dump on standard output, the summary on standard error.
void ExpectDumpOnStandardOutput(Scene&, const Outcome& o) {
  ExpectDump(o.out, "standard output");
  EXPECT_TRUE(std::regex_match(o.err, kSummary)) << o.err;
}

// One row of the table: `status` is the exit status that is expected, and `check` looks at the
// scene and at what the run printed.
struct OutputCase {
  const char* name;
  // Prepares the scene and returns the --dump argument ("" for none).
  std::string (*prepare)(Scene& scene);
  int status;
  void (*check)(Scene& scene, const Outcome& outcome);
};

const OutputCase kOutputCases[] = {
    {"RegularFileKeepsItsMode",
     [](Scene& s) {
       // Longer than the dump's beginning is not, so a writer that left the old tail would spoil
       // the JSON; the mode 0600 must survive the replacement.
       WriteText(s.dir / "out.json", "an older and much longer content");
       fs::permissions(s.dir / "out.json", fs::perms::owner_read | fs::perms::owner_write);
       return (s.dir / "out.json").string();
     },
     0,
     [](Scene& s, const Outcome& o) {
       ExpectDump(ReadFile(s.dir / "out.json"), "the file");
       // & 07777 keeps the permission and special bits and drops the file-type bits.
       EXPECT_EQ(ModeOf(s.dir / "out.json") & 07777, 0600u);
       // Only the file remains: no temporary is left beside it.
       EXPECT_EQ(DirEntries(s.dir.path()), Names{"out.json"});
       // With the dump in a file, the summary goes to standard output.
       EXPECT_TRUE(std::regex_match(o.out, kSummary)) << o.out;
     }},
    {"MissingFileIsCreated", [](Scene& s) { return (s.dir / "new.json").string(); }, 0,
     [](Scene& s, const Outcome&) {
       ExpectDump(ReadFile(s.dir / "new.json"), "the file");
       // A new file gets 0666 less the umask, as open with mode 0666 creates it; with umask 022
       // that is 0644.
       EXPECT_EQ(ModeOf(s.dir / "new.json") & 07777, 0666u & ~CurrentUmask());
       EXPECT_EQ(DirEntries(s.dir.path()), Names{"new.json"});
     }},
    {"SymbolicLinkStaysALinkAndItsTargetIsReplaced",
     [](Scene& s) {
       WriteText(s.dir / "target.json", "old");
       // A relative target is resolved against the link's folder.
       fs::create_symlink("target.json", s.dir / "link.json");
       return (s.dir / "link.json").string();
     },
     0,
     [](Scene& s, const Outcome&) {
       ASSERT_TRUE(fs::is_symlink(s.dir / "link.json"));
       EXPECT_EQ(fs::read_symlink(s.dir / "link.json"), "target.json");
       ExpectDump(ReadFile(s.dir / "target.json"), "the link's target");
       EXPECT_EQ(DirEntries(s.dir.path()), (Names{"link.json", "target.json"}));
     }},
    {"DeviceNodeStaysADevice",
     [](Scene& s) {
       // The same device as /dev/null, made for the test: a writer that
       // replaced it would turn it into a regular file.
       struct statvfs fsInfo {};
       if (::geteuid() != 0) {
         s.skip = "making a device node needs root";
       } else if (::statvfs(s.dir.path().c_str(), &fsInfo) == 0 && (fsInfo.f_flag & ST_NODEV) != 0) {
         s.skip = "the temporary folder's file system does not open device nodes";
       } else if (::mknod((s.dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
         s.skip = std::string("mknod: ") + std::strerror(errno);
       }
       return (s.dir / "null").string();
     },
     0,
     [](Scene& s, const Outcome&) {
       struct stat status {};
       ASSERT_EQ(::lstat((s.dir / "null").c_str(), &status), 0);
       EXPECT_TRUE(S_ISCHR(status.st_mode));
       // An unchanged device number shows the node was written in place, not replaced by another.
       EXPECT_EQ(status.st_rdev, makedev(1, 3));
       EXPECT_EQ(DirEntries(s.dir.path()), Names{"null"});
     }},
    {"FifoIsWrittenToItsReader",
     [](Scene& s) {
       const fs::path fifo = s.dir / "fifo";
       if (::mkfifo(fifo.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
       // The reader must exist before the run, because opening a FIFO for writing blocks until a
       // reader opens it; cat copies what it reads into side/read.
       s.reader = starsim::testing::Spawn({"cat", fifo.string()}, {}, s.side / "read", s.side / "read.err", nullptr);
       return fifo.string();
     },
     0,
     [](Scene& s, const Outcome&) {
       // cat exits 0 once the writer closes its end; `reader` is reset so the test body does not
       // kill a process that has already been reaped.
       ASSERT_EQ(starsim::testing::WaitFor(s.reader), 0);
       s.reader = -1;
       ExpectDump(ReadFile(s.side / "read"), "what the reader read");
       EXPECT_TRUE(S_ISFIFO(ModeOf(s.dir / "fifo")));
       EXPECT_EQ(DirEntries(s.dir.path()), Names{"fifo"});
     }},
    {"DashIntoAPipeMovesTheSummaryToStandardError",
     [](Scene& s) {
       // A pipe keeps the dump away from the terminal and captures it in o.out.
       s.to.kind = StandardOutput::Kind::kPipe;
       return std::string("-");
     },
     0, ExpectDumpOnStandardOutput},
    {"DevStdoutIsStandardOutput",
     [](Scene& s) {
       s.to.kind = StandardOutput::Kind::kPipe;
       return std::string("/dev/stdout");
     },
     0, ExpectDumpOnStandardOutput},
    {"NameOf255Bytes", [](Scene& s) { return (s.dir / (std::string(250, 'n') + ".json")).string(); }, 0,
     [](Scene& s, const Outcome& o) {
       const std::string name = std::string(250, 'n') + ".json";
       ExpectDump(ReadFile(s.dir / name), "the file");
       EXPECT_EQ(DirEntries(s.dir.path()), Names{name});
       // Nothing at all is printed to standard error in this case.
       EXPECT_EQ(o.err, "");
     }},
    {"ReadOnlyFolderFailsBeforeTheRun",
     [](Scene& s) {
       s.OnlyBeforeTheRun();
       fs::create_directory(s.dir / "ro");
       // r-x for everyone: the folder can be searched but not written.
       fs::permissions(s.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       if (::geteuid() == 0) {
         // Root writes into any folder whatever its mode; as nobody the
         // kernel refuses.
         const passwd* nobody = ::getpwnam("nobody");
         if (nobody == nullptr) {
           s.skip = "no user 'nobody' to run as";
         } else {
           // nobody must be able to enter the case folder to reach ro.
           fs::permissions(s.dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
           // setpriv goes before timeout in the prefix, so timeout and the program both run as
           // nobody.
           s.prefix.insert(s.prefix.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                              "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
         }
       }
       return (s.dir / "ro" / "out.json").string();
     },
     1,
     [](Scene& s, const Outcome& o) {
       // The message names the output path first and then the folder at fault.
       EXPECT_NE(o.err.find("/ro/out.json': the folder '"), std::string::npos) << o.err;
       EXPECT_NE(o.err.find("cannot be written: Permission denied"), std::string::npos) << o.err;
       EXPECT_EQ(o.out, "");
       // The failed check creates nothing in the folder.
       EXPECT_TRUE(fs::is_empty(s.dir / "ro"));
     }},
    {"MissingFolderFailsBeforeTheRun",
     [](Scene& s) {
       s.OnlyBeforeTheRun();
       return (s.dir / "missing" / "out.json").string();
     },
     1,
     [](Scene& s, const Outcome& o) {
       EXPECT_NE(o.err.find("/missing/out.json': the folder '"), std::string::npos) << o.err;
       EXPECT_NE(o.err.find("' does not exist"), std::string::npos) << o.err;
       EXPECT_EQ(o.out, "");
       // The missing folder is not created.
       EXPECT_TRUE(fs::is_empty(s.dir.path()));
     }},
    {"FolderGivenAsTheFileFailsBeforeTheRun",
     [](Scene& s) {
       s.OnlyBeforeTheRun();
       fs::create_directory(s.dir / "sub");
       return (s.dir / "sub").string();
     },
     1,
     [](Scene& s, const Outcome& o) {
       EXPECT_NE(o.err.find("/sub': it is a folder"), std::string::npos) << o.err;
       EXPECT_EQ(o.out, "");
       EXPECT_EQ(DirEntries(s.dir.path()), Names{"sub"});
       EXPECT_TRUE(fs::is_empty(s.dir / "sub"));
     }},
    {"DevFullAsTheFile", [](Scene&) { return std::string("/dev/full"); }, 1,
     [](Scene&, const Outcome& o) {
       // Writes to /dev/full fail with ENOSPC; the mode check shows the node was not replaced by a
       // regular file.
       EXPECT_NE(o.err.find("cannot write '/dev/full': No space left on device"), std::string::npos) << o.err;
       EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
     }},
    {"DashIntoDevFull",
     [](Scene& s) {
       // The child's standard output is opened on /dev/full, so writing the dump there fails.
       s.to = {StandardOutput::Kind::kPath, "/dev/full"};
       return std::string("-");
     },
     1,
     [](Scene&, const Outcome& o) {
       EXPECT_NE(o.err.find("cannot write standard output: No space left on device"), std::string::npos) << o.err;
       // The summary still reaches standard error.
       EXPECT_NE(o.err.find("passes 3  "), std::string::npos) << o.err;
     }},
    {"SummaryIntoDevFull",
     [](Scene& s) {
       s.to = {StandardOutput::Kind::kPath, "/dev/full"};
       // Without --dump only the summary goes to the full standard output.
       return std::string();
     },
     1,
     [](Scene&, const Outcome& o) {
       // The error line is all that reaches standard error.
       EXPECT_EQ(o.err, "starsim-batch: cannot write standard output: No space left on device\n");
     }},
    {"HelpIntoDevFull",
     [](Scene& s) {
       s.to = {StandardOutput::Kind::kPath, "/dev/full"};
       s.args = {"--help"};
       return std::string();
     },
     1,
     [](Scene&, const Outcome& o) {
       EXPECT_NE(o.err.find("cannot write standard output: No space left on device"), std::string::npos) << o.err;
     }},
};

// Shown in test names and failures instead of the case's bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputTarget : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputTarget, WritesWhatTheTargetIs) {
  const OutputCase& c = GetParam();
  Scene scene;
  // prepare runs first because it is where `skip` gets set.
  const std::string dump = c.prepare(scene);
  if (!scene.skip.empty()) GTEST_SKIP() << scene.skip;
  std::vector<std::string> args = scene.args;
  if (!dump.empty()) args.insert(args.end(), {"--dump", dump});
  const Outcome outcome = RunBatch(args, scene.to, scene.prefix);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  c.check(scene, outcome);
  // An ASSERT that failed in the check returns before WaitFor, leaving the reader running; it is
  // killed and reaped here.
  if (scene.reader > 0) {
    ::kill(scene.reader, SIGKILL);
    starsim::testing::WaitFor(scene.reader);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputTarget, ::testing::ValuesIn(kOutputCases));

// ---------------------------------------------------------------------------
// The writer in process.

TEST(CheckOutputPath, RefusesWhatCannotBeWrittenAndTouchesNothing) {
  const TempDir dir;
  WriteText(dir / "file", "kept");
  fs::create_directory(dir / "sub");
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  // Closing a copy of the descriptor gives a number that is known to be closed, because nothing
  // opens a descriptor in between.
  int closed = ::dup(readOnly);
  ::close(closed);
  const struct {
    std::string path, reason;
  } cases[] = {
      {"", "the file name is empty"},
      {(dir / "missing" / "x").string(), "the folder '" + (dir / "missing").string() + "' does not exist"},
      {(dir / "sub").string(), "it is a folder"},
      {(dir / "sub").string() + "/", "names a folder"},
      {(dir / "new").string() + "/", "names a folder"},
      {(dir / "file" / "x").string(), "Not a directory"},
      {(dir / std::string(256, 'n')).string(), "File name too long"},
      {"/dev/fd/" + std::to_string(closed), "is not open"},
      {"/dev/fd/" + std::to_string(readOnly), "is not open for writing"},
  };
  // The check and the write must both refuse with the same reason, and neither may leave anything
  // in the folder.
  for (const auto& c : cases) {
    ExpectOutputError([&] { formats::CheckOutputPath(c.path); }, c.reason, "check of '" + c.path + "'");
    ExpectOutputError([&] { formats::WriteOutputFile(c.path, "data"); }, c.reason, "write to '" + c.path + "'");
    EXPECT_EQ(DirEntries(dir.path()), (Names{"file", "sub"})) << c.path;
  }
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_EQ(ReadFile(dir / "file"), "kept");
  ::close(readOnly);

  // "new" does not exist but its folder does, so it is acceptable; the later entry check shows
  // that checking creates nothing.
  for (const std::string& fine : {std::string("-"), (dir / "file").string(), (dir / "new").string(),
                                  std::string("/dev/null"), std::string("/dev/stderr")}) {
    EXPECT_NO_THROW(formats::CheckOutputPath(fine)) << fine;
  }
  EXPECT_EQ(DirEntries(dir.path()), (Names{"file", "sub"}));
}

TEST(OutputFile, StreamsWritesAndReplacesTheFileOnlyOnCommit) {
  const TempDir dir;
  const fs::path file = dir / "out.csv";
  WriteText(file, "an older and much longer content");
  formats::OutputFile out(file.string());
  out.Write("a,b\n");
  out.Write("1,2\n");
  EXPECT_EQ(ReadFile(file), "an older and much longer content");
  // While the output is being written, its temporary sits beside the file.
  EXPECT_EQ(DirEntries(dir.path()).size(), 2u);  // the file and its temporary
  out.Commit();
  EXPECT_EQ(ReadFile(file), "a,b\n1,2\n");
  EXPECT_EQ(DirEntries(dir.path()), Names{"out.csv"});
  // After Commit the writer is closed, so any further write throws.
  ExpectOutputError([&] { out.Write("late"); }, "already closed", "write after commit");
}

TEST(OutputFile, WithoutCommitLeavesTheOriginalAndNothingElse) {
  const TempDir dir;
  const fs::path file = dir / "out.json";
  WriteText(file, "kept");
  {
    formats::OutputFile out(file.string());
    out.Write("half a fi");
    // Both objects are destroyed without a Commit at the end of the block, so the original must
    // stay as it was.
    formats::OutputFile moved(std::move(out));  // the temporary goes with the move
  }
  EXPECT_EQ(ReadFile(file), "kept");
  EXPECT_EQ(DirEntries(dir.path()), Names{"out.json"});
}

TEST(OutputFile, FailedRenameRemovesTheTemporaryAndNamesTheFile) {
  const TempDir dir;
  const fs::path file = dir / "out.json";
  formats::OutputFile out(file.string());
  out.Write("data");
  // Renaming a file onto a folder fails with EISDIR, which Commit must report with the file's
  // name.
  fs::create_directory(file);  // the name becomes a folder while the output is written
  ExpectOutputError([&] { out.Commit(); }, "'" + file.string() + "': Is a directory", "commit");
  EXPECT_EQ(DirEntries(dir.path()), Names{"out.json"});
  // The temporary was not moved into the folder.
  EXPECT_TRUE(fs::is_empty(file));
}

// Writes more than the file size limit lets through, in a child process
// (the limit and SIGXFSZ are process-wide); exits 0 when the error names the
// file and the reason.
void WriteBeyondTheSizeLimit(const fs::path& file) {
  ::signal(SIGXFSZ, SIG_IGN);
  // Soft limit of 1000 bytes, hard limit left unlimited.
  const rlimit limit{1000, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  bool named = false;
  try {
    // The first write stops short at the limit, the next one fails.
    formats::WriteOutputFile(file.string(), std::string(5000, 'x'));
  } catch (const formats::Error& e) {
    // The message must match exactly, with the file's name and the reason.
    named = std::string(e.what()) == "cannot write '" + file.string() + "': File too large";
  }
  // _Exit ends the death-test child without running destructors or atexit handlers.
  std::_Exit(named ? 0 : 1);
}

TEST(OutputFileDeathTest, FailedWriteKeepsTheOriginalAndRemovesTheTemporary) {
  const TempDir dir;
  const fs::path file = dir / "out.json";
  WriteText(file, "kept");
  // The limit applies only in the child; the parent checks the folder after the child exits.
  EXPECT_EXIT(WriteBeyondTheSizeLimit(file), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(file), "kept");
  EXPECT_EQ(DirEntries(dir.path()), Names{"out.json"});
}

TEST(OutputFileDeathTest, TerminationSignalRemovesTheTemporary) {
  const TempDir dir;
  const fs::path file = dir / "out.json";
  WriteText(file, "kept");
  // The process must still die by SIGTERM, so whatever removes the temporary must not stop the
  // signal from ending it.
  EXPECT_EXIT(
      {
        formats::OutputFile out(file.string());
        out.Write("half a fi");
        ::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(ReadFile(file), "kept");
  EXPECT_EQ(DirEntries(dir.path()), Names{"out.json"});
}

TEST(OutputFile, PipeWithoutReaderFailsWithoutEndingTheProcess) {
  int ends[2];
  // With no read end open, writes fail with EPIPE and raise SIGPIPE.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  const std::string path = "/dev/fd/" + std::to_string(ends[1]);
  ExpectOutputError([&] { formats::WriteOutputFile(path, "data"); }, "'" + path + "': Broken pipe", "write");
  sigset_t pending;
  ::sigpending(&pending);
  // The test process survived, and no SIGPIPE is left pending either.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ::close(ends[1]);
}

TEST(OutputFile, SocketIsConnectedAndWritten) {
  const TempDir dir;
  const fs::path socketPath = dir / "sock";
  // A listening UNIX socket stands in as the output target.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL.
  ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  // The connection waits in the backlog and the bytes in its buffer, so one
  // thread can write first and accept afterwards.
  formats::WriteOutputFile(socketPath.string(), "through the socket");
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string received;
  char buffer[256];
  // Reads until end of file, which arrives once the writer has closed its end.
  for (ssize_t n; (n = ::read(peer, buffer, sizeof(buffer))) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(received, "through the socket");
  // No temporary is left beside the socket.
  EXPECT_EQ(DirEntries(dir.path()), Names{"sock"});
  ::close(peer);
  ::close(listener);
}

TEST(WritesToStandardOutput, OnlyNamesOfDescriptorOne) {
  // Each of these names refers to descriptor 1.
  for (const char* path : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    EXPECT_TRUE(formats::WritesToStandardOutput(path)) << path;
  }
  // "./-" is a file named '-', "/dev/fd/1x" is not a descriptor name, and the others are other
  // files or descriptors.
  for (const char* path : {"./-", "/dev/stderr", "/dev/fd/10", "/dev/fd/1x", "out.json", ""}) {
    EXPECT_FALSE(formats::WritesToStandardOutput(path)) << path;
  }
}

}  // namespace
