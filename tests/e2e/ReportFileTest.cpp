// The report file through the built binary, with the clock fixed: exact bytes of the file and
// of the console's status line, appending, spacing, titles, and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "report/Report.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// The clock given to the program, and below it the same instant as the summary line prints it: day
// before month, no year. Change the two together.
constexpr const char* RunTime = "2026-03-07 09:05:03";
constexpr const char* RunTimeStamp = "07 Mar 09:05:03";

// One origin and how many messages carry it. The groups' order sets only the order of writing; the
// report sorts its entries itself.
struct OriginGroup {
  std::string OriginLine;  // empty: messages without an origin line
  int Messages;
};

// A Fido area of as many messages as the groups ask for, groups interleaved so that equal
// origins do not come in a row.
void WriteArea(const std::string& directory, const std::vector<OriginGroup>& groups) {
  std::vector<FidoMessage> messages;
  // What each group still owes. Every pass takes one message from each group that has some left,
  // so counts of 6, 4, 2 and 2 give four messages in each of the first two passes, two in the
  // third and fourth, and one in the fifth and sixth.
  std::vector<int> left;
  for (const OriginGroup& group : groups) left.push_back(group.Messages);
  for (bool more = true; more;) {
    // Stays false only in a pass that writes nothing, which ends the loop; a group with a count of
    // 0 is skipped from the start.
    more = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (left[i] == 0) continue;
      --left[i];
      more = true;
      FidoMessage message;
      message.Body = EchomailText({"Hello all.", "How is the weather?"}, groups[i].OriginLine);
      messages.push_back(message);
    }
  }
  WriteFidoArea(directory, messages);
}

// 14 messages, of which 12 have an origin line. Shares are taken of those 12 (6 is 50.00%, 4 is
// 33.33%, 2 is 16.67%), while the summary counts all 14. The last group keeps the two totals
// apart, so a report that mixes them up fails.
const std::vector<OriginGroup> WorkedExample = {
    {"* Origin: Example BBS (1:234/5)", 6},
    {"* Origin: Another Example Point (2:345/6.7)", 4},
    {"* Origin: Third Board (3:456/78)", 2},
    {"", 2},
};

// Ends each line with CR LF, the report file's line end, whatever the host uses. An empty string
// stands for a blank line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The rule also fills the title's place when no title is given, so custom titles in these tests
// are padded to the same 78 or 40 columns.
const std::string WideRule(78, '=');
const std::string NarrowRule(40, '=');
const std::string WideColumns =
    " ORIGIN LINE                                                         ACTIVITY";
const std::string NarrowColumns = " ORIGIN                        ACTIVITY";

// The whole block that one run writes, from the leading blank line to the two trailing ones, so
// that blocks of several runs can be joined to give an appended file. Entries stand in order of
// their text, not of their counts: 33.33% comes before 50.00%. Only the time varies.
std::string WorkedExampleOriginReport(const std::string& timestamp) {
  return Lines({
      "",
      WideFrame,
      WideColumns,
      WideRule,
      "",
      " Another Example Point (2:345/6.7)                                     33.33%",
      " Example BBS (1:234/5)                                                 50.00%",
      " Third Board (3:456/78)                                                16.67%",
      "",
      WideRule,
      " Found 3 unique origin lines in 14 msgs on " + timestamp,
      WideRule,
      "",
      "",
  });
}

// One temporary directory with the area to read and the report to write. A test first fills Area()
// with WriteArea, then calls Run, then compares Report(). Report() reads report.txt alone, so a
// test that sends its report elsewhere has to read that file itself.
struct ReportRun {
  TempDir Directory;
  std::string Area() const { return Directory.Path("echo"); }
  std::string ReportPath() const { return Directory.Path("report.txt"); }
  std::string ReportName() const { return Directory.Path("report.txt"); }

  // Adds the fixed clock to the environment and puts the area's /P option first, so callers pass
  // only the options under test. Both parameters are copies: a caller can use its own arguments
  // and options again for the next run.
  RunResult Run(std::vector<std::string> arguments, const std::string& time = RunTime,
                RunOptions options = {}) {
    for (const std::string& entry : FixedClock(time)) options.Environment.push_back(entry);
    arguments.insert(arguments.begin(), "/P" + Area());
    return RunZantu(arguments, options);
  }
  std::string Report() const { return ReadFileBytes(ReportPath()); }
};

