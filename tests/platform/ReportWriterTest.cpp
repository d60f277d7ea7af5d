/*
 * These tests take a ReportWriter through its life: opened by creating or appending, given text,
 * then closed to complete the report or discarded to drop it. Most work in a fresh temporary
 * directory and compare file contents, directory listings and permission bits, often while the
 * report is still open as well as at the end. Names mostly pass through FindHostPath first,
 * because the writer is handed a host path and not what the user typed. Cases that end the
 * process, lower its limits or change its user run in a forked child, which reports by its exit
 * code while the parent inspects what is left on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/files/DataFile.h"
#include "platform/files/MessageFile.h"
#include "platform/files/ReportFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "platform/system/System.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::Escaped;
using testing::FilesIn;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The lookup's state is dropped on purpose: a missing file still yields a usable path, with
// existing directories in their real case and the rest as typed, and that is what creation needs.
std::string Expanded(const std::string& hostPath) { return FindHostPath(hostPath).Path; }

// CreateReportFile at the host path that a user typing this name gets.
bool CreateAsTyped(ReportWriter& writer, const std::string& typed) {
  return CreateReportFile(writer, Expanded(typed));
}

// The mask strips the file type and keeps the permission, set-id and sticky bits. A file that
// cannot be examined gives 0, which differs from each mode the tests expect.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs check in a child process as the user nobody and returns its exit code; -1 when this
// process cannot change its user.
template <typename Check>
int ExitCodeAsNobody(Check check) {
  if (::geteuid() != 0) return -1;
  pid_t child = ::fork();
  // The group has to change first, since after setuid has given up root the call to setgid would
  // be refused. Exit code 99 marks a failed change, apart from the small numbers that the checks
  // return. _exit keeps the child from running the test program's own exit handlers.
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by a signal is mapped as shells do it: SIGSEGV, number 11 on Linux, gives 139, which no
  // check returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ReportWriter, CreatesANewFileUnderItsNameAsTyped) {
  TempDir dir;
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("Origins.txt")));
  EXPECT_TRUE(IsReportFileOpen(writer));
  EXPECT_TRUE(WriteReportText(writer, "line one\r\n"));
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end. Ctrl-Z and 0xff must pass through as ordinary bytes too.
  EXPECT_TRUE(WriteReportText(writer, std::string("\x00\x1a\xff", 3)));
  // Only the complete report makes the file.
  EXPECT_FALSE(testing::FileExists(dir.Path("Origins.txt")));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_FALSE(IsReportFileOpen(writer));
  // 13 is the 10 bytes of the first write, its CR and LF included, plus the 3 of the second.
  EXPECT_EQ(ReadFileBytes(dir.Path("Origins.txt")), std::string("line one\r\n\x00\x1a\xff", 13));
  EXPECT_FALSE(testing::FileExists(dir.Path("ORIGINS.TXT")));
}

TEST(ReportWriter, AnExistingFileFoundWhateverItsCaseIsReplacedWhenTheReportIsComplete) {
  TempDir dir;
  WriteFileBytes(dir.Path("Report.txt"), "old contents that must go");
  ReportWriter writer;
  // The lookup turns REPORT.TXT into the existing Report.txt, so the writer is opened on the old
  // file's own spelling and no second file may appear beside it.
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("REPORT.TXT")));
  EXPECT_TRUE(WriteReportText(writer, std::string(100000, 'n')));  // past the buffer
  // By now more than a bufferful has been handed over, so this shows that the overflow went
  // somewhere other than the target.
  EXPECT_EQ(ReadFileBytes(dir.Path("Report.txt")), "old contents that must go");
  EXPECT_TRUE(WriteReportText(writer, "new"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("Report.txt")), std::string(100000, 'n') + "new");
  EXPECT_FALSE(testing::FileExists(dir.Path("REPORT.TXT")));
  // The listing includes hidden names, so a temporary file left behind would show up here as a
  // second entry.
  EXPECT_EQ(FilesIn(dir.Root), std::vector<std::string>{"Report.txt"});
}

// However a report ends before it is complete (dropped, the process stopped, standard output
// failed, a signal), the old file keeps every byte, a new one is never made, and the
// temporary file is gone.
TEST(ReportWriter, AnUnfinishedReportLeavesTheFileAsItWasAndNothingBehind) {
  // The Ctrl-Z at the end gives an append something to cut, so a cut made before the report is
  // complete would show as a changed old file.
  const std::string old = std::string(300000, 'o') + "\x1a";
  const std::string report(100000, 'n');  // more than the writer buffers: written at once
  // End gets the open writer in the child and has to bring the process to its end, by an exit, a
  // failed output or a signal. Output is where the child's standard output goes.
  struct Row {
    std::string Name;
    std::string Output;
    std::function<void(ReportWriter&)> End;
    int ExitCode;
  };
  const std::vector<Row> rows = {
      {"discarded", "/dev/null",
       [](ReportWriter& writer) {
         DiscardReportFile(writer);
         ::_exit(0);
       },
       0},
      {"stopped", "/dev/null", [](ReportWriter&) { EndProcess(2); }, 2},
      {"output failed", "/dev/full",
       [](ReportWriter&) {
         // /dev/full refuses what is written to it as a full disk would. The expected code 2
         // therefore comes from the console code ending the process by itself; the lambda makes no
         // exit call of its own.
         StartConsole();
         WriteText(std::string(100000, 'x'));
         FlushConsole();
       },
       2},
      {"terminated", "/dev/null", [](ReportWriter&) { ::raise(SIGTERM); }, 128 + SIGTERM},
      {"interrupted", "/dev/null", [](ReportWriter&) { ::raise(SIGINT); }, 128 + SIGINT},
      {"hung up", "/dev/null", [](ReportWriter&) { ::raise(SIGHUP); }, 128 + SIGHUP},
      {"quit", "/dev/null", [](ReportWriter&) { ::raise(SIGQUIT); }, 128 + SIGQUIT},
  };
  for (const Row& row : rows) {
    // Each way of ending runs four times: creating and appending, with and without an old file.
    for (bool append : {false, true}) {
      for (bool exists : {true, false}) {
        SCOPED_TRACE(row.Name + (append ? ", appending" : ", creating") +
                     (exists ? " over a file" : " a new file"));
        TempDir dir;
        if (exists) WriteFileBytes(dir.Path("REPORT.TXT"), old);
        int code = testing::ExitCodeInChild(row.Output, [&] {
          // As a process started from a shell gets them, whatever the test runner ignores.
          for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            ::signal(signalNumber, SIG_DFL);
          }
          // The default action of SIGQUIT dumps core, and a limit of zero keeps that dump from
          // being written.
          rlimit noCore{0, 0};
          ::setrlimit(RLIMIT_CORE, &noCore);
          ReportWriter writer;
          // Appending needs an existing file, so where there is none the report is created
          // whichever way append is set. The two calls also type the name in different case, and
          // both must reach REPORT.TXT.
          bool opened = append && exists
                            ? AppendReportFile(writer, Expanded(dir.Path("report.txt")))
                            : CreateAsTyped(writer, dir.Path("REPORT.TXT"));
          // 97 and 96 are expected by no row, so a failed setup cannot pass for the ending under
          // test.
          if (!opened) ::_exit(97);
          if (!WriteReportText(writer, report)) ::_exit(96);
          row.End(writer);
        });
        EXPECT_EQ(code, row.ExitCode);
        EXPECT_EQ(FilesIn(dir.Root),
                  exists ? std::vector<std::string>{"REPORT.TXT"} : std::vector<std::string>{});
        // The comparison is made inside EXPECT_TRUE so that a failure does not print two strings
        // of 300001 bytes.
        if (exists) {
          EXPECT_TRUE(ReadFileBytes(dir.Path("REPORT.TXT")) == old) << "the bytes differ";
        }
      }
    }
  }
}

// Past the file size limit (as on a full disk) the copy of the kept part, made when the report
// is complete, fails: the report then fails as its writing would have, and the file stays as
// it was.
TEST(ReportWriter, ACopyOfTheKeptPartThatCannotBeWrittenFailsTheReport) {
  TempDir dir;
  const std::string old = std::string(3000, 'o') + "\x1a";
  WriteFileBytes(dir.Path("LOG.TXT"), old);
  // The limit is set in a child because it holds for the whole process. SIGXFSZ has to be ignored
  // there: its default action would kill the child at the first write past the limit, where a
  // failed write is wanted.
  int code = testing::ExitCodeInChild("/dev/null", [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The 3000 bytes to keep exceed 1024 while the 3 new ones would fit, so it is the copy that
    // hits the limit.
    rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ReportWriter writer;
    if (!AppendReportFile(writer, Expanded(dir.Path("log.txt")))) ::_exit(1);
    // Opening and writing must both succeed, since the kept part is not copied until the close.
    // The last exit code is turned round: 0 means that the close failed as it should, 3 that it
    // claimed success.
    if (!WriteReportText(writer, "new")) ::_exit(2);
    ::_exit(CloseReportFile(writer) ? 3 : 0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FilesIn(dir.Root), std::vector<std::string>{"LOG.TXT"});
  EXPECT_TRUE(ReadFileBytes(dir.Path("LOG.TXT")) == old);
}

// Where the report goes, as the base check finds it: the file a replacing writer takes (a new
// name included) and the file that a writer writes directly, reached through an open
// descriptor (/proc/self/fd) rather than a name in the base's directory.
TEST(ReportWriter, TellsWhetherTheReportGoesIntoABase) {
  TempDir dir;
  WriteFileBytes(dir.Path("ECHO.SQD"), "data");
  WriteFileBytes(dir.Path("other.txt"), "other");
  const std::string baseDirectory = Expanded(dir.Root + "/");
  // The pattern is empty for bases made of fixed files, so a name counts only if it equals one of
  // those listed, in any case.
  const BaseNames echo{"", {"ECHO.SQD", "ECHO.SQI", "ECHO.SQL"}};
  const BaseNames news{"", {"NEWS.SQD", "NEWS.SQI", "NEWS.SQL"}};
  ReportWriter writer;
  EXPECT_FALSE(ReportGoesIntoBase(writer, baseDirectory, echo));  // not open
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("echo.sqd")));
  EXPECT_TRUE(ReportGoesIntoBase(writer, baseDirectory, echo));
  // The directory is right but the names are another base's; the next line has the right names and
  // a directory that does not exist. Both parts must agree before the report counts as going into
  // the base.
  EXPECT_FALSE(ReportGoesIntoBase(writer, baseDirectory, news));
  EXPECT_FALSE(ReportGoesIntoBase(writer, Expanded(dir.Path("missing") + "/"), echo));
  // Opening again on the same writer drops the report that was open, so no discard is needed
  // between these calls.
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("echo.sqi")));  // not there yet
  EXPECT_TRUE(ReportGoesIntoBase(writer, baseDirectory, echo));
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("other.txt")));
  EXPECT_FALSE(ReportGoesIntoBase(writer, baseDirectory, echo));
  DiscardReportFile(writer);

  int base = ::open(dir.Path("ECHO.SQD").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  // The path ends in a descriptor number, so comparing names would find nothing. The answer has to
  // come from the file that the descriptor leads to, which is ECHO.SQD.
  ASSERT_TRUE(CreateAsTyped(writer, "/proc/self/fd/" + std::to_string(base)));
  EXPECT_TRUE(ReportGoesIntoBase(writer, baseDirectory, echo));
  EXPECT_FALSE(ReportGoesIntoBase(writer, baseDirectory, news));
  DiscardReportFile(writer);
  ::close(base);
  EXPECT_EQ(testing::FilesIn(dir.Root), (std::vector<std::string>{"ECHO.SQD", "other.txt"}));
  // The writer had this file open for direct writing and was discarded without any text, so
  // opening alone must not empty it.
  EXPECT_EQ(ReadFileBytes(dir.Path("ECHO.SQD")), "data");
}

// The lines are 18 to 22 bytes long and come to 428890 bytes in all. The buffer therefore fills
// many times, mostly in the middle of a line, and no byte may be lost or doubled where it is
// emptied.
TEST(ReportWriter, LargeReportsArriveWhole) {
  TempDir dir;
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("big.txt")));
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    std::string line = " Origin number " + std::to_string(i) + "\r\n";
    expected += line;
    ASSERT_TRUE(WriteReportText(writer, line));
  }
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("big.txt")), expected);
}

TEST(ReportWriter, AppendingCutsAtTheFirstCtrlZAmongTheLast128Bytes) {
  // The filler is longer than 128 bytes, so the searched tail does not reach the start of the
  // file. With 128 bytes after it the Ctrl-Z is at offset 300 of 429 and the tail starts at 301,
  // so it stays. With 127 after it the length is 428, the tail starts at 300, and the cut falls
  // there. Some literals are split because a hex escape would swallow a following letter a to f.
  const std::string filler(300, 'x');
  const struct {
    const char* What;
    std::string Before;
    std::string After;  // what the file holds once "NEW" is appended
  } cases[] = {
      {"no Ctrl-Z", filler, filler + "NEW"},
      {"empty file", "", "NEW"},
      {"Ctrl-Z 129 bytes from the end", filler + "\x1a" + std::string(128, 'y'),
       filler + "\x1a" + std::string(128, 'y') + "NEW"},
      {"Ctrl-Z 128 bytes from the end", filler + "\x1a" + std::string(127, 'y'), filler + "NEW"},
      {"Ctrl-Z as the last byte", filler + "\x1a", filler + "NEW"},
      {"several within the last 128",
       filler + "ab\x1a"
                "cd\x1a"
                "ef",
       filler + "abNEW"},
      {"one outside, one inside",
       "a\x1a" + filler +
           "b\x1a"
           "c",
       "a\x1a" + filler + "bNEW"},
      {"short file, Ctrl-Z first",
       "\x1a"
       "abc\x1a",
       "NEW"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.Path("LOG.TXT"), c.Before);
    ReportWriter writer;
    ASSERT_TRUE(AppendReportFile(writer, Expanded(dir.Path("log.txt")))) << c.What;
    // The cut comes with the new block, not before.
    EXPECT_TRUE(WriteReportText(writer, "NEW")) << c.What;
    // Both sides are escaped so that a failure shows the control bytes in readable form.
    EXPECT_EQ(Escaped(ReadFileBytes(dir.Path("LOG.TXT"))), Escaped(c.Before)) << c.What;
    EXPECT_TRUE(CloseReportFile(writer)) << c.What;
    EXPECT_EQ(Escaped(ReadFileBytes(dir.Path("LOG.TXT"))), Escaped(c.After)) << c.What;
  }
}

TEST(ReportWriter, AppendingNeedsAnExistingFile) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("DIR.TXT"));
  ReportWriter writer;
  EXPECT_FALSE(AppendReportFile(writer, Expanded(dir.Path("missing.txt"))));
  EXPECT_FALSE(IsReportFileOpen(writer));
  EXPECT_FALSE(testing::FileExists(dir.Path("MISSING.TXT")));
  // The lookup finds this directory, so the refusal has to come from the append itself. In the
  // next line the directory is missing as well as the file.
  EXPECT_FALSE(AppendReportFile(writer, Expanded(dir.Path("dir.txt"))));
  EXPECT_FALSE(AppendReportFile(writer, Expanded(dir.Path("nodir/x.txt"))));
  // This drive has no place on the host, so its DOS form, given directly, must be refused and not
  // taken as a relative host name.
  EXPECT_FALSE(AppendReportFile(writer, "D:\\X.TXT"));
}

TEST(ReportWriter, AppendingToAFifoFailsInsteadOfHanging) {
  TempDir dir;
  // A plain open of a FIFO for writing waits until some process reads from it. None does here, so
  // a writer that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(dir.Path("PIPE").c_str(), 0600), 0);
  ReportWriter writer;
  EXPECT_FALSE(AppendReportFile(writer, Expanded(dir.Path("pipe"))));
  // Without a reader the FIFO cannot be created anew either.
  EXPECT_FALSE(CreateAsTyped(writer, dir.Path("pipe")));
}

TEST(ReportWriter, CreationFailsWhereNoFileCanBe) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("SUB"));
  const std::string names[] = {
      Expanded(dir.Path("sub")),         // a directory
      Expanded(dir.Path("sub")) + "/",   // the directory's own name with a separator
      Expanded(dir.Path("none/x.txt")),  // a missing directory
  };
  for (const std::string& name : names) {
    // A new writer for each name makes sure that the check for an open file speaks of this attempt
    // alone.
    ReportWriter writer;
    EXPECT_FALSE(CreateReportFile(writer, name)) << name;
    EXPECT_FALSE(IsReportFileOpen(writer)) << name;
  }
}

TEST(ReportWriter, CreationInAReadOnlyDirectoryFailsForAnOrdinaryUser) {
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0755);
  testing::MakeDirectory(dir.Path("RO"));
  testing::MakeDirectory(dir.Path("RW"));
  ::chmod(dir.Path("RO").c_str(), 0555);
  ::chmod(dir.Path("RW").c_str(), 0777);
  // Permission bits do not hold root back, so the check has to run as another user. The creation
  // in RW is the counterpart: it shows that this user can reach the directory and create files, so
  // the refusal in RO is due to its mode.
  int code = ExitCodeAsNobody([&] {
    ReportWriter writer;
    if (CreateAsTyped(writer, dir.Path("ro/new.txt"))) return 1;
    if (!CreateAsTyped(writer, dir.Path("rw/new.txt"))) return 2;
    return CloseReportFile(writer) ? 0 : 3;
  });
  if (code == -1) GTEST_SKIP() << "needs root to run as nobody";
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(testing::FileExists(dir.Path("RO/new.txt")));
  EXPECT_EQ(FilesIn(dir.Path("RW")), std::vector<std::string>{"new.txt"});
}

// Where no temporary file can go but the file itself may be written, the report is written
// into it when complete, and nothing before.
TEST(ReportWriter, AWritableFileInADirectoryThatTakesNoFileGetsTheReportWhenComplete) {
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0755);
  WriteFileBytes(dir.Path("REPORT.TXT"), "old report, longer than the new one\r\n");
  WriteFileBytes(dir.Path("LOG.TXT"), "kept\x1a tail");
  ::chmod(dir.Path("REPORT.TXT").c_str(), 0666);
  ::chmod(dir.Path("LOG.TXT").c_str(), 0666);
  // The directory belongs to root with mode 0755, so nobody can add no file to it, while mode 0666
  // lets that user write the two files themselves. The returns 1 to 10 tell which step failed.
  int code = ExitCodeAsNobody([&] {
    ReportWriter writer;
    if (!CreateAsTyped(writer, dir.Path("report.txt"))) return 1;
    if (!WriteReportText(writer, std::string(100000, 'n'))) return 2;
    if (ReadFileBytes(dir.Path("REPORT.TXT")) != "old report, longer than the new one\r\n")
      return 3;
    if (!CloseReportFile(writer)) return 4;
    if (!AppendReportFile(writer, Expanded(dir.Path("log.txt")))) return 5;
    if (!WriteReportText(writer, "more")) return 6;
    if (ReadFileBytes(dir.Path("LOG.TXT")) != "kept\x1a tail") return 7;
    // Discarding must leave LOG.TXT whole, Ctrl-Z and tail included. The second append then cuts
    // at the Ctrl-Z and gives "keptmore"; had the dropped text been written, "more" would be there
    // twice.
    DiscardReportFile(writer);
    if (!AppendReportFile(writer, Expanded(dir.Path("log.txt")))) return 8;
    if (!WriteReportText(writer, "more")) return 9;
    return CloseReportFile(writer) ? 0 : 10;
  });
  if (code == -1) GTEST_SKIP() << "needs root to run as nobody";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("REPORT.TXT")), std::string(100000, 'n'));
  EXPECT_EQ(ReadFileBytes(dir.Path("LOG.TXT")), "keptmore");
}

// Mode 0622 lets nobody write the file but not read it, so its end cannot be searched for a Ctrl-Z
// nor its contents copied to a replacement. The text is therefore added behind the 5 old bytes and
// the Ctrl-Z stays, although the directory would take a new file.
TEST(ReportWriter, AFileThatMayOnlyBeWrittenIsAppendedToNotEmptied) {
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0777);
  WriteFileBytes(dir.Path("LOG.TXT"), "kept\x1a");
  ::chmod(dir.Path("LOG.TXT").c_str(), 0622);
  std::string name = Expanded(dir.Path("log.txt"));
  int code = ExitCodeAsNobody([&] {
    ReportWriter writer;
    if (!AppendReportFile(writer, name)) return 1;
    if (!WriteReportText(writer, "more")) return 2;
    if (!WriteReportText(writer, std::string(100000, 'm'))) return 3;
    return CloseReportFile(writer) ? 0 : 4;
  });
  if (code == -1) GTEST_SKIP() << "needs root to run as nobody";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("LOG.TXT")), "kept\x1amore" + std::string(100000, 'm'));
  EXPECT_EQ(ModeOf(dir.Path("LOG.TXT")), 0622u);
}

// Both ways of opening are tried with each mode, since both put a new file in the old one's place.
// chmod sets the bits exactly, where those given at creation would first pass through the umask.
TEST(ReportWriter, TheReplacingFileKeepsTheOldPermissionBitsANewFileGetsTheUsualOnes) {
  for (mode_t mode : {0600, 0640, 0644, 0664, 0604, 0755}) {
    for (bool append : {false, true}) {
      TempDir dir;
      WriteFileBytes(dir.Path("REPORT.TXT"), "old\r\n");
      ::chmod(dir.Path("REPORT.TXT").c_str(), mode);
      ReportWriter writer;
      ASSERT_TRUE(append ? AppendReportFile(writer, Expanded(dir.Path("report.txt")))
                         : CreateAsTyped(writer, dir.Path("report.txt")));
      EXPECT_TRUE(WriteReportText(writer, "new\r\n"));
      EXPECT_TRUE(CloseReportFile(writer));
      EXPECT_EQ(ReadFileBytes(dir.Path("REPORT.TXT")), append ? "old\r\nnew\r\n" : "new\r\n");
      EXPECT_EQ(ModeOf(dir.Path("REPORT.TXT")), mode) << std::oct << mode << " append " << append;
    }
  }
  // The usual mode 0666 without the bits of 027 is 0640. The umask belongs to the whole process,
  // so it is put back as soon as the file is complete. The report is closed without any text and
  // must still make a file.
  mode_t mask = ::umask(027);
  TempDir dir;
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("new.txt")));
  EXPECT_TRUE(CloseReportFile(writer));
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir.Path("new.txt")), 0640u);
}

// The report replaces the file that a link names, in that file's directory; the link stays.
TEST(ReportWriter, ALinkLeadsToTheFileThatIsReplaced) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("real"));
  WriteFileBytes(dir.Path("real/REPORT.TXT"), "old\x1a");
  // A relative target counts from the directory that holds the link, not from the working
  // directory. chain.txt leads through this link by an absolute path, so two steps have to be
  // followed, each by its own rule.
  ASSERT_EQ(::symlink("real/REPORT.TXT", dir.Path("relative.txt").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("relative.txt").c_str(), dir.Path("chain.txt").c_str()), 0);
  ASSERT_EQ(::symlink("real/MISSING.TXT", dir.Path("dangling.txt").c_str()), 0);
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("chain.txt")));
  EXPECT_TRUE(WriteReportText(writer, "first"));
  EXPECT_TRUE(CloseReportFile(writer));
  ASSERT_TRUE(AppendReportFile(writer, Expanded(dir.Path("relative.txt"))));
  EXPECT_TRUE(WriteReportText(writer, "second"));
  EXPECT_TRUE(CloseReportFile(writer));
  // The link exists but its target does not, so the report has to create real/MISSING.TXT and
  // leave the link in place.
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("dangling.txt")));
  EXPECT_TRUE(WriteReportText(writer, "third"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("chain.txt")), "firstsecond");
  EXPECT_EQ(ReadFileBytes(dir.Path("real/MISSING.TXT")), "third");
  // lstat looks at the link itself. A report renamed onto the typed name would have put a regular
  // file there.
  for (const char* link : {"chain.txt", "relative.txt", "dangling.txt"}) {
    struct stat info {};
    EXPECT_TRUE(::lstat(dir.Path(link).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << link;
  }
  EXPECT_EQ(FilesIn(dir.Path("real")), (std::vector<std::string>{"MISSING.TXT", "REPORT.TXT"}));
}

// While the report is written, the only new file is plainly zantu's: hidden, named after the
// program and the process, beside the file it is to replace.
TEST(ReportWriter, TheTemporaryFileIsPlainlyZantus) {
  TempDir dir;
  WriteFileBytes(dir.Path("REPORT.TXT"), "old");
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("report.txt")));
  // The listing is taken before any text is written, so the temporary file has to exist from the
  // opening on. Its name is first because "." (46) sorts before "R" (82).
  std::vector<std::string> names = FilesIn(dir.Root);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "REPORT.TXT");
  EXPECT_TRUE(testing::IsTemporaryReportName(names[0])) << names[0];
  EXPECT_TRUE(names[0].starts_with(".zantu-" + std::to_string(::getpid()) + "-")) << names[0];
  DiscardReportFile(writer);
  EXPECT_EQ(FilesIn(dir.Root), std::vector<std::string>{"REPORT.TXT"});
}

TEST(ReportWriter, AFullDiskIsReported) {
  // Small writes stay in the buffer and fail at the close; a large one fails at once.
  ReportWriter writer;
  // /dev/full can be opened for writing but refuses the data. The 12 bytes of the short line stay
  // in the buffer, so that write reports success and the close has to bring the bad news.
  ASSERT_TRUE(CreateReportFile(writer, "/dev/full"));
  EXPECT_TRUE(WriteReportText(writer, "short line\r\n"));
  EXPECT_FALSE(CloseReportFile(writer));
  EXPECT_TRUE(writer.Failed);

  // Opening the writer again must clear the failure of the report before.
  ASSERT_TRUE(AppendReportFile(writer, std::string("/dev/full")));
  EXPECT_FALSE(writer.Failed);
  EXPECT_FALSE(WriteReportText(writer, std::string(200000, 'x')));
  // These 4 bytes would fit in the buffer, but a report that has failed once must go on failing,
  // so that nobody takes it for complete.
  EXPECT_FALSE(WriteReportText(writer, "more"));
  EXPECT_FALSE(CloseReportFile(writer));
}

TEST(ReportWriter, WritingToAClosedWriterFails) {
  ReportWriter writer;
  EXPECT_FALSE(WriteReportText(writer, "x"));
  // Closing without an open report counts as failure, so a true result can be trusted to mean a
  // completed one.
  EXPECT_FALSE(CloseReportFile(writer));
}

TEST(ReportWriter, ANewFileDropsTheOpenOneWhichStaysAsItWas) {
  TempDir dir;
  WriteFileBytes(dir.Path("FIRST.TXT"), "first\x1a");
  ReportWriter writer;
  // This report is abandoned by the next opening, without a close or a discard. Its text must
  // vanish and FIRST.TXT must keep even the Ctrl-Z that the append would have cut.
  ASSERT_TRUE(AppendReportFile(writer, Expanded(dir.Path("first.txt"))));
  EXPECT_TRUE(WriteReportText(writer, "lost"));
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("second.txt")));
  EXPECT_TRUE(WriteReportText(writer, "report"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("FIRST.TXT")), "first\x1a");
  EXPECT_EQ(ReadFileBytes(dir.Path("second.txt")), "report");
  EXPECT_EQ(FilesIn(dir.Root), (std::vector<std::string>{"FIRST.TXT", "second.txt"}));
}

// Devices and other special files are written as the report goes, never replaced.
TEST(ReportWriter, SpecialFilesAreWrittenDirectly) {
  for (const char* path : {"/dev/null", "/dev/stdout"}) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(path);
      TempDir dir;
      int code = testing::ExitCodeInChild(dir.Path("out"), [&] {
        ReportWriter writer;
        // The lookup is made in the child because /dev/stdout means the standard output of the
        // process that asks, here the file "out". That is a regular file, yet the writer must
        // still choose direct writing.
        std::string name = Expanded(path);
        if (!(append ? AppendReportFile(writer, name) : CreateReportFile(writer, name))) {
          ::_exit(1);
        }
        if (writer.Placement != ReportPlacement::Direct) ::_exit(2);
        if (!WriteReportText(writer, std::string(70000, 'r'))) ::_exit(3);
        ::_exit(CloseReportFile(writer) ? 0 : 4);
      });
      EXPECT_EQ(code, 0);
      struct stat info {};
      // lstat does not follow links, so /dev/stdout is seen as the link it is. Had a report been
      // moved into its place, a regular file would be found here.
      EXPECT_TRUE(::lstat(path, &info) == 0 && !S_ISREG(info.st_mode));
    }
  }
}

}  // namespace
}  // namespace zantu
