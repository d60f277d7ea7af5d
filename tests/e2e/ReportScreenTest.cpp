// The paged screen report in a real terminal (tmux): header rows, pages of 15 with their
// pauses, the summary's position, redirected standard output, an 80 x 24 terminal, and
// standard output that goes away.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "report/Report.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

constexpr const char* RunTimeStamp = "07 Mar 09:05:03";
const std::string WideRule(78, '=');
const std::string NarrowRule(40, '=');
const std::string WideColumns =
    " ORIGIN LINE                                                         ACTIVITY";
const std::string Prompt = "Press ENTER to Continue";

std::string BoardOrigin(int number) {
  char text[64];
  std::snprintf(text, sizeof text, "Board %02d (1:1/%d)", number, number);
  return text;
}

// One message per board, boards 1 to count, each a distinct origin.
void WriteBoards(const std::string& directory, int count, const std::string& extraOrigin = {}) {
  std::vector<FidoMessage> messages;
  for (int number = 1; number <= count; ++number) {
    FidoMessage message;
    std::string origin =
        number == count && !extraOrigin.empty() ? extraOrigin : BoardOrigin(number);
    message.Body = EchomailText({"Hello."}, "* Origin: " + origin);
    messages.push_back(message);
  }
  WriteFidoArea(directory, messages);
}

// The screen line of board number in a tally of count boards, as the terminal shows it.
std::string BoardLine(int number, int count) {
  std::string line = OriginEntryLine(' ' + BoardOrigin(number), 1, count);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The built binary with the clock fixed at RunTimeStamp, as a command line.
std::string ZantuCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"env"};
  for (const std::string& entry : FixedClock("2026-03-07 09:05:03")) words.push_back(entry);
  words.push_back(ZantuBinary());
  words.insert(words.end(), arguments.begin(), arguments.end());
  return ProgramLine(words);
}

struct ExpectedScreen {
  explicit ExpectedScreen(int rows) : Lines(static_cast<std::size_t>(rows)) {
    Lines[1] = WideFrame;
    Lines[2] = WideColumns;
    Lines[3] = WideRule;
  }
  // Board lines first to last on rows from firstRow on.
  void Boards(int firstRow, int first, int last, int count) {
    for (int number = first; number <= last; ++number) {
      Lines[static_cast<std::size_t>(firstRow + number - first - 1)] = BoardLine(number, count);
    }
  }
  // The summary's first rule on row, then its lines, an empty row and "Finished!".
  void Summary(int row, int count) {
    Row(row, WideRule);
    Row(row + 1, " Found " + std::to_string(count) + " unique origin lines in " +
                     std::to_string(count) + " msgs on " + RunTimeStamp);
    Row(row + 2, WideRule);
    Row(row + 4, "Finished!");
  }
  void Row(int row, const std::string& text) { Lines[static_cast<std::size_t>(row - 1)] = text; }
  std::vector<std::string> Lines;
};

std::string Shown(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < 9) text += ' ';
    text += std::to_string(i + 1) + "|" + lines[i] + "\n";
  }
  return text;
}

// For a terminal that has settled: the program has ended or waits at a pause.
#define EXPECT_SCREEN(terminal, expected)                                            \
  do {                                                                               \
    std::vector<std::string> shownLines = (terminal).CaptureLines();                 \
    EXPECT_EQ(shownLines, (expected).Lines) << "expected:\n"                         \
                                            << Shown((expected).Lines) << "shown:\n" \
                                            << Shown(shownLines);                    \
  } while (false)

// The cursor where a pause leaves it: after the prompt on row.
#define EXPECT_CURSOR_AFTER_PROMPT(terminal, row)                 \
  do {                                                            \
    EXPECT_EQ((terminal).CursorRow(), row);                       \
    EXPECT_EQ((terminal).CursorColumn(), int(Prompt.size()) + 1); \
  } while (false)

// The first page of `count` boards, full, with its prompt on row 22.
ExpectedScreen FullFirstPage(int count, int rows = 25) {
  ExpectedScreen screen(rows);
  screen.Boards(6, 1, 15, count);
  screen.Row(22, Prompt);
  return screen;
}

void PressEnter(TmuxSession& terminal) { terminal.SendKeys({"Enter"}); }

// How many entries make how many pauses is ReportLayout.PausesByNumberOfEntries; these show
// where the pages, prompts and summary stand on a real terminal.