// The size check has to come first: with a tail longer than the text the subtraction would wrap
// around and compare would throw instead of giving false.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ReportFile, WorkedExampleInTheOriginLayout) {
  ReportRun run;
  WriteArea(run.Area(), WorkedExample);
  RunResult result = run.Run({"/F-" + run.Directory.Path("report.txt")});
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  std::string report = run.Report();
  EXPECT_EQ(report, WorkedExampleOriginReport(RunTimeStamp)) << Escaped(report);
  // Without a screen the cursor moves do nothing: "Finished!" follows the status text.
  EXPECT_TRUE(EndsWith(result.Output, "Writing " + run.ReportName() + "\n\nFinished!\n"))
      << Escaped(result.Output);
}

TEST(ReportFile, WorkedExampleInTheNodeLayoutWithSpacingOne) {
  ReportRun run;
  WriteArea(run.Area(), WorkedExample);
  RunResult result = run.Run({"/N", "/L1", "/F-" + run.Directory.Path("report.txt")});
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  // An origin without a point is listed with point 0, so 2:345/6.7 keeps its 7 and 1:234/5 becomes
  // 1:234/5.0. /L1 puts one blank line between entries, and still just one above the first. The
  // first summary line ends with a blank, which the exact comparison needs.
  std::string expected = Lines({
      "",
      NarrowFrame,
      NarrowColumns,
      NarrowRule,
      "",
      "  1:234/5.0             6 msg   50.00%",
      "",
      "  2:345/6.7             4 msg   33.33%",
      "",
      "  3:456/78.0            2 msg   16.67%",
      "",
      NarrowRule,
      "   Found 3 unique node numbers in ",
      "   14 msgs on 07 Mar 09:05:03",
      NarrowRule,
      "",
      "",
  });
  std::string report = run.Report();
  EXPECT_EQ(report, expected) << Escaped(report);
}

TEST(ReportFile, AppendingAddsACompleteBlock) {
  ReportRun run;
  WriteArea(run.Area(), WorkedExample);
  // Text from before the first run: it has to survive, and because the file exists the status says
  // "Appending to" rather than "Writing".
  WriteFileBytes(run.ReportPath(), "Reports of the echo\r\n");
  std::string target = "/F+" + run.Directory.Path("report.txt");

  RunResult first = run.Run({target}, "2026-03-07 09:05:03");
  ASSERT_EQ(first.ExitCode, 0) << Escaped(first.Output) << first.Errors;
  EXPECT_TRUE(EndsWith(first.Output, "Appending to " + run.ReportName() + "\n\nFinished!\n"))
      << Escaped(first.Output);
  // A later clock for the second run shows that its block has its own time and that the first
  // block is left as it was.
  RunResult second = run.Run({target}, "2026-04-01 23:59:59");
  ASSERT_EQ(second.ExitCode, 0) << Escaped(second.Output) << second.Errors;

  std::string report = run.Report();
  EXPECT_EQ(report, "Reports of the echo\r\n" + WorkedExampleOriginReport("07 Mar 09:05:03") +
                        WorkedExampleOriginReport("01 Apr 23:59:59"))
      << Escaped(report);

  // /F- empties the file again.
  RunResult third = run.Run({"/F-" + run.Directory.Path("report.txt")});
  ASSERT_EQ(third.ExitCode, 0);
  EXPECT_EQ(run.Report(), WorkedExampleOriginReport(RunTimeStamp));
}

