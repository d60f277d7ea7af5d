// The scans' progress lines on a real terminal: the counters and tails at their fixed
// columns, the rows around them, and the names of unreadable files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// Runs scans inside a terminal of 80 by 25 and checks the rows left on the screen once the program
// has ended. The Fido tests fill a directory with numbered .MSG files, while the JAM and Squish
// tests write a single base; all of them pass a quoted command line to FinalScreen and compare the
// captured rows by index. Row index 4 holds the progress line in every test. Notes on unreadable
// or damaged messages follow directly below it, then one blank row, then the output of the next
// stage.
void WriteMessages(const std::string& directory, int count) {
  MakeDirectory(directory);
  for (int k = 1; k <= count; ++k) {
    FidoMessage message;
    message.Body = EchomailText({"Hi"}, "* Origin: Node " + std::to_string(k % 4) + " (1:2/3)");
    WriteFileBytes(directory + "/" + std::to_string(k) + ".MSG", FidoMessageBytes(message));
  }
}

// Runs the command line in an 80 x 25 terminal until it ends; the screen's rows.
std::vector<std::string> FinalScreen(const std::string& commandLine, int expectedExitCode) {
  TmuxSession terminal(commandLine, 80, 25);
  // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and so can't
  // be used in a function that returns one. A timeout of 60 seconds is therefore reported, but the
  // screen is still captured.
  EXPECT_TRUE(terminal.WaitForExit(60000));
  EXPECT_EQ(terminal.ExitCode(), expectedExitCode);
  return terminal.CaptureLines();
}

TEST(ScanScreen, FidoCounterAndTailStayInTheirColumns) {
  for (int count : {9, 12, 101, 1000}) {
    TempDir base;
    WriteMessages(base.Path("area"), count);
    const std::string messagePath = base.Path("area");
    std::vector<std::string> rows =
        FinalScreen(ShellQuoted(ZantuBinary()) + " /P" + ShellQuoted(base.Path("area")) + " /F-" +
                        ShellQuoted(base.Path("r.txt")),
                    0);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[2], "") << count;
    EXPECT_EQ(rows[3], "") << count;
    const std::string n = std::to_string(count);
    EXPECT_EQ(rows[4], "Processing message " + n + " of " + n + " in " + messagePath) << count;
    EXPECT_EQ(rows[5], "") << count;
    EXPECT_NE(rows[6], "") << count;  // the next stage goes on two rows down
  }
}

TEST(ScanScreen, UnreadableFilesAreNamedBelowTheProgressLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  TempDir base;
  ::chmod(base.Root.c_str(), 0755);
  WriteMessages(base.Path("area"), 4);
  MakeDirectory(base.Path("out"));
  ::chmod(base.Path("out").c_str(), 0777);
  ::chmod(base.Path("area/2.MSG").c_str(), 0600);
  ::chmod(base.Path("area/4.MSG").c_str(), 0600);
  const std::string messagePath = base.Path("area");
  std::vector<std::string> rows = FinalScreen(
      "setpriv --reuid=65534 --regid=65534 --clear-groups -- " + ShellQuoted(ZantuBinary()) +
          " /P" + ShellQuoted(base.Path("area")) + " /F-" + ShellQuoted(base.Path("out/r.txt")),
      2);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[4], "Processing message 4 of 4 in " + messagePath);
  EXPECT_EQ(rows[5], "Can't read " + messagePath + "/2.MSG");
  EXPECT_EQ(rows[6], "Can't read " + messagePath + "/4.MSG");
  EXPECT_EQ(rows[7], "");
  EXPECT_NE(rows[8], "");
}

TEST(ScanScreen, JamProgressLineAndTheDamagedMessagesBelowIt) {
  struct Case {
    int Messages;
    int Damaged;
  };
  for (const Case& c : {Case{9, 0}, Case{101, 0}, Case{12, 3}, Case{12, 1}}) {
    SCOPED_TRACE(std::to_string(c.Messages) + " with " + std::to_string(c.Damaged));
    TempDir base;
    std::vector<JamMessage> rows(static_cast<std::size_t>(c.Messages));
    for (std::size_t k = 0; k < rows.size(); ++k) {
      rows[k].Text =
          JamEchomailText({"Hi"}, "* Origin: Node " + std::to_string(k % 4) + " (1:2/3)");
      rows[k].Signed = k >= static_cast<std::size_t>(c.Damaged);
    }
    WriteJamBase(base.Path("echo"), JamBaseBytes(rows));
    std::vector<std::string> screen =
        FinalScreen(ShellQuoted(ZantuBinary()) + " /J /P" + ShellQuoted(base.Path("echo")) +
                        " /F-" + ShellQuoted(base.Path("r.txt")),
                    c.Damaged == 0 ? 0 : 2);
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[3], "");
    const std::string n = std::to_string(c.Messages);
    EXPECT_EQ(screen[4], "Processing message " + n + " of " + n + " in " + base.Path("echo"));
    int next = 6;
    if (c.Damaged > 0) {
      EXPECT_EQ(screen[5], "Skipped " + std::to_string(c.Damaged) + " damaged message" +
                               (c.Damaged == 1 ? "" : "s") + " in " + base.Path("echo.jhr"));
      next = 7;
    }
    EXPECT_EQ(screen[std::size_t(next - 1)], "");
    EXPECT_NE(screen[std::size_t(next)], "");  // the next stage goes on below the blank row
  }
}

