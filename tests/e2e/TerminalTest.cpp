// The console on a real terminal (tmux), without one, and with standard output that cannot be
// written.
//
// Console scenarios run in this test binary itself: started with ZANTU_CONSOLE_SCENARIO=<name>
// it performs the scenario's console calls during static initialisation and ends before any test
// runs. The tests start it inside tmux or with redirected output and look at what came out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/console/ScreenModel.h"
#include "platform/system/System.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// Each branch leaves a screen or an output that a test below states in full, so a change to a
// branch needs the same change in that test's expected rows, cursor or bytes. The screen sizes are
// those the tests give tmux.
void RunScenario(std::string_view name) {
  if (name == "wrap") {  // on a 20 x 6 screen
    ClearWindow();
    WriteText("head1\r\nhead2\r\n");
    SetWindow(1, 3, 20, 6);
    WriteText(std::string(20, 'a'));  // fills row 3, the cursor moves to row 4 at once
    WriteText("b\r\n");
    WriteText("ab\ncd");    // line feed alone: next row, same column
    WriteText("\r\nlast");  // line end on the last row: the whole screen scrolls
    // After the scroll, screen row 4 holds "ab". Column 2 is its "b", so the clearing leaves only
    // "a" before the X.
    GoToPosition(2, 2);     // window-relative: screen row 4
    ClearToEndOfRow();
    WriteText("X");
    // The row is told relative to the window: screen row 4 in a window that starts at row 3 gives
    // 2, and the line ends up as "aX2".
    WriteText(std::to_string(CurrentRow()));
  } else if (name == "window") {  // on a 20 x 6 screen
    ClearWindow();
    // The rows are 19 characters wide, one short of the screen, so the last one cannot wrap and
    // scroll the others away.
    for (int row = 1; row <= 6; ++row) {
      GoToPosition(1, row);
      WriteText(std::string(19, static_cast<char>('A' + row - 1)));
    }
    SetWindow(5, 2, 10, 4);
    ClearWindow();
    WriteText("hi");
    // Had this window been taken, the clearing below would run past column 10 and wipe the B's to
    // the right of it.
    SetWindow(1, 1, 21, 6);  // does not fit: ignored
    WriteText("!");
    ClearToEndOfRow();  // up to the window's right edge, column 10
  } else if (name == "bytes") {
    ClearWindow();
    for (int value = 0; value < 256; ++value) {
      // CR and LF are left out because they move the cursor instead of showing a glyph, which
      // leaves 254 bytes.
      if (value != '\r' && value != '\n') WriteText(std::string(1, static_cast<char>(value)));
    }
    // A terminal that obeyed these ten bytes would change its title. Here they must come out as
    // ten more glyphs.
    WriteText("\x1b]2;pwned\x07");
  } else if (name == "keyboard") {
    ClearWindow();
    WriteText("first: ");
    ReadKeyboardLine();
    // The row tells whether the pause ended its line: 2 after Enter on a terminal, 1 where nothing
    // is read and no line end is written.
    WriteText("row " + std::to_string(CurrentRow()) + "\r\n");
    WriteText("second: ");
    ReadKeyboardLine();
    WriteLine("done");
  } else if (name == "bottom") {
    ClearWindow();
    WriteText(std::to_string(ScreenColumns()) + "x" + std::to_string(ScreenRows()));
    GoToPosition(1, ScreenRows());
    WriteText("go: ");
    ReadKeyboardLine();
    WriteText("after");
  } else if (name == "redirected") {
    ClearWindow();
    // In a file the escape byte is expected as "?", the byte 9B unchanged, and CR LF as a single
    // line feed.
    WriteText("to the file\x1b[2J\x9b\r\n");
    GoToPosition(5, 3);
    WriteText("x");
    WriteText(std::to_string(CurrentRow()));
  } else if (name == "plenty") {
    // Each line is 37 characters and a line end, 38 bytes, so the loop writes 190,000 bytes and
    // "end" adds 4.
    for (int line = 0; line < 5000; ++line) WriteLine("a line of text that fills some buffer");
    WriteLine("end");
  } else {
    // An exit code that no test expects, so a misspelt scenario name does not pass for a scenario
    // that ran.
    EndProcess(99);
  }
}

