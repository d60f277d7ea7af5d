// A real terminal for tests: a detached tmux session of a given size running one command line.
//
// Each session has a tmux server of its own (tmux -L with a unique socket name), so tests can
// run in parallel. The command runs under /bin/sh in the given directory; when it ends, its exit
// code is kept and the pane stays as it was, so the screen can still be captured. The session is
// killed when the object goes away.
//
//   TmuxSession terminal(ShellQuoted(ZantuBinary()) + " /PC:/fido", 80, 25, dir.Root);
//   ASSERT_TRUE(terminal.WaitForText("Press ENTER"));
//   terminal.SendKeys({"Enter"});
//   ASSERT_TRUE(terminal.WaitForExit());
//   EXPECT_EQ(terminal.ExitCode(), 0);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestSupport.h"

namespace zantu::testing {

// Text as one word for /bin/sh, quoted so that no byte of it is special.
std::string ShellQuoted(std::string_view text);

struct TmuxSession {
  // Starts commandLine (a /bin/sh command line, run in a subshell) in a pane of columns x rows, in
  // directory (empty: the test's own working directory).
  TmuxSession(const std::string& commandLine, int columns = 80, int rows = 25,
              const std::string& directory = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types text literally (no key names).
  void SendText(std::string_view text);
  // Sends tmux key names: "Enter", "C-c", "C-d", "Escape", ...
  void SendKeys(const std::vector<std::string>& keys);

  // The pane's rows, top to bottom, as UTF-8 text with trailing blanks removed; always `rows`
  // entries.
  std::vector<std::string> CaptureLines();
  // The same rows joined with '\n'.
  std::string CaptureText();
  // Cursor position, counted from 1 at the top left.
  int CursorColumn();
  int CursorRow();
  // The pane's title, as set by the program's escape sequences (if any got through).
  std::string Title();
  // The pane's terminal device (/dev/pts/N), e.g. for `stty -F`.
  std::string TerminalDevice();

  // Polls the pane until text appears on it; false after the timeout.
  bool WaitForText(std::string_view text, int timeoutMilliseconds = 10000);
  // Polls until the command has ended; false after the timeout.
  bool WaitForExit(int timeoutMilliseconds = 10000);
  // The command's exit code (128 + signal when a signal ended it), once it has ended.
  std::optional<int> ExitCode();

  // Ends the session and its server at once (also done by the destructor).
  void Kill();

  // Runs a tmux command against this session's server; returns its standard output.
  std::string Tmux(const std::vector<std::string>& arguments);

  TempDir Files;  // configuration and exit-code file
  std::string Socket;
  int Columns = 0;
  int Rows = 0;
  bool Killed = false;
};

}  // namespace zantu::testing
