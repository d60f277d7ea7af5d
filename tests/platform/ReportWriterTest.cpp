#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/console/Console.h"
#include "platform/files/DataFile.h"
#include "platform/files/MessageFile.h"
#include "platform/files/ReportFile.h"
#include "platform/paths/PathRules.h"
#include "platform/system/System.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::Escaped;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::string Expanded(const std::string& hostPath) { return ExpandPathFrom(hostPath, "/"); }

// CreateReportFile with the host path as the name typed.
bool CreateAsTyped(ReportWriter& writer, const std::string& hostPath) {
  return CreateReportFile(writer, Expanded(hostPath), hostPath);
}

// Runs check in a child process as the user nobody and returns its exit code; -1 when this
// process cannot change its user.
template <typename Check>
int ExitCodeAsNobody(Check check) {
  if (::geteuid() != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ReportWriter, CreatesANewFileUnderItsNameAsTyped) {
  TempDir dir;
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("Origins.txt")));
  EXPECT_TRUE(IsReportFileOpen(writer));
  EXPECT_TRUE(WriteReportText(writer, "line one\r\n"));
  EXPECT_TRUE(WriteReportText(writer, std::string("\x00\x1a\xff", 3)));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_FALSE(IsReportFileOpen(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("Origins.txt")), std::string("line one\r\n\x00\x1a\xff", 13));
  EXPECT_FALSE(testing::FileExists(dir.Path("ORIGINS.TXT")));
}

TEST(ReportWriter, CreatingEmptiesAnExistingFileWhateverItsCase) {
  TempDir dir;
  WriteFileBytes(dir.Path("Report.txt"), "old contents that must go");
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("REPORT.TXT")));
  EXPECT_TRUE(WriteReportText(writer, "new"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("Report.txt")), "new");
  EXPECT_FALSE(testing::FileExists(dir.Path("REPORT.TXT")));
}

// A file created over a longer one keeps none of its old bytes, however the process ends:
// closed, stopped, or stopped because standard output failed.
TEST(ReportWriter, NoOldBytesOutliveTheProcessThatCreatedTheFileAnew) {
  const std::string old(300000, 'o');
  const std::string report(100000, 'n');  // more than the writer buffers: written at once
  struct Row {
    std::string Name;
    std::string Output;
    std::function<void(ReportWriter&)> End;
  };
  const std::vector<Row> rows = {
      {"closed", "/dev/null",
       [](ReportWriter& writer) { ::_exit(CloseReportFile(writer) ? 0 : 1); }},
      {"stopped", "/dev/null", [](ReportWriter&) { EndProcess(2); }},
      {"output failed", "/dev/full",
       [](ReportWriter&) {
         StartConsole();
         WriteText(std::string(100000, 'x'));
         FlushConsole();
       }},
  };
  for (const Row& row : rows) {
    for (const std::string& written : {std::string(), report}) {
      SCOPED_TRACE(row.Name + (written.empty() ? ", nothing written" : ", a report written"));
      TempDir dir;
      WriteFileBytes(dir.Path("REPORT.TXT"), old);
      int code = testing::ExitCodeInChild(row.Output, [&] {
        ReportWriter writer;
        if (!CreateAsTyped(writer, dir.Path("report.txt"))) ::_exit(97);
        if (!written.empty() && !WriteReportText(writer, written)) ::_exit(96);
        row.End(writer);
      });
      EXPECT_EQ(code, row.Name == "closed" ? 0 : 2);
      std::string after = ReadFileBytes(dir.Path("REPORT.TXT"));
      EXPECT_EQ(after.size(), written.size());
      EXPECT_TRUE(after == written) << "the bytes differ";
    }
  }
}

