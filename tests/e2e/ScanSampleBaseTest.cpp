// The sample bases in examples/ and the demo script that the README's first command runs.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Runs the built program on the Fido, Squish and JAM sample bases, then runs the demo script, and
// compares the results with fixed totals. Each scan test sends its report to a fresh temporary
// directory, checks the exit code, and then looks for one known origin and the summary line. The
// demo test expects the same Fido and JAM totals in the script's output, so a change to those
// samples has to be carried into both places.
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
  RunResult result = RunZantu(
      {"/P" + SourceDirectory() + "/examples/squish/echo", "/$", "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" Region 42 Hub (2:423/1)"), std::string::npos);  // forwarded
  // For a Squish base the figure before "msgs" is the number of origin lines counted, not the
  // number of message frames.
  EXPECT_NE(report.find("Found 16 unique origin lines in 36 msgs"), std::string::npos)
      << Escaped(report);
}

TEST(ScanSampleBase, JamArea) {
  TempDir base;
  RunResult result =
      RunZantu({"/P" + SourceDirectory() + "/examples/jam/ECHO", "/J", "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  // The progress line runs over 16 messages while the summary below says 13, so three of them add
  // nothing to the tally.
  EXPECT_NE(result.Output.find(" of 16 in "), std::string::npos);
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" Northern Lights BBS, Tromso (2:201/330)"), std::string::npos);
  EXPECT_NE(report.find("Found 6 unique origin lines in 13 msgs"), std::string::npos)
      << Escaped(report);
}

TEST(ScanSampleBase, DemoScriptRunsWithoutATerminal) {
  RunOptions options;
  options.WorkingDirectory = SourceDirectory();
  RunResult result =
      RunCommand({"bash", SourceDirectory() + "/examples/demo.sh", ZantuBinary()}, options);
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  EXPECT_NE(result.Output.find("Found 12 unique origin lines in 36 msgs"), std::string::npos);
  // The search stops at "in" because the node layout breaks the line there and puts the message
  // count on the next one.
  EXPECT_NE(result.Output.find("Found 15 unique node numbers in"), std::string::npos)
      << Escaped(result.Output);
  EXPECT_NE(result.Output.find("Found 6 unique origin lines in 13 msgs"), std::string::npos)
      << Escaped(result.Output);
  // Catches complaints on standard error that leave the exit code at 0.
  EXPECT_EQ(result.Errors, "");
}

}  // namespace
}  // namespace zantu::testing
