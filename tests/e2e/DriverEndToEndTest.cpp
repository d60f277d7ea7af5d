// The built program's start-up, banner and error stop, on redirected output and on a real
// terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu {
namespace {

using testing::Escaped;
using testing::ExpectedBanner;
using testing::ExpectedUsage;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::RunZantu;
using testing::TempDir;

// Runs the built program with no argument or a single one and compares its output and exit code
// with the expected banner, error and usage texts. The redirected tests start it in a temporary
// directory through the options set up here and compare exact bytes, taken from the run's result
// or, when an output path is given, from that file. The terminal tests run it in a tmux session of
// fixed size instead, wait for it to exit, and only then read the rows and the cursor.
testing::RunOptions InDirectory(const std::string& directory, const std::string& outputPath = {}) {
  testing::RunOptions options;
  options.WorkingDirectory = directory;
  options.StandardOutputPath = outputPath;
  return options;
}

// The banner's line end and the two newlines before ERROR leave two blank lines between them; one
// blank line then parts the error from the usage text. The message belongs on standard output, so
// standard error must stay empty.
TEST(Driver, WithoutArgumentsShowsBannerErrorAndUsage) {
  TempDir dir;
  RunResult result = RunZantu({}, InDirectory(dir.Root));
  EXPECT_EQ(result.Output, ExpectedBanner + "\n" + "\n\nERROR: Nothing to do!\n\n" + ExpectedUsage)
      << Escaped(result.Output);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Errors, "");
}

TEST(Driver, HelpAndVersionAloneEndWithExitCodeZero) {
  // Help has one blank line between banner and usage, where the error form has two.
  const std::string help = ExpectedBanner + "\n\n" + ExpectedUsage;
  const struct {
    std::string Word;
    std::string Output;
  } cases[] = {
      {"--help", help}, {"-h", help}, {"-H", help}, {"/h", help},
      {"/H", help},     {"-?", help}, {"/?", help}, {"--version", ExpectedBanner + "\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The file name is the same for each word, so the exact match also requires that nothing of an
    // earlier run's output is left in it.
    for (bool toFile : {false, true}) {
      std::string outputPath = toFile ? dir.Path("captured") : "";
      RunResult result = RunZantu({c.Word}, InDirectory(dir.Root, outputPath));
      std::string output = toFile ? ReadFileBytes(outputPath) : result.Output;
      EXPECT_EQ(output, c.Output) << c.Word << "\n" << Escaped(output);
      EXPECT_EQ(result.ExitCode, 0) << c.Word;
      EXPECT_EQ(result.Errors, "") << c.Word;
    }
  }
}

// Help must not clear the screen: the shell's own line stays on top and the banner follows
// directly below it.
TEST(Driver, OnTheScreenHelpLeavesWhatWasThere) {
  TempDir dir;
  testing::TmuxSession terminal(
      "echo leftover; " + testing::ShellQuoted(testing::ZantuBinary()) + " /?", 80, 25, dir.Root);
  ASSERT_TRUE(terminal.WaitForExit());
  EXPECT_EQ(terminal.ExitCode(), 0);
  std::vector<std::string> rows = terminal.CaptureLines();
  // A short capture has to end the test here, since the rows below are indexed without a check.
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "leftover");
  EXPECT_EQ(rows[1], ExpectedBanner);
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3],
            "Zantu [/P<path>] [/F<-|+><file>] [/L<#>] [/T<title>] [/N] [/S<a|o><+|->] [/$]");
  EXPECT_EQ(rows[4], "      [/J] [/C<set>]");
  EXPECT_EQ(rows[17], "    /J   = JAM format message base");
  EXPECT_EQ(rows[18],
            "    /C   = Character set of messages without a CHRS kludge (CP866, UTF-8 ...)");
  EXPECT_EQ(rows[20], "  Please read " + testing::InstalledManualPath + " for greater detail.");
  // The cursor counts from 1 and the rows from 0: the last usage line is rows[20], so the line
  // after it is cursor row 22.
  EXPECT_EQ(terminal.CursorRow(), 22);
  EXPECT_EQ(terminal.CursorColumn(), 1);
}

TEST(Driver, BannerFitsOneLineAndNamesNoOne) {
  // At most 79 characters leave the last column of an 80-column screen free, so the banner cannot
  // wrap.
  EXPECT_LE(ExpectedBanner.size(), 79u);
  TempDir dir;
  RunResult result = RunZantu({"/X"}, InDirectory(dir.Root));
  // One character more than the banner is compared, so that its line end must follow at once.
  EXPECT_EQ(result.Output.substr(0, ExpectedBanner.size() + 1), ExpectedBanner + "\n")
      << Escaped(result.Output);
}

TEST(Driver, RedirectedToAFileWritesTheSameBytes) {
  TempDir dir;
  std::string outputPath = dir.Path("captured");
  RunResult result = RunZantu({}, InDirectory(dir.Root, outputPath));
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(ReadFileBytes(outputPath),
            ExpectedBanner + "\n" + "\n\nERROR: Nothing to do!\n\n" + ExpectedUsage);
}

// Unlike help, the error form starts on a cleared screen with an empty first row. The usage rows
// checked here lie three lower than in the help test: the /J line moves from rows[17] to rows[20].
TEST(Driver, OnTheScreenTheBannerStandsOnRowTwoAndTheErrorOnRowFive) {
  TempDir dir;
  // A line of the shell's own, which the cleared screen must not show.
  testing::TmuxSession terminal("echo leftover; " + testing::ShellQuoted(testing::ZantuBinary()),
                                80, 25, dir.Root);
  ASSERT_TRUE(terminal.WaitForExit());
  EXPECT_EQ(terminal.ExitCode(), 2);
  std::vector<std::string> rows = terminal.CaptureLines();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], ExpectedBanner);
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "ERROR: Nothing to do!");
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(rows[6],
            "Zantu [/P<path>] [/F<-|+><file>] [/L<#>] [/T<title>] [/N] [/S<a|o><+|->] [/$]");
  EXPECT_EQ(rows[7], "      [/J] [/C<set>]");
  EXPECT_EQ(rows[20], "    /J   = JAM format message base");
  EXPECT_EQ(rows[21],
            "    /C   = Character set of messages without a CHRS kludge (CP866, UTF-8 ...)");
  // The whole error screen fits 25 rows: nothing scrolled the banner away.
  EXPECT_EQ(rows[23], "  Please read " + testing::InstalledManualPath + " for greater detail.");
  EXPECT_EQ(terminal.CursorRow(), 25);
  EXPECT_EQ(terminal.CursorColumn(), 1);
}

TEST(Driver, OnTheScreenTheSingleSpacingNoticeStandsOnRowFive) {
  TempDir dir;
  // Rows enough for the error and the usage screen below the notice, so that nothing scrolls.
  testing::TmuxSession terminal(testing::ShellQuoted(testing::ZantuBinary()) + " /L3", 80, 30,
                                dir.Root);
  ASSERT_TRUE(terminal.WaitForExit());
  std::vector<std::string> rows = terminal.CaptureLines();
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[1], ExpectedBanner);
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "");
  // The notice is 62 characters long, so the cut leaves out whatever might follow it on the row.
  EXPECT_EQ(rows[4].substr(0, 62),
            "Lines single spaced for screen output.  Ignoring /L parameter.");
}

}  // namespace
}  // namespace zantu