// The spacing sets the blank lines above each entry, with a special case for the first. 0 puts
// none between entries but keeps one under the title line, 3 puts three in both places, and a
// negative number leaves out even the one under the title.
TEST(ReportFile, LineSpacingZeroPositiveAndNegative) {
  // The share ends in column 77: 14 characters of text, 57 blanks and the 6 of "50.00%". Beta is
  // one character shorter and gets one blank more.
  std::string first = " Alpha (1:1/1)" + std::string(57, ' ') + "50.00%";
  std::string second = " Beta (1:1/2)" + std::string(58, ' ') + "50.00%";
  struct Case {
    std::string Option;
    std::vector<std::string> Body;  // from the title line to the last entry
  };
  std::vector<Case> cases = {
      {"/L0", {WideRule, "", first, second}},
      {"/L3", {WideRule, "", "", "", first, "", "", "", second}},
      {"/L-3", {WideRule, first, second}},
  };
  for (const Case& c : cases) {
    ReportRun run;
    WriteArea(run.Area(), {{"* Origin: Alpha (1:1/1)", 1}, {"* Origin: Beta (1:1/2)", 1}});
    RunResult result = run.Run({c.Option, "/F-" + run.Directory.Path("report.txt")});
    ASSERT_EQ(result.ExitCode, 0) << c.Option << Escaped(result.Output) << result.Errors;
    // The blank line above the closing rule belongs to the fixed tail and is there for every
    // spacing, so a Body must not end with one.
    std::string expected =
        Lines({"", WideFrame, WideColumns}) + Lines(c.Body) +
        Lines({"", WideRule, " Found 2 unique origin lines in 2 msgs on 07 Mar 09:05:03", WideRule,
               "", ""});
    std::string report = run.Report();
    EXPECT_EQ(report, expected) << c.Option << "\n" << Escaped(report);
  }
}

// The title is centred in the rule under the column heads. "( My Echo Report )" has 18 characters,
// which leaves 30 signs on each side of 78 columns and 11 on each side of 40. Underscores turn
// into blanks, and a blank that is typed stays one.
TEST(ReportFile, CustomTitleInBothLayouts) {
  struct Case {
    std::vector<std::string> Options;
    std::string Frame, Columns, Title;
  };
  std::vector<Case> cases = {
      {{"/TMy_Echo_Report"},
       WideFrame,
       WideColumns,
       std::string(30, '=') + "( My Echo Report )" + std::string(30, '=')},
      {{"/N", "/TMy_Echo_Report"},
       NarrowFrame,
       NarrowColumns,
       std::string(11, '=') + "( My Echo Report )" + std::string(11, '=')},
      {{"/TMy Echo_Report"},
       WideFrame,
       WideColumns,
       std::string(30, '=') + "( My Echo Report )" + std::string(30, '=')},
  };
  for (const Case& c : cases) {
    ReportRun run;
    WriteArea(run.Area(), {{"* Origin: Alpha (1:1/1)", 1}});
    std::vector<std::string> arguments = c.Options;
    arguments.push_back("/F-" + run.Directory.Path("report.txt"));
    RunResult result = run.Run(arguments);
    ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
    std::string report = run.Report();
    // Only the top of the report is compared, as the title changes nothing below it; the last
    // blank line is the one the default spacing puts under the title.
    std::string header = Lines({"", c.Frame, c.Columns, c.Title, ""});
    EXPECT_EQ(report.substr(0, header.size()), header) << Escaped(report);
  }
}

// Quoted for the shell, a path and a title with blanks arrive whole, and the report file keeps
// its blanks and the case it was typed in.
TEST(ReportFile, QuotedArgumentsWithBlanksArriveWhole) {
  TempDir dir;
  WriteArea(dir.Path("My Echo"), WorkedExample);
  MakeDirectory(dir.Path("Out Dir"));
  RunOptions options;
  options.Environment = FixedClock(RunTime);
  // Run through a shell, so the quoting of the words is part of the test. The directories are
  // typed in lower case and found as "My Echo" and "Out Dir", and the console shows them with the
  // names they have on disk.
  RunResult result =
      RunCommand({"sh", "-c",
                  ShellWords({ZantuBinary(), "/P" + dir.Path("my echo"), "/TMy Echo_Report",
                              "/F-" + dir.Path("out dir/Origins of my echo.txt")})},
                 options);
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  EXPECT_NE(result.Output.find(" of 14 in " + dir.Path("My Echo") + "\n"), std::string::npos)
      << Escaped(result.Output);
  EXPECT_NE(result.Output.find("Writing " + dir.Path("Out Dir/Origins of my echo.txt") + "\n"),
            std::string::npos)
      << Escaped(result.Output);
  std::string expected = WorkedExampleOriginReport(RunTimeStamp);
  std::string title = std::string(30, '=') + "( My Echo Report )" + std::string(30, '=');
  // Replaces the first match only, the rule under the column heads; the two rules around the
  // summary stay.
  expected.replace(expected.find(WideRule), WideRule.size(), title);
  EXPECT_EQ(ReadFileBytes(dir.Path("Out Dir/Origins of my echo.txt")), expected);
}

