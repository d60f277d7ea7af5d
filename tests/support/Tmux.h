// A real terminal for tests: a detached tmux session of a given size running one command line.
//
// Each session has a tmux server of its own (tmux -L with a unique socket name), so tests can
// run in parallel. The command runs under /bin/sh in the given directory; when it ends, its exit
// code is kept and the pane stays as it was, so the screen can still be captured. The session is
// killed when the object goes away.
//
// tmux shows what the program wrote a little later than the program wrote it. Every wait here
// therefore waits for a condition and, where it ends in a known state (the command ended, the
// program waits for a key), also until the pane shows everything written up to then: the screen,
// the cursor and the title read after it are final. The time limits are only safety nets.
//
//   TmuxSession terminal(ShellWords({ZantuBinary(), "/PC:/fido"}), 80, 25, dir.Root);
//   ASSERT_TRUE(terminal.WaitForTerminalRead());  // at the pause, the page shown in full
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
// Words as a /bin/sh command line, each ShellQuoted.
std::string ShellWords(const std::vector<std::string>& words);
// The same words run as one program in the place of a shell that notes its process id for the
// session, wherever the line stands (in a pipeline too), so that what a preloaded libfaketime
// leaves under that id (FixedClock) is removed when the program has ended. Only for a command
// line of a TmuxSession.
std::string ProgramLine(const std::vector<std::string>& words);

// Safety net of every wait: long enough for a machine whose cores are all busy.
constexpr int WaitLimitMilliseconds = 60000;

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
  bool WaitForText(std::string_view text, int timeoutMilliseconds = WaitLimitMilliseconds);
  // Polls until the command has ended and the pane shows all it wrote; false after the timeout.
  bool WaitForExit(int timeoutMilliseconds = WaitLimitMilliseconds);
  // Polls until a process of the pane is blocked reading the terminal, then until the pane shows
  // all written before; false once the command has ended, or after the timeout. A key sent just
  // before may not have reached the terminal yet, and the program may still be blocked in the
  // read the key ends: after a key, first wait for what the program shows in answer to it.
  // Reads /proc/<pid>/syscall, which takes root or a host without ptrace restrictions.
  bool WaitForTerminalRead(int timeoutMilliseconds = WaitLimitMilliseconds);
  // Waits until the pane shows every byte written to the terminal so far.
  void Settle();
  // The command's exit code (128 + signal when a signal ended it), once it has ended.
  std::optional<int> ExitCode();

  // Ends the session and its server at once (also done by the destructor).
  void Kill();

  // Runs a tmux command against this session's server; returns its standard output.
  std::string Tmux(const std::vector<std::string>& arguments);

  TempDir Files;  // configuration, exit-code file, "ids" of the programs of ProgramLine
  std::string Socket;
  int Columns = 0;
  int Rows = 0;
  bool Killed = false;
  bool SettleMark = false;  // the terminal mode Settle last set
};

}  // namespace zantu::testing