// The old bytes wait for the report's end, but nothing reads them: a data or message file that
// is the report file, under any name, reads as the empty file it has become.
TEST(ReportWriter, AFileBeingCreatedAnewReadsAsEmpty) {
  TempDir dir;
  WriteFileBytes(dir.Path("AREA.SQD"), "* Origin: old bytes (1:1/1)\r");
  ASSERT_EQ(::link(dir.Path("AREA.SQD").c_str(), dir.Path("1.MSG").c_str()), 0);
  ReportWriter writer;
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("area.sqd")));
  DataFile data;
  ASSERT_TRUE(OpenDataFile(data, Expanded(dir.Path("AREA.SQD"))));
  EXPECT_EQ(data.Size, 0u);
  EXPECT_TRUE(AtEndOfDataFile(data));
  CloseDataFile(data);
  EXPECT_EQ(ReadFileBytes(dir.Path("AREA.SQD")), "");
  EXPECT_TRUE(WriteReportText(writer, "first report"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("1.MSG")), "first report");

  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("area.sqd")));
  MessageFile message;
  ASSERT_TRUE(OpenMessageFile(message, Expanded(dir.Path("1.msg"))));
  EXPECT_EQ(ReadMessageByte(message), 26);  // the end of the file
  CloseMessageFile(message);
  EXPECT_TRUE(WriteReportText(writer, "second"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("AREA.SQD")), "second");
}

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
    // The cut happens at the opening, before anything is written.
    std::string atOpening = c.After.substr(0, c.After.size() - 3);
    EXPECT_EQ(Escaped(ReadFileBytes(dir.Path("LOG.TXT"))), Escaped(atOpening)) << c.What;
    EXPECT_TRUE(WriteReportText(writer, "NEW")) << c.What;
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
  EXPECT_FALSE(AppendReportFile(writer, Expanded(dir.Path("dir.txt"))));
  EXPECT_FALSE(AppendReportFile(writer, Expanded(dir.Path("nodir/x.txt"))));
  EXPECT_FALSE(AppendReportFile(writer, "D:\\X.TXT"));
}

TEST(ReportWriter, AppendingToAFifoFailsInsteadOfHanging) {
  TempDir dir;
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
      Expanded(dir.Path("sub")) + "\\",  // the directory's own name with a backslash
      Expanded(dir.Path("none/x.txt")),  // a missing directory
      "D:\\REPORT.TXT",                  // another drive
  };
  for (const std::string& name : names) {
    ReportWriter writer;
    EXPECT_FALSE(CreateReportFile(writer, name, name)) << name;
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
  int code = ExitCodeAsNobody([&] {
    ReportWriter writer;
    if (CreateAsTyped(writer, dir.Path("ro/new.txt"))) return 1;
    if (!CreateAsTyped(writer, dir.Path("rw/new.txt"))) return 2;
    return CloseReportFile(writer) ? 0 : 3;
  });
  if (code == -1) GTEST_SKIP() << "needs root to run as nobody";
  EXPECT_EQ(code, 0);
}

TEST(ReportWriter, AFileThatMayOnlyBeWrittenIsAppendedToNotEmptied) {
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0755);
  WriteFileBytes(dir.Path("LOG.TXT"), "kept\x1a");
  ::chmod(dir.Path("LOG.TXT").c_str(), 0622);
  std::string name = Expanded(dir.Path("log.txt"));
  int code = ExitCodeAsNobody([&] {
    ReportWriter writer;
    if (!AppendReportFile(writer, name)) return 1;
    if (!WriteReportText(writer, "more")) return 2;
    return CloseReportFile(writer) ? 0 : 3;
  });
  if (code == -1) GTEST_SKIP() << "needs root to run as nobody";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("LOG.TXT")), "kept\x1amore");
}

TEST(ReportWriter, AFullDiskIsReported) {
  // Small writes stay in the buffer and fail at the close; a large one fails at once.
  ReportWriter writer;
  ASSERT_TRUE(CreateReportFile(writer, ExpandPathFrom("/dev/full", "/"), "/dev/full"));
  EXPECT_TRUE(WriteReportText(writer, "short line\r\n"));
  EXPECT_FALSE(CloseReportFile(writer));
  EXPECT_TRUE(writer.Failed);

  ASSERT_TRUE(AppendReportFile(writer, ExpandPathFrom("/dev/full", "/")));
  EXPECT_FALSE(writer.Failed);
  EXPECT_FALSE(WriteReportText(writer, std::string(200000, 'x')));
  EXPECT_FALSE(WriteReportText(writer, "more"));
  EXPECT_FALSE(CloseReportFile(writer));
}

TEST(ReportWriter, WritingToAClosedWriterFails) {
  ReportWriter writer;
  EXPECT_FALSE(WriteReportText(writer, "x"));
  EXPECT_FALSE(CloseReportFile(writer));
}

TEST(ReportWriter, ANewFileReplacesTheOpenOneWhichKeepsItsState) {
  TempDir dir;
  WriteFileBytes(dir.Path("FIRST.TXT"), "first\x1a");
  ReportWriter writer;
  ASSERT_TRUE(AppendReportFile(writer, Expanded(dir.Path("first.txt"))));
  ASSERT_TRUE(CreateAsTyped(writer, dir.Path("second.txt")));
  EXPECT_TRUE(WriteReportText(writer, "report"));
  EXPECT_TRUE(CloseReportFile(writer));
  EXPECT_EQ(ReadFileBytes(dir.Path("FIRST.TXT")), "first");
  EXPECT_EQ(ReadFileBytes(dir.Path("second.txt")), "report");
}

}  // namespace
}  // namespace zantu
