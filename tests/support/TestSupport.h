// Shared test support: temporary directories, file bytes, and running the built binary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantu::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Path of name inside the directory ("" gives the directory itself).
  std::string Path(std::string_view name = {}) const;
  std::string Root;
};

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirectory(const std::string& path);
// The names in a directory, hidden ones included, in byte order.
std::vector<std::string> FilesIn(const std::string& directory);
// Whether name is that of a report's temporary file: ".zantu-", a process id, "-", eight
// letters a-z or digits, ".tmp".
bool IsTemporaryReportName(std::string_view name);

struct RunOptions {
  std::string WorkingDirectory;              // empty: the test's own
  std::optional<std::string> StandardInput;  // bytes fed to standard input; default /dev/null
  bool Detached = true;                      // new session, no controlling terminal
  std::optional<unsigned> RunAsUser;         // uid (and gid) to drop to with setpriv
  std::vector<std::string> Environment;      // extra NAME=value entries
  std::vector<std::string> Prefix;           // wrapper command put in front of argv
  std::string StandardOutputPath;            // when set, stdout goes to this file instead
  int TimeoutSeconds = 60;
};

struct RunResult {
  int ExitCode = -1;  // exit status, or 128 + signal
  bool TimedOut = false;
  std::string Output;  // standard output bytes (empty when redirected to a file)
  std::string Errors;  // standard error bytes
  pid_t Process = 0;   // the child's process id
};

// Runs the built zantu with the arguments exactly as given (one argv entry each).
RunResult RunZantu(const std::vector<std::string>& arguments, const RunOptions& options = {});
// Runs any program (argv[0] looked up in PATH).
RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// The user tests run the program as when they need one other than root (RunAsUser).
constexpr unsigned NobodyUser = 65534;
// Why the built program cannot be run as nobody here: "" when it can, which needs the tests to
// run as root and nobody to reach the binary (a build inside a private directory hides it).
std::string WhyNobodyCannotRunZantu();
// Why nobody cannot run the program on path here (it cannot run it, or may not read the path,
// as when a directory above it is private): "" when it can.
std::string WhyNobodyCannotRead(const std::string& path);

// Runs body in a forked child with no controlling terminal whose standard output is
// outputPath (created or emptied); the child's exit status, or 128 + the signal that ended it.
// A body that returns ends the child with 98.
int ExitCodeInChild(const std::string& outputPath, const std::function<void()>& body);

// A lock on a file taken as another run of the program takes it (flock), held until Release
// or destruction; the file is created when missing. Descriptor is -1 when that failed.
struct HeldLock {
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release();
  int Descriptor = -1;
};

// The processes whose requests wait for a lock on the file at path, as the kernel lists them
// in /proc/locks.
std::vector<int> LockWaitersOn(const std::string& path);
// Waits until count requests wait for the lock on the file at path; false should that not
// come within a minute, which only a fault makes so.
bool AwaitLockWaiters(const std::string& path, int count);

// Path of the built binary and of the source tree.
std::string ZantuBinary();
std::string SourceDirectory();

// The path of name in the shared corpus of real bases, found beside the project's root as CI
// lays it out (the clone's parent holds shared/corpus-public); the corpus itself for "".
std::string CorpusPath(std::string_view name = {});
// Why a test that needs the corpus file at path cannot run: empty when the file is there.
std::string MissingCorpusReason(const std::string& path);
// Whether a missing corpus fails the tests that need it rather than skipping them: the
// environment variable ZANTU_REQUIRE_CORPUS set to anything but "" or "0", as CI sets it.
bool CorpusRequired();

// Ends the test when the corpus file at path is missing: skipped with the reason, or failed
// where the corpus is required (CorpusRequired).
#define ZANTU_SKIP_WITHOUT_CORPUS(path)                                         \
  do {                                                                          \
    if (std::string zantuMissing = ::zantu::testing::MissingCorpusReason(path); \
        !zantuMissing.empty()) {                                                \
      if (::zantu::testing::CorpusRequired()) GTEST_FAIL() << zantuMissing;     \
      GTEST_SKIP() << zantuMissing;                                             \
    }                                                                           \
  } while (false)

