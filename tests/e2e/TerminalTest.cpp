// The program on a real terminal (tmux), and standard output that cannot be written.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

TEST(TmuxDriver, RunsTypesCapturesAndKeepsExitCode) {
  TempDir directory;
  TmuxSession terminal(
      "printf 'ready\\n'; read answer; printf 'got %s at %s\\n' \"$answer\" \"$PWD\"; exit 7", 60,
      10, directory.Root);
  ASSERT_TRUE(terminal.WaitForText("ready")) << terminal.CaptureText();
  terminal.SendText("it's $HOME");
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 7);
  std::vector<std::string> lines = terminal.CaptureLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "ready");
  EXPECT_EQ(lines[1], "it's $HOME");
  EXPECT_EQ(lines[2], "got it's $HOME at " + directory.Root);
  EXPECT_EQ(terminal.CursorRow(), 4);
  EXPECT_EQ(terminal.CursorColumn(), 1);
}

}  // namespace
}  // namespace zantu::testing