// EndProcess must not return, as the lambda has no value to give after it. The order of dynamic
// initialisation across source files is not fixed, so a scenario must not rely on another file's
// dynamically initialised globals.
const bool ScenarioRan = [] {
  const char* name = std::getenv("ZANTU_CONSOLE_SCENARIO");
  if (name == nullptr) return false;
  StartConsole();
  RunScenario(name);
  EndProcess(0);
}();

// The link is resolved here, in the test process. Left to the shell inside tmux, /proc/self/exe
// would name a different program.
std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The assignment in front of the command sets the variable for that command alone, so it also
// works behind a pipe or before a redirection. The name is not quoted and must stay a plain word.
std::string ScenarioCommand(const std::string& name) {
  return "ZANTU_CONSOLE_SCENARIO=" + name + " " + ShellQuoted(SelfPath());
}

// The same start for RunCommand, with the variable passed in the options instead of in a shell
// line.
RunOptions ScenarioOptions(const std::string& name) {
  RunOptions options;
  options.Environment = {"ZANTU_CONSOLE_SCENARIO=" + name};
  return options;
}

// The bars on both sides make leading and trailing blanks visible in a failure message.
std::string Shown(const std::vector<std::string>& lines) {
  std::string text = "\n";
  for (const std::string& line : lines) text += "|" + line + "|\n";
  return text;
}

// The rows are compared as a whole, so the caller lists every screen row, empty ones included,
// without trailing blanks. Columns and rows count from 1.
void ExpectScreen(TmuxSession& terminal, const std::vector<std::string>& rows, int cursorColumn,
                  int cursorRow) {
  std::vector<std::string> lines = terminal.CaptureLines();
  EXPECT_EQ(lines, rows) << Shown(lines);
  EXPECT_EQ(terminal.CursorColumn(), cursorColumn);
  EXPECT_EQ(terminal.CursorRow(), cursorRow);
}

struct Ended {
  int ExitCode = -1;
  std::string Errors;
};