TEST(ReportScreen, EightEntriesPauseOnceWithTheSummaryBelowThePrompt) {
  TempDir directory;
  WriteBoards(directory.Path("echo"), 8);
  TmuxSession terminal(ZantuCommand({"/P" + directory.Path("echo")}), 80, 25);
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  ExpectedScreen paused(25);
  paused.Boards(6, 1, 8, 8);
  paused.Row(15, Prompt);
  EXPECT_SCREEN(terminal, paused);
  EXPECT_CURSOR_AFTER_PROMPT(terminal, 15);

  PressEnter(terminal);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  ExpectedScreen done = paused;
  done.Summary(17, 8);
  EXPECT_SCREEN(terminal, done);
  EXPECT_EQ(terminal.CursorRow(), 22);  // below "Finished!"
  EXPECT_EQ(terminal.CursorColumn(), 1);
}

TEST(ReportScreen, TwentyThreeEntriesPauseTwice) {
  TempDir directory;
  WriteBoards(directory.Path("echo"), 23);
  TmuxSession terminal(ZantuCommand({"/P" + directory.Path("echo")}), 80, 25);
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  EXPECT_SCREEN(terminal, FullFirstPage(23));
  EXPECT_CURSOR_AFTER_PROMPT(terminal, 22);

  // The second page starts a cleared window under the header.
  PressEnter(terminal);
  ASSERT_TRUE(terminal.WaitForText(BoardLine(23, 23))) << terminal.CaptureText();
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  ExpectedScreen second(25);
  second.Boards(6, 16, 23, 23);
  second.Row(15, Prompt);
  EXPECT_SCREEN(terminal, second);
  EXPECT_CURSOR_AFTER_PROMPT(terminal, 15);

  // What is typed before ENTER is shown and then dropped.
  terminal.SendText("abc");
  PressEnter(terminal);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  ExpectedScreen done = second;
  done.Row(15, Prompt + "abc");
  done.Summary(17, 23);
  EXPECT_SCREEN(terminal, done);
}

// q or Q alone at a pause skips what is left: the window is cleared as after a page, no pause
// follows, and the summary counts every entry. Any other line goes on as ENTER does.
TEST(ReportScreen, QAtAPauseSkipsToTheSummary) {
  struct Case {
    int Boards;
    std::vector<std::string> Typed;  // at each pause, in turn, before ENTER
    int LastBoardShown;              // at the last of these pauses
  };
  const Case cases[] = {
      {40, {"q"}, 15},
      {40, {"", "Q"}, 30},
      {40, {"quit", " q", ""}, 40},  // not q alone: the pages go on, the last pause too
      {8, {"q"}, 8},                 // at the pause after the last entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Boards) + " boards, " + Joined(c.Typed));
    TempDir directory;
    WriteBoards(directory.Path("echo"), c.Boards);
    TmuxSession terminal(ZantuCommand({"/P" + directory.Path("echo")}), 80, 25);
    for (std::size_t pause = 0; pause < c.Typed.size(); ++pause) {
      ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
      if (pause + 1 == c.Typed.size()) {
        EXPECT_NE(terminal.CaptureText().find(BoardLine(c.LastBoardShown, c.Boards)),
                  std::string::npos)
            << terminal.CaptureText();
      }
      if (!c.Typed[pause].empty()) terminal.SendText(c.Typed[pause]);
      PressEnter(terminal);
      int next = 15 * int(pause + 1) + 1;  // the first board of the next page
      if (!SkipsToSummary(c.Typed[pause]) && next <= c.Boards) {
        ASSERT_TRUE(terminal.WaitForText(BoardLine(next, c.Boards))) << terminal.CaptureText();
      }
    }
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    EXPECT_EQ(terminal.ExitCode(), 0);
    ExpectedScreen done(25);
    if (SkipsToSummary(c.Typed.back())) {
      done.Summary(7, c.Boards);  // row 6 empty, as after a full last page
    } else {
      done.Boards(6, 31, 40, c.Boards);
      done.Row(17, Prompt);
      done.Summary(19, c.Boards);
    }
    EXPECT_SCREEN(terminal, done);
  }
}