// A report file that does not exist is created under the name as typed; one that exists is
// found whatever its case, and so are the directories on the way, typed the DOS way or not. The
// console names the file that holds the report by its host path.
TEST(ReportFile, ANewFileIsNamedAsTypedAnExistingOneFoundInAnyCase) {
  // Existing is set up in the order given, so a directory has to come before the files in it.
  // Absent lists other spellings that must not turn up beside Written, which needs a file system
  // that tells case apart.
  struct Case {
    std::vector<std::string> Existing;  // files, or directories when they end in "/"
    std::string Option;                 // "/F-" or "/F+"
    std::string Typed;
    std::string Written;  // the host name that holds the report
    std::vector<std::string> Absent;
    bool Dos = false;  // typed as "C:\\...", backslashes and capitals
  };
  const Case cases[] = {
      {{}, "/F-", "Mystic.txt", "Mystic.txt", {"MYSTIC.TXT", "mystic.txt"}},
      {{}, "/F+", "new.txt", "new.txt", {"NEW.TXT"}},
      {{"report.txt"}, "/F-", "REPORT.TXT", "report.txt", {"REPORT.TXT"}},
      {{"Log.txt"}, "/F+", "LOG.TXT", "Log.txt", {"LOG.TXT"}},
      {{"Out/"}, "/F-", "out/Nodes.txt", "Out/Nodes.txt", {"out", "OUT", "Out/NODES.TXT"}},
      {{"Out/", "Out/Log.txt"}, "/F+", "OUT/LOG.TXT", "Out/Log.txt", {"OUT"}, true},
      {{"Out/"}, "/F-", "OUT/NEW.TXT", "Out/NEW.TXT", {"Out/new.txt"}, true},
  };
  for (const Case& c : cases) {
    ReportRun run;
    WriteArea(run.Area(), WorkedExample);
    for (const std::string& name : c.Existing) {
      if (name.ends_with("/")) {
        MakeDirectory(run.Directory.Path(name.substr(0, name.size() - 1)));
      } else {
        // Empty, so that after /F+ too the file holds exactly one report and a single comparison
        // serves every case.
        WriteFileBytes(run.Directory.Path(name), "");
      }
    }
    std::string typed = run.Directory.Path(c.Typed);
    if (c.Dos) {
      // Slashes within the typed name turn too: OUT/LOG.TXT ends up as \OUT\LOG.TXT after the DOS
      // form of the directory.
      typed = DosPathOf(run.Directory.Root) + "\\" + c.Typed;
      for (char& byte : typed) byte = byte == '/' ? '\\' : byte;
    }
    RunResult result = run.Run({c.Option + typed});
    ASSERT_EQ(result.ExitCode, 0) << c.Typed << Escaped(result.Output) << result.Errors;
    // /F+ on a file that is not there yet says "Writing", as for new.txt. The search is for
    // Written, since Existing holds the names on disk: LOG.TXT as typed would not be found,
    // Log.txt is.
    bool appended = c.Option == "/F+" &&
                    std::find(c.Existing.begin(), c.Existing.end(), c.Written) != c.Existing.end();
    std::string status = appended ? "Appending to " : "Writing ";
    EXPECT_NE(result.Output.find(status + run.Directory.Path(c.Written) + "\n"), std::string::npos)
        << c.Typed << Escaped(result.Output);
    ASSERT_TRUE(FileExists(run.Directory.Path(c.Written))) << c.Typed;
    EXPECT_EQ(ReadFileBytes(run.Directory.Path(c.Written)), WorkedExampleOriginReport(RunTimeStamp))
        << c.Typed;
    for (const std::string& name : c.Absent) {
      EXPECT_FALSE(FileExists(run.Directory.Path(name))) << c.Typed << ": " << name;
    }
  }
}