// Bytes as a readable C-like literal, for failure messages.
std::string Escaped(std::string_view bytes);

// Words as "[one][two]", each Escaped: a list in one string, for comparisons and messages.
std::string Joined(const std::vector<std::string>& words);
// The blank-separated words of text, as the shell splits them: a quote of one of quotes groups
// up to the same quote again, and both are removed.
std::vector<std::string> QuotedWords(std::string_view text, std::string_view quotes);

// A DOS form that a user may type for a host path: "C:", then the path with its links
// resolved, backslashes for slashes and a-z in capitals.
std::string DosPathOf(const std::string& hostPath);

// Paths longer than the kernel takes whole: made, written and read a directory at a time.
// MakeDeepDirectory makes root + relative ("/a/b...") and returns it.
std::string MakeDeepDirectory(const std::string& root, const std::string& relative);
void WriteDeepFile(const std::string& path, std::string_view bytes);
std::string ReadDeepFile(const std::string& path);

// The Squish scan's progress line as a file or a pipe receives it: once, the final count
// written over the first, ended by a line end. basePath is the base as shown: its data file's
// host path without the extension.
std::string SquishProgressLine(const std::string& basePath, int count);
// What that line holds from column 19 up to "in": the count in a field of four, one blank.
std::string SquishCountField(std::int64_t count);
// The progress line of a message-by-message scan (*.MSG, JAM) of count messages, the same
// way: "Processing message N of N in " and the path shown.
std::string MessageProgressLine(int count, const std::string& displayPath);

// Environment entries that stop the clock of the program run with them at time
// ("2026-03-07 09:05:03"). libfaketime is preloaded directly, and keeps its state in a
// semaphore and a shared memory object named after the process id (in /dev/shm). It removes
// them at exit, but the program ends with _exit, and a later process given the same id would
// refuse to start ("File exists"): RunCommand removes them for each child it runs, before it
// starts and once it has ended, and a TmuxSession for each program of a ProgramLine.
std::vector<std::string> FixedClock(const std::string& time);
// Removes the state that libfaketime keeps under process id.
void RemoveClockState(pid_t process);

// Goldens of what the program shows, written out here, never taken from the program.
// The banner's line, without its line end.
inline const std::string ExpectedBanner =
    "[ ZANTU ] v2.2 (01/06/94) FidoNet origin line statistics";
// Where the build installs the manual (a prefix of up to 19 characters keeps the usage
// screen's last line on one row, as below).
inline const std::string InstalledManualPath = ZANTU_MANUAL_PATH;
// The usage screen as standard output in a file or a pipe gets it, lines ended by LF.
inline const std::string ExpectedUsage =
    "Zantu [/P<path>] [/F<-|+><file>] [/L<#>] [/T<title>] [/N] [/S<a|o><+|->] [/$]\n"
    "      [/J] [/C<set>]\n"
    "\n"
    "    /P   = Path to fido style (*.msg) messages\n"
    "    /F-  = Name of output file (overwrites)\n"
    "    /F+  = Name of output file (appends)\n"
    "    /T   = Text of custom title for output file\n"
    "    /N   = Extract Net/Node numbers only\n"
    "    /L#  = Line spacing for output file (# = 0 to 10)\n"
    "    /Sa+ = Sort by activity in ascending order\n"
    "    /Sa- = Sort by activity in descending order\n"
    "    /So+ = Sort by origin in ascending order\n"
    "    /So- = Sort by origin in descending order\n"
    "    /$   = SQUISH format message base\n"
    "    /J   = JAM format message base\n"
    "    /C   = Character set of messages without a CHRS kludge (CP866, UTF-8 ...)\n"
    "\n"
    "  Please read " +
    InstalledManualPath + " for greater detail.\n";
// The report's frame row without a custom title: origin layout, node layout.
inline const std::string WideFrame =
    "==============================( [ ZANTU ] v2.2 )==============================";
inline const std::string NarrowFrame = "===========( [ ZANTU ] v2.2 )===========";

}  // namespace zantu::testing