TEST(ReportScreen, AnEightyByTwentyFourTerminalKeepsTheHeaderAndAFullLastPageLeavesAnEmptyWindow) {
  // Fifteen entries fill the only page: after its pause the summary starts the cleared window.
  TempDir directory;
  WriteBoards(directory.Path("echo"), 15);
  TmuxSession terminal(ZantuCommand({"/P" + directory.Path("echo")}), 80, 24);
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  EXPECT_SCREEN(terminal, FullFirstPage(15, 24));
  EXPECT_CURSOR_AFTER_PROMPT(terminal, 22);

  PressEnter(terminal);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  ExpectedScreen done(24);
  done.Summary(7, 15);  // row 6 empty
  EXPECT_SCREEN(terminal, done);
}

TEST(ReportScreen, NodeLayoutHeaderAndSummary) {
  TempDir directory;
  WriteBoards(directory.Path("echo"), 3);
  TmuxSession terminal(ZantuCommand({"/N", "/P" + directory.Path("echo")}), 80, 25);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  ExpectedScreen screen(25);
  screen.Row(2, NarrowFrame);
  screen.Row(3, " ORIGIN                        ACTIVITY");
  screen.Row(4, NarrowRule);
  for (int number = 1; number <= 3; ++number) {
    screen.Row(5 + number,
               "  1:1/" + std::to_string(number) + ".0" + std::string(15, ' ') + "1 msg   33.33%");
  }
  screen.Row(10, NarrowRule);
  screen.Row(11, "   Found 3 unique node numbers in");
  screen.Row(12, std::string("   3 msgs on ") + RunTimeStamp);
  screen.Row(13, NarrowRule);
  screen.Row(15, "Finished!");
  EXPECT_SCREEN(terminal, screen);
}

TEST(ReportScreen, CustomTitleOnTheScreenAndLineSpacingIgnored) {
  TempDir directory;
  WriteBoards(directory.Path("echo"), 2);
  TmuxSession terminal(ZantuCommand({"/L3", "/TMy_Echo_Report", "/P" + directory.Path("echo")}), 80,
                       25);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  ExpectedScreen screen(25);
  screen.Row(4, std::string(30, '=') + "( My Echo Report )" + std::string(30, '='));
  screen.Boards(6, 1, 2, 2);
  screen.Summary(9, 2);  // row 8 empty
  EXPECT_SCREEN(terminal, screen);
  EXPECT_EQ(terminal.CursorRow(), 14);  // below "Finished!"
}

// A terminal is there, but standard output is not it: the report goes out whole, without
// pauses, prompts or cursor work, and the terminal is left alone.
TEST(ReportScreen, OutputToAFileOrAPipeIsAPlainReport) {
  TempDir directory;
  WriteBoards(directory.Path("echo"), 40);  // two pages and more on the screen
  std::string output = directory.Path("out.txt");
  std::string report = "\n" + WideFrame + "\n" + WideColumns + "\n" + WideRule + "\n\n";
  for (int number = 1; number <= 40; ++number) {
    report += OriginEntryLine(' ' + BoardOrigin(number), 1, 40) + "\n";
  }
  report += "\n" + WideRule + "\n Found 40 unique origin lines in 40 msgs on " + RunTimeStamp +
            "\n" + WideRule + "\n\nFinished!\n";
  for (const char* into : {" > ", " | cat > "}) {
    SCOPED_TRACE(into);
    TmuxSession terminal(ZantuCommand({"/P" + directory.Path("echo")}) + into + ShellQuoted(output),
                         80, 25);
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    EXPECT_EQ(terminal.ExitCode(), 0);
    ExpectedScreen blank(25);
    blank.Lines.assign(25, "");
    EXPECT_SCREEN(terminal, blank);

    std::string written = ReadFileBytes(output);
    EXPECT_EQ(written.find("Press ENTER"), std::string::npos) << Escaped(written);
    std::size_t progress = written.find("\nProcessing message 40 of 40 in ");
    ASSERT_NE(progress, std::string::npos) << Escaped(written);
    EXPECT_EQ(written.find("Processing", progress + 3), std::string::npos) << Escaped(written);
    ASSERT_GE(written.size(), report.size());
    EXPECT_EQ(written.substr(written.size() - report.size()), report) << Escaped(written);
  }
}