// The ends of the entry's columns: a share of 100.00% takes one of the blanks before it, so the
// line keeps its length, and an address that fills its column pushes the rest of the line to the
// right.
TEST(ReportFile, SingleEntryAndAWideAddress) {
  struct Case {
    std::vector<OriginGroup> Area;
    std::vector<std::string> Options;
    std::string Entry;
  };
  std::vector<Case> cases = {
      {{{"* Origin: Solo BBS (1:1/1)", 1}},
       {},
       " Solo BBS (1:1/1)" + std::string(53, ' ') + "100.00%"},
      {{{"* Origin: Solo BBS (1:1/1)", 3}},
       {"/N"},
       "  1:1/1.0" + std::string(15, ' ') + "3 msg  100.00%"},
      // 22 characters leave the count a field of 1: its two digits follow the address.
      {{{"* Origin: Big Board (21:12345/12345.1234567)", 15}, {"* Origin: Small (1:1/1)", 5}},
       {"/N", "/Sa-"},
       "  21:12345/12345.123456715 msg   75.00%"},
  };
  for (const Case& c : cases) {
    ReportRun run;
    WriteArea(run.Area(), c.Area);
    std::vector<std::string> arguments = c.Options;
    arguments.push_back("/F-" + run.Directory.Path("report.txt"));
    RunResult result = run.Run(arguments);
    ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
    std::string report = run.Report();
    // With the line ends on both sides the entry must be a whole line, not a part of a longer one.
    EXPECT_NE(report.find("\r\n" + c.Entry + "\r\n"), std::string::npos) << Escaped(c.Entry) << "\n"
                                                                         << Escaped(report);
  }
}

TEST(ReportFile, StatusLineAndFinishedWithStandardOutputInAFile) {
  ReportRun run;
  WriteArea(run.Area(), WorkedExample);
  RunOptions options;
  // The console text goes to this file, so it is read back from there and a failed run shows just
  // its error output.
  options.StandardOutputPath = run.Directory.Path("console.txt");
  RunResult result = run.Run({"/F-" + run.Directory.Path("report.txt")}, RunTime, options);
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  // Each row the screen shows, written once as a plain line, without cursor work.
  std::string console = ReadFileBytes(options.StandardOutputPath);
  // Compared as a whole: the message counter appears once, with its last value, and any escape
  // sequence or earlier count would fail the test.
  EXPECT_EQ(console, ExpectedBanner + "\n\n\nProcessing message 14 of 14 in " + run.Area() +
                         "\n\nSorting, please wait\nWriting " + run.ReportName() +
                         "\n\nFinished!\n")
      << Escaped(console);
  EXPECT_EQ(run.Report(), WorkedExampleOriginReport(RunTimeStamp));
}

TEST(ReportFile, StatusLineAndFinishedOnTheScreen) {
  // On 25 rows "Finished!" stands two rows below the status line; on 8 rows the status line
  // is on the second-to-last row, the move is refused and "Finished!" follows on that row.
  for (int rows : {25, 8}) {
    ReportRun run;
    WriteArea(run.Area(), WorkedExample);
    // The terminal starts the program from a command line, so env sets the clock here in place of
    // the run options.
    std::vector<std::string> words = {"env"};
    for (const std::string& entry : FixedClock(RunTime)) words.push_back(entry);
    words.insert(words.end(),
                 {ZantuBinary(), "/P" + run.Area(), "/F-" + run.Directory.Path("report.txt")});
    TmuxSession terminal(ProgramLine(words), 80, rows);
    // The screen is captured only after the program has ended; before that the last rows could
    // still be missing.
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    EXPECT_EQ(terminal.ExitCode(), 0);
    std::vector<std::string> lines = terminal.CaptureLines();
    std::string status = "Writing " + run.ReportName();
    // Finds the row that begins with "Writing "; a match further along a row does not count. The
    // check after the loop guards the indexing that follows.
    std::size_t row = 0;
    while (row < lines.size() && lines[row].rfind("Writing ", 0) != 0) ++row;
    ASSERT_LT(row, lines.size()) << terminal.CaptureText();
    if (rows == 25) {
      EXPECT_EQ(lines[row], status) << terminal.CaptureText();
      EXPECT_EQ(lines[row + 1], "") << terminal.CaptureText();
      EXPECT_EQ(lines[row + 2], "Finished!") << terminal.CaptureText();
    } else {
      // Counted from 0, the status is on row 6 of 8, with one row below it.
      EXPECT_EQ(row + 2, lines.size()) << terminal.CaptureText();
      EXPECT_EQ(lines[row], status + "Finished!") << terminal.CaptureText();
    }
    EXPECT_EQ(run.Report(), WorkedExampleOriginReport(RunTimeStamp));
  }
}

