// The sample bases in examples/ and the demo script that the README's first command runs.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "text/Characters.h"

namespace zantu::testing {
namespace {

// The report goes to a file in the temporary directory through /F-, and the totals are looked for
// there, not in the program's output. EXPECT lets the test go on after a bad exit code, so one run
// shows the escaped output and the report together.
TEST(ScanSampleBase, FidoArea) {
  TempDir base;
  RunResult result =
      RunZantu({"/P" + SourceDirectory() + "/examples/fido", "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" The Penguin Den BBS, Moscow (2:5020/1042)"), std::string::npos);
  EXPECT_NE(report.find("Found 12 unique origin lines in 36 msgs"), std::string::npos)
      << Escaped(report);
}

TEST(ScanSampleBase, SquishArea) {
  TempDir base;
  // With /$ the path after /P names the base without its .sqd extension, not a directory of
  // messages as in the Fido scan.
  RunResult result = RunZantu(
      {"/P" + SourceDirectory() + "/examples/squish/echo", "/$", "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" Region 42 Hub (2:423/1)"), std::string::npos);  // forwarded
  EXPECT_NE(report.find("Found 16 unique origin lines in 36 msgs"), std::string::npos)
      << Escaped(report);
}

TEST(ScanSampleBase, JamArea) {
  TempDir base;
  RunResult result =
      RunZantu({"/P" + SourceDirectory() + "/examples/jam/ECHO", "/J", "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  // The progress line runs to 16 while the report below counts 13 msgs, so the two numbers are
  // checked apart and must not be expected to agree.
  EXPECT_NE(result.Output.find(" of 16 in "), std::string::npos);
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" Northern Lights BBS, Tromso (2:201/330)"), std::string::npos);
  EXPECT_NE(report.find("Found 6 unique origin lines in 13 msgs"), std::string::npos)
      << Escaped(report);
}

// What the demo writes is for a UTF-8 terminal: every byte from 128 up is part of a well-formed
// character, and the Russian origins read as Russian.
bool IsWellFormedUtf8(const std::string& bytes) {
  // The loop has no step of its own: each character moves the position by its length in bytes, two
  // for é. The first invalid one ends the check before its length is used, and an empty string
  // counts as well formed.
  for (std::size_t at = 0; at < bytes.size();) {
    Utf8Character character = NextUtf8Character(bytes, at);
    if (!character.Valid) return false;
    at += character.Length;
  }
  return true;
}

TEST(ScanSampleBase, DemoScriptRunsWithoutATerminalAndKeepsTheReportsItNames) {
  TempDir reports;
  RunOptions options;
  options.WorkingDirectory = SourceDirectory();
  // The script gets the binary and the directory for its reports as arguments, which is why the
  // loop at the end can build the same paths from reports.
  RunResult result = RunCommand(
      {"bash", SourceDirectory() + "/examples/demo.sh", ZantuBinary(), reports.Root}, options);
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  EXPECT_NE(result.Output.find("Found 12 unique origin lines in 36 msgs"), std::string::npos);
  EXPECT_NE(result.Output.find("Found 15 unique node numbers in"), std::string::npos)
      << Escaped(result.Output);
  EXPECT_NE(result.Output.find("Found 6 unique origin lines in 13 msgs"), std::string::npos)
      << Escaped(result.Output);
  // A command inside the script can complain and still leave the exit code at 0, so standard error
  // has its own check.
  EXPECT_EQ(result.Errors, "");

  EXPECT_TRUE(IsWellFormedUtf8(result.Output)) << Escaped(result.Output);
  EXPECT_NE(result.Output.find(" Café Terminus - Lyon (2:320/219)"), std::string::npos);
  EXPECT_NE(result.Output.find(" Точка в Сибири (2:5005/49.3)"), std::string::npos)
      << Escaped(result.Output);
  // The reports it names are there when it has ended, and hold what it showed of them.
  for (const char* name : {"nodes.txt", "jam.txt"}) {
    std::string path = reports.Path(name);
    EXPECT_NE(result.Output.find(path), std::string::npos) << name;
    // ASSERT leaves the test at the first missing report, before its contents are read.
    ASSERT_TRUE(FileExists(path)) << path;
    // The whole file must appear in the output as one unbroken run of bytes, so a changed line end
    // or an extra line in between fails here.
    EXPECT_NE(result.Output.find(ReadFileBytes(path)), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace zantu::testing