// Origins with a terminal's escapes, and two that differ only in a control byte.
void WriteEvilBoards(const std::string& directory) {
  std::vector<FidoMessage> messages(3);
  messages[0].Body = EchomailText({"Hi"}, "* Origin: Evil\x1b]2;pwned\x07\x1b[2J (1:1/2)");
  messages[1].Body = EchomailText({"Hi"}, "* Origin: Twin\x01 (1:1/3)");
  messages[2].Body = EchomailText({"Hi"}, "* Origin: Twin\x02 (1:1/3)");
  WriteFidoArea(directory, messages);
}

TEST(ReportScreen, OriginBytesNeverReachTheTerminalAsControls) {
  // On the screen every control shows as its code page 437 glyph. Through a pipe and in the
  // report file it is "?", or with /C that same glyph in UTF-8; either way the origins that
  // differ only in a control byte stay two entries.
  struct Case {
    std::vector<std::string> Options;
    std::string Into;  // how standard output reaches the terminal: directly, by cat, a file
    std::string Evil;  // the evil origin as shown or written
    std::string Twins[2];
  };
  const std::string glyphs = "Evil←]2;pwned•←[2J (1:1/2)";
  const std::string marks = "Evil?]2;pwned??[2J (1:1/2)";
  const Case cases[] = {
      {{}, "", glyphs, {"Twin☺ (1:1/3)", "Twin☻ (1:1/3)"}},
      {{}, " | cat", marks, {"Twin? (1:1/3)", "Twin? (1:1/3)"}},
      {{}, "/F-", marks, {"Twin? (1:1/3)", "Twin? (1:1/3)"}},
      {{"/CCP437"}, "", glyphs, {"Twin☺ (1:1/3)", "Twin☻ (1:1/3)"}},
      {{"/CCP437"}, " | cat", glyphs, {"Twin☺ (1:1/3)", "Twin☻ (1:1/3)"}},
      {{"/CCP437"}, "/F-", glyphs, {"Twin☺ (1:1/3)", "Twin☻ (1:1/3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.Options) + c.Into);
    TempDir directory;
    WriteEvilBoards(directory.Path("echo"));
    std::vector<std::string> arguments = {"/P" + directory.Path("echo"), "/So+"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    bool toFile = c.Into == "/F-";
    if (toFile) arguments.push_back("/F-" + directory.Path("r.txt"));
    TmuxSession terminal(ZantuCommand(arguments) + (toFile ? "" : c.Into), 80, 25);
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    EXPECT_EQ(terminal.ExitCode(), 0);
    EXPECT_NE(terminal.Title(), "pwned");
    std::vector<std::string> lines = terminal.CaptureLines();
    // Not cleared by the origin's ESC [2J: the header stays, or the banner (through the pipe
    // on the first row, the cleared screen's second row with the report in a file).
    if (c.Into.empty()) {
      EXPECT_EQ(lines[1], WideFrame) << Shown(lines);
    } else {
      EXPECT_EQ(lines[toFile ? 1 : 0], ExpectedBanner) << Shown(lines);
    }
    std::string written = toFile ? ReadFileBytes(directory.Path("r.txt")) : terminal.CaptureText();
    std::string lineEnd = toFile ? "\r\n" : "\n";
    std::string entries = lineEnd + OriginEntryLine(" " + c.Evil, 1, 3, TextMeasure::Characters);
    for (const std::string& twin : c.Twins) {
      entries += lineEnd + OriginEntryLine(" " + twin, 1, 3, TextMeasure::Characters);
    }
    EXPECT_NE(written.find(entries + lineEnd), std::string::npos) << Escaped(written);
  }
}

TEST(ReportScreen, StandardOutputClosedEarly) {
  // A Squish base big enough that the report cannot fit in the pipe before head leaves.
  TempDir directory;
  std::string data;
  for (int number = 1; number <= 3000; ++number) {
    data += "* Origin: Board number " + std::to_string(number) +
            " with a name long enough to fill the line (2:5020/" + std::to_string(number) + ")\r";
  }
  WriteFileBytes(directory.Path("AREA.SQD"), data);
  RunResult result =
      RunCommand({"bash", "-c", "\"$0\" \"$@\" | head -n 3 >/dev/null; exit \"${PIPESTATUS[0]}\"",
                  ZantuBinary(), "/P" + directory.Path("AREA"), "/$"});
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 2) << result.Errors;  // not 141: no death by SIGPIPE
  EXPECT_FALSE(result.Errors.empty());
}

}  // namespace
}  // namespace zantu::testing