// Works without a stored report: each entry line is taken apart, built again from its address and
// count, and the counts are then added up and compared with the summary.
TEST(ReportFile, ARealSquishBaseAddsUp) {
  const std::string base = CorpusPath("squish-ru.linux.chainik/ru.linux.chainik");
  ZANTU_SKIP_WITHOUT_CORPUS(base + ".sqd");
  ReportRun run;
  RunOptions options;
  options.Environment = FixedClock(RunTime);
  // Calls the program directly, because Run would put the /P of its own area in front; the clock
  // therefore has to be set here as well.
  RunResult result = RunZantu(
      {"/P" + base, "/$", "/N", "/Sa-", "/F-" + run.Directory.Path("report.txt")}, options);
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  std::string report = run.Report();

  // Each entry line: two blanks, the address, the count, " msg" and its share of 1834.
  std::size_t start = report.find(NarrowRule + "\r\n\r\n") + NarrowRule.size() + 4;
  // The end of the last entry, just before its CR LF. Stepping over those two bytes gives end + 2,
  // where the loop stops.
  std::size_t end = report.find("\r\n\r\n" + NarrowRule, start);
  ASSERT_NE(end, std::string::npos) << Escaped(report);
  std::vector<long> counts;
  for (std::size_t at = start; at < end + 2;) {
    std::size_t lineEnd = report.find("\r\n", at);
    std::string line = report.substr(at, lineEnd - at);
    at = lineEnd + 2;
    // Read from the right: the last blank before " msg" stands in front of the count. In "
    // 1:234/5.0             6 msg" they are at 23 and 25, which leaves the one digit at 24.
    std::size_t msg = line.find(" msg");
    std::size_t blank = line.rfind(' ', msg - 1);
    // A count that touches its address, as with the widest ones, leaves only the two leading
    // blanks, so blank is 1 and the line is refused instead of being split wrongly.
    ASSERT_TRUE(msg != std::string::npos && blank != std::string::npos && blank > 2) << line;
    long count = std::stol(line.substr(blank + 1, msg - blank - 1));
    std::string address = line.substr(2, line.find(' ', 2) - 2);
    // Building the line again checks its padding and its share of 1834 as well as the two values
    // read from it.
    EXPECT_EQ(line, NodeEntryLine(address, static_cast<std::int32_t>(count), 1834));
    counts.push_back(count);
  }
  long total = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    total += counts[i];
    // Equal counts may follow each other; a count may just not be larger than the one before it.
    if (i > 0) {
      EXPECT_GE(counts[i - 1], counts[i]);
    }
  }
  // Nothing lost and nothing counted twice: the entries together account for every message the
  // summary names.
  EXPECT_EQ(total, 1834);
  std::string summary = "   Found " + std::to_string(counts.size()) +
                        " unique node numbers in \r\n   1834 msgs on 07 Mar 09:05:03\r\n";
  EXPECT_NE(report.find(summary), std::string::npos) << Escaped(report.substr(end));
}

// /dev/full can be opened, but writing to it fails for lack of space, so the error shows up only
// when the report's bytes go out. The run must then name the file, end with 2 and not claim to
// have finished.
TEST(ReportFile, AFullReportFileIsReportedAndFails) {
  ReportRun run;
  WriteArea(run.Area(), WorkedExample);
  for (const char* option : {"/F-/dev/full", "/F+/dev/full"}) {
    RunResult result = run.Run({option});
    EXPECT_EQ(result.ExitCode, 2) << option << Escaped(result.Output) << result.Errors;
    EXPECT_NE(result.Output.find("Can't write /dev/full\n"), std::string::npos)
        << option << Escaped(result.Output);
    EXPECT_EQ(result.Output.find("Finished!"), std::string::npos) << Escaped(result.Output);
  }
}

// Standard output cannot take the message here, so it has to arrive on the error output. Both ways
// are run, with a report file and without one, and each must end by itself with exit code 2.
TEST(ReportFile, AFullStandardOutputEndsTheRunWithAMessage) {
  ReportRun run;
  WriteArea(run.Area(), WorkedExample);
  for (bool toFile : {true, false}) {
    RunOptions options;
    options.StandardOutputPath = "/dev/full";
    std::vector<std::string> arguments;
    if (toFile) arguments.push_back("/F-" + run.Directory.Path("report.txt"));
    RunResult result = run.Run(arguments, RunTime, options);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 2) << "to file " << toFile << ": " << result.Errors;
    EXPECT_FALSE(result.Errors.empty()) << "to file " << toFile;
  }
}

}  // namespace
}  // namespace zantu::testing