// Runs argv without a controlling terminal, standard output a pipe whose reading end is already
// closed: every write to it fails with EPIPE (or kills by SIGPIPE, left at its default here).
Ended RunIntoPipeWithoutReader(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment = {}) {
  // The reading end of the output pipe is closed before the fork, so the child does not inherit
  // one either. Otherwise its writes could succeed.
  int output[2], errors[2];
  EXPECT_EQ(::pipe(output), 0);
  EXPECT_EQ(::pipe(errors), 0);
  ::close(output[0]);
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(output[1], 1);
    ::dup2(errors[1], 2);
    ::close(output[1]);
    ::close(errors[0]);
    ::close(errors[1]);
    ::signal(SIGPIPE, SIG_DFL);
    // putenv keeps the pointer and does not copy the text. The strings belong to the caller's
    // vector and live until execv replaces the process.
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> arguments;
    for (const std::string& word : argv) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(errors[1]);
  Ended ended;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reading goes on until the child's error output ends or 30 seconds are over. The poll waits at
  // most 100 ms at a time, so a silent child cannot hold the loop past the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{errors[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t got = ::read(errors[0], chunk, sizeof chunk);
    // End of file comes once every writing end is closed. This is why the parent gives up its own
    // copy before the loop.
    if (got <= 0) break;
    ended.Errors.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(errors[0]);
  // A child still running at the deadline is killed, or the waitpid below could block for ever.
  if (std::chrono::steady_clock::now() >= deadline) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by a signal becomes 128 plus its number: SIGPIPE, 13, gives 141 and cannot be mistaken
  // for the expected 2.
  ended.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

// Checks the tmux driver itself, on which the tests below rely. The quote and the dollar sign in
// the typed text show that it arrives literally, with no shell expanding it. Row 3 takes 18
// characters besides the directory and must fit in 60 columns.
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

TEST(Terminal, WrapsAtTheLastColumnAtOnceAndScrollsTheWholeScreen) {
  // The leftover line shows that the scenario's first ClearWindow empties what was on the screen
  // before.
  TmuxSession terminal("echo leftover; " + ScenarioCommand("wrap"), 20, 6);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  // Before the last line end the screen held head1, head2, the a's, "b", "ab" and "  cd". The
  // scroll pushes head1 out although the window starts at row 3, and "last" takes row 6.
  ExpectScreen(terminal, {"head2", std::string(20, 'a'), "b", "aX2", "  cd", "last"}, 4, 4);
}

TEST(Terminal, ClearsOnlyTheWindowAndIgnoresAWindowThatDoesNotFit) {
  TmuxSession terminal(ScenarioCommand("window"), 20, 6);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  // Window columns 5 to 10 hold "hi!" and three blanks between four B's and nine. The cursor
  // stands after the "!", at column 8 of row 2.
  ExpectScreen(terminal,
               {std::string(19, 'A'), "BBBBhi!   BBBBBBBBB", "CCCC      CCCCCCCCC",
                "DDDD      DDDDDDDDD", std::string(19, 'E'), std::string(19, 'F')},
               8, 2);
}

TEST(Terminal, EveryByteShowsAsOneGlyphAndNoneActsAsAControl) {
  TmuxSession terminal(ScenarioCommand("bytes"), 40, 12);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  std::vector<std::string> glyphs;
  for (int value = 0; value < 256; ++value) {
    if (value != '\r' && value != '\n') {
      glyphs.emplace_back(Codepage437Glyph(static_cast<unsigned char>(value)));
    }
  }
  // The same ten bytes as in the scenario, and they must stay the same.
  for (char byte : std::string("\x1b]2;pwned\x07")) {
    glyphs.emplace_back(Codepage437Glyph(static_cast<unsigned char>(byte)));
  }
  std::vector<std::string> rows(12);
  for (std::size_t index = 0; index < glyphs.size(); ++index) rows[index / 40] += glyphs[index];
  // Captured rows come without trailing blanks, so the expected ones lose theirs too.
  for (std::string& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  // 264 glyphs of one column each: six full rows and 24 on the seventh.
  ExpectScreen(terminal, rows, 25, 7);
  EXPECT_NE(terminal.Title(), "pwned");
}

TEST(Terminal, PauseReadsTheTerminalNotStandardInputAndEndOfInputCountsAsEnter) {
  // Standard input holds lines of its own; the pause must not take them.
  TmuxSession terminal("printf 'x\\ny\\n' | " + ScenarioCommand("keyboard"), 40, 8);
  // Once the program waits on the terminal, a missing "row" proves that the piped lines did not
  // end the pause.
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  EXPECT_EQ(terminal.CaptureText().find("row"), std::string::npos) << terminal.CaptureText();

  terminal.SendText("hello");
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForText("second:")) << terminal.CaptureText();
  // Ctrl-D on an empty line is end of input. "done" must still start on a row of its own, as after
  // Enter.
  terminal.SendKeys({"C-d"});
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  ExpectScreen(terminal, {"first: hello", "row 2", "second:", "done", "", "", "", ""}, 1, 5);
}

TEST(Terminal, EnterOnTheLastRowScrollsAndTheCursorFollows) {
  struct Case {
    std::string Typed;
    std::vector<std::string> Keys;
  };
  // After typed text the first Ctrl-D only hands over the pending characters. It takes a second
  // one, with nothing pending, to signal end of input.
  const Case cases[] = {
      {"", {"Enter"}}, {"abc", {"Enter"}}, {"", {"C-d"}}, {"abc", {"C-d", "C-d"}}};
  for (const Case& test : cases) {
    SCOPED_TRACE("typed '" + test.Typed + "' then " + test.Keys.front());
    TmuxSession terminal(ScenarioCommand("bottom"), 20, 4);
    ASSERT_TRUE(terminal.WaitForText("go:")) << terminal.CaptureText();
    EXPECT_EQ(terminal.CaptureLines()[0], "20x4");
    if (!test.Typed.empty()) terminal.SendText(test.Typed);
    terminal.SendKeys(test.Keys);
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    std::string prompt = test.Typed.empty() ? "go:" : "go: " + test.Typed;
    // The scroll moves the prompt from row 4 to row 3 and drops the size from row 1. "after" then
    // fills columns 1 to 5 of the last row.
    ExpectScreen(terminal, {"", "", prompt, "after"}, 6, 4);
  }
}

// An interrupt during a pause: BadInput.InterruptDuringAPauseLeavesTheTerminalAsItWas.

// Standard output is not the terminal: the terminal is left alone, nothing is read from it,
// and the rows a screen would show go out as plain lines.
TEST(Terminal, WithStandardOutputInAFileOrAPipeTheTerminalIsLeftAlone) {
  struct Case {
    const char* Scenario;
    const char* Into;
    std::string Written;
  };
  // In the first case the move from row 2 to column 5 of row 3 becomes one line feed and four
  // blanks.
  const Case cases[] = {
      {"redirected", " > ", "to the file?[2J\x9b\n\n    x3"},
      {"keyboard", " > ", "first: row 1\nsecond: done\n"},
      {"keyboard", " | cat > ", "first: row 1\nsecond: done\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.Scenario) + test.Into);
    TempDir directory;
    std::string output = directory.Path("out");
    TmuxSession terminal(
        "echo leftover; " + ScenarioCommand(test.Scenario) + test.Into + ShellQuoted(output), 30,
        6);
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    EXPECT_EQ(terminal.ExitCode(), 0);
    EXPECT_EQ(ReadFileBytes(output), test.Written) << Escaped(ReadFileBytes(output));
    // Only the shell's own line is on the screen, with the cursor below it: the program sent
    // nothing to the terminal.
    ExpectScreen(terminal, {"leftover", "", "", "", "", ""}, 1, 2);
  }
}

TEST(Terminal, WithoutATerminalThePauseReturnsAtOnceAndTheScreenIsEightyByTwentyFive) {
  RunResult keyboard = RunCommand({SelfPath()}, ScenarioOptions("keyboard"));
  EXPECT_FALSE(keyboard.TimedOut);
  EXPECT_EQ(keyboard.ExitCode, 0);
  EXPECT_EQ(keyboard.Output, "first: row 1\nsecond: done\n") << Escaped(keyboard.Output);
  EXPECT_EQ(keyboard.Errors, "");

  // The move to the bottom row ends every row on the way; the pause writes no line end.
  RunResult bottom = RunCommand({SelfPath()}, ScenarioOptions("bottom"));
  EXPECT_EQ(bottom.ExitCode, 0);
  std::string rowEnds;
  // From row 1 to row 25 there are 24 line ends.
  for (int row = 1; row < 25; ++row) rowEnds += "\n";
  EXPECT_EQ(bottom.Output, "80x25" + rowEnds + "go: after") << Escaped(bottom.Output);
}

TEST(Terminal, WithoutAScreenPlainLinesEndInLineFeedsAndHoldNoControls) {
  RunResult result = RunCommand({SelfPath()}, ScenarioOptions("redirected"));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "to the file?[2J\x9b\n\n    x3") << Escaped(result.Output);

  RunResult plenty = RunCommand({SelfPath()}, ScenarioOptions("plenty"));
  EXPECT_EQ(plenty.ExitCode, 0);
  EXPECT_EQ(plenty.Output.size(), 5000 * 38u + 4u);
  EXPECT_EQ(plenty.Output.substr(plenty.Output.size() - 4), "end\n");
}

TEST(OutputFailure, AFullDiskEndsTheRunWithExitCodeTwoAndAMessage) {
  // One scenario writes a few bytes, which a buffer may hold until the end, the other far more.
  // The failure must be reported in both cases, and only once.
  for (const char* scenario : {"redirected", "plenty"}) {
    SCOPED_TRACE(scenario);
    RunOptions options = ScenarioOptions(scenario);
    options.StandardOutputPath = "/dev/full";
    RunResult result = RunCommand({SelfPath()}, options);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Errors, "zantu: can't write to standard output: No space left on device\n");
  }
  // The real program must fail in the same way as the scenarios do.
  RunOptions options;
  options.StandardOutputPath = "/dev/full";
  RunResult program = RunZantu({}, options);
  EXPECT_EQ(program.ExitCode, 2);
  EXPECT_EQ(program.Errors, "zantu: can't write to standard output: No space left on device\n");
}

TEST(OutputFailure, AClosedPipeEndsTheRunWithExitCodeTwoNotBySignal) {
  for (const char* scenario : {"redirected", "plenty"}) {
    SCOPED_TRACE(scenario);
    Ended ended =
        RunIntoPipeWithoutReader({SelfPath()}, {"ZANTU_CONSOLE_SCENARIO=" + std::string(scenario)});
    EXPECT_EQ(ended.ExitCode, 2);
    EXPECT_EQ(ended.Errors, "zantu: can't write to standard output: Broken pipe\n");
  }
  // Without arguments the program still has something to write, so it too meets the closed pipe.
  Ended program = RunIntoPipeWithoutReader({ZantuBinary()});
  EXPECT_EQ(program.ExitCode, 2);
  EXPECT_EQ(program.Errors, "zantu: can't write to standard output: Broken pipe\n");
}

}  // namespace
}  // namespace zantu::testing