// The count stands at column 19 in a field of four; from five digits on the tail moves right,
// one blank always before "in", on the screen and in the line a file or a pipe gets.
TEST(ScanScreen, SquishCountAtColumnNineteenAndOneBlankBeforeIn) {
  struct Case {
    int Origins;
    std::string Field;  // what stands from column 19 up to "in"
  };
  const Case cases[] = {{3, "3    "},         {12, "12   "},     {1234, "1234 "},
                        {12345, "12345 "},    {99999, "99999 "}, {100000, "100000 "},
                        {1234567, "1234567 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Origins);
    TempDir base;
    // Tiny origin lines in a bare stream: 1,234,567 of them take 15 MB.
    std::string bytes;
    bytes.reserve(std::size_t(c.Origins) * 12);
    for (int k = 0; k < c.Origins; ++k) bytes += k % 2 == 0 ? "* Origin: a\r" : "* Origin: b\r";
    WriteFileBytes(base.Path("echo.sqd"), bytes);
    const std::string line = "Processing origin " + c.Field + "in " + base.Path("echo");
    TmuxSession terminal(ShellQuoted(ZantuBinary()) + " /P" + ShellQuoted(base.Path("echo")) +
                             " /$ /F-" + ShellQuoted(base.Path("r.txt")),
                         80, 25);
    ASSERT_TRUE(terminal.WaitForExit());
    EXPECT_EQ(terminal.ExitCode(), 0);
    // The sort's dots of a large tally scroll the line off the screen: it is looked for in the
    // terminal's history, with trailing blanks as the screen has them.
    std::string shown = terminal.Tmux({"capture-pane", "-p", "-S", "-", "-t", "main"});
    EXPECT_NE(shown.find("\n\n\n" + line + "\n\n"), std::string::npos) << shown;

    RunResult redirected = RunZantu({"/P" + base.Path("echo"), "/$", "/F-" + base.Path("r.txt")});
    EXPECT_EQ(redirected.ExitCode, 0);
    EXPECT_NE(redirected.Output.find("\n\n" + line + "\n\nSorting"), std::string::npos)
        << Escaped(redirected.Output.substr(0, 400));
  }
}

// A path long enough that the progress line takes two rows: the numbers stay on the first, the
// tails move on both, and the next stage goes on below the last. On a screen too short for
// it the line scrolls up as it wraps, and the numbers follow it.
TEST(ScanScreen, ProgressLinesOfTwoRows) {
  TempDir base;
  const std::string directory = base.Path(std::string(60, 'd'));
  MakeDirectory(directory);
  std::string origins;
  for (int k = 0; k < 12345; ++k) origins += "* Origin: a\r";
  WriteFileBytes(directory + "/echo.sqd", origins);
  WriteMessages(directory + "/area", 12);
  std::vector<JamMessage> jam(12);
  for (JamMessage& message : jam) message.Text = JamEchomailText({"Hi"}, "* Origin: J (1:2/3)");
  WriteJamBase(directory + "/jam", JamBaseBytes(jam));
  struct Case {
    std::string Options;
    std::string Line;
    int Rows;
  };
  const std::string report = " /F-" + ShellQuoted(base.Path("r.txt"));
  const Case cases[] = {
      {" /$ /P" + ShellQuoted(directory + "/echo"),
       "Processing origin 12345 in " + directory + "/echo", 25},
      {" /P" + ShellQuoted(directory + "/area"),
       "Processing message 12 of 12 in " + directory + "/area", 25},
      {" /J /P" + ShellQuoted(directory + "/jam"),
       "Processing message 12 of 12 in " + directory + "/jam", 25},
      {" /$ /P" + ShellQuoted(directory + "/echo"),
       "Processing origin 12345 in " + directory + "/echo", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options + " on " + std::to_string(c.Rows) + " rows");
    ASSERT_GT(c.Line.size(), 80u);
    ASSERT_LE(c.Line.size(), 160u);
    TmuxSession terminal(ShellQuoted(ZantuBinary()) + c.Options + report, 80, c.Rows);
    ASSERT_TRUE(terminal.WaitForExit());
    EXPECT_EQ(terminal.ExitCode(), 0);
    std::string shown = terminal.Tmux({"capture-pane", "-p", "-S", "-", "-t", "main"});
    if (c.Rows == 25) {
      std::string rows = "\n\n\n" + c.Line.substr(0, 80) + "\n" + c.Line.substr(80) + "\n\n";
      EXPECT_NE(shown.find(rows), std::string::npos) << shown;
    } else {
      // The next stage writes over the second row: moves below the last row are ignored.
      EXPECT_NE(shown.find("\n\n\n" + c.Line.substr(0, 80) + "\nSorting"), std::string::npos)
          << shown;
    }
  }
}

}  // namespace
}  // namespace zantu::testing
