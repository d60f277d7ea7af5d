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

TEST(ScanScreen, SquishCountAtColumnNineteen) {
  struct Case {
    int Origins;
    std::string Field;  // what stands from column 19 up to "in"
  };
  const Case cases[] = {{3, "3    "}, {12, "12   "}, {1234, "1234 "}, {12345, "12345"}};
  for (const Case& c : cases) {
    TempDir base;
    std::vector<SquishMessage> messages(1);
    for (int k = 0; k < c.Origins; ++k) {
      messages[0].Body += "Text\r* Origin: Node " + std::to_string(k % 5) + " (1:2/3)\r";
    }
    WriteFileBytes(base.Path("echo.sqd"), SquishDataBytes(messages));
    std::vector<std::string> rows =
        FinalScreen(ShellQuoted(ZantuBinary()) + " /P" + ShellQuoted(base.Path("echo")) +
                        " /$ /F-" + ShellQuoted(base.Path("r.txt")),
                    0);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[3], "") << c.Origins;
    EXPECT_EQ(rows[4], "Processing origin " + c.Field + "in " + base.Path("echo")) << c.Origins;
    EXPECT_EQ(rows[5], "") << c.Origins;
    EXPECT_NE(rows[6], "") << c.Origins;
  }
}

}  // namespace
}  // namespace zantu::testing
