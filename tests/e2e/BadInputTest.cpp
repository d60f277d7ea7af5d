// Damaged and hostile input end to end, through the built binary: message files and data
// files of every odd size and content, odd directory entries, report paths that cannot be
// written, very long paths, 8-bit arguments, standard streams that are closed, no terminal,
// an interrupt during a pause, and origin texts full of control bytes on a real terminal.
// Every row ends with a clear message and its exit code, or with the right tally.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "platform/console/ScreenModel.h"
#include "report/Report.h"
#include "run/Options.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// Writes damaged messages, data files and odd directory trees into a temporary directory, runs the
// built program on them and compares exit code, console text and report bytes. Small helpers make
// both sides of each check: Header, Junk and GoodMessage build the input, while ReportLine and
// Summary build the text expected back. RunWithReport joins them for tests that read a report
// file; tests of the console call RunZantu, RunCommand or a TmuxSession directly. The tests share
// no state, since each makes its own TempDir, so they can run in any order. The exit codes
// expected here are 0 for a finished report, 1 when no origin was found, 2 for an error, and 130
// after an interrupt.
constexpr const char* NoOrigins = "No Origin lines found!\n";

// The 190 header bytes of a stored message: text, then NULs.
std::string Header(const std::string& text = {}) {
  // Longer text is cut and shorter text is padded, so the result is 190 bytes whatever comes in.
  // The message text therefore begins at the same offset in each row built on it.
  std::string header = text.substr(0, 190);
  header.resize(190, '\0');
  return header;
}

// Bytes from a fixed seed (std::mt19937 gives the same sequence everywhere), leaving out the
// bytes listed in without.
std::string Junk(std::size_t size, unsigned seed, const std::string& without = {}) {
  // The low byte of each generator value is taken directly. A standard distribution could give
  // different values with another library, and the rows' expected origins depend on these exact
  // bytes.
  std::mt19937 generator(seed);
  std::string bytes;
  while (bytes.size() < size) {
    char byte = static_cast<char>(generator() & 0xFF);
    // A rejected byte is replaced by a later draw, so the result still has the full size. A list
    // holding all 256 byte values would keep the loop running forever.
    if (without.find(byte) == std::string::npos) bytes += byte;
  }
  return bytes;
}

// The sound message set beside the damaged ones. Its origin text differs from those of the rows,
// so it gets an entry of its own in the report.
std::string GoodMessage(const std::string& originText = "Good Board (1:2/3)") {
  FidoMessage message;
  message.Body = EchomailText({"Hello All!"}, "* Origin: " + originText);
  return FidoMessageBytes(message);
}

// The report line of an origin collected count times out of total.
std::string ReportLine(const std::string& originText, int count, int total) {
  // The blank put in front is the one that follows "* Origin:" in the message, which the report
  // keeps as part of the text. The line ends on both sides make a search match a whole report
  // line, not a part of a longer one.
  return "\r\n" + OriginEntryLine(" " + originText, count, total) + "\r\n";
}

// Stops after "on ", so whatever the report writes next is not compared. The number directly after
// " Found " keeps 3 from matching inside 13.
std::string Summary(int entries, int messages) {
  return " Found " + std::to_string(entries) + " unique origin lines in " +
         std::to_string(messages) + " msgs on ";
}

// The size test has to come first: with a tail longer than the text the unsigned subtraction would
// wrap, and compare would throw out_of_range.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs zantu with the report in directory/REPORT.TXT; the report's bytes in Report.
struct ReportedRun {
  RunResult Result;
  // Empty both when no report file was left and when the file has no bytes; the two cases look the
  // same to a test.
  std::string Report;
};
// Removes an old report first, because tests call this twice in one directory and a run that wrote
// nothing would otherwise seem to have made the earlier report. The arguments come by value, so
// adding the report option leaves the caller's list alone.
ReportedRun RunWithReport(const TempDir& directory, std::vector<std::string> arguments,
                          RunOptions options = {}) {
  std::string report = directory.Path("REPORT.TXT");
  ::unlink(report.c_str());
  arguments.push_back("/F-" + report);
  ReportedRun run;
  run.Result = RunZantu(arguments, options);
  if (FileExists(report)) run.Report = ReadFileBytes(report);
  return run;
}

// ---- Message files --------------------------------------------------------------------------

struct MessageFileRow {
  std::string Name;
  // The whole file, header included; it can be shorter than the 190 bytes of a header.
  std::string Bytes;
  std::vector<std::string> Origins;  // what the file adds to the tally, as the report writes it
};

std::vector<MessageFileRow> MessageFileRows() {
  // Places a complete origin line in the first 34 bytes of the header. The rows of 189, 190 and
  // 191 bytes built from it expect no origins, so they fail if the header is ever searched as
  // message text.
  const std::string inHeader = Header("\r* Origin: In the header (1:2/3)\r\x1a");
  // The junk before a real origin line leaves out carriage return and Ctrl-Z. The Ctrl-Z row shows
  // why: nothing after that byte is searched, so a random one would hide the line the row expects.
  // The plain junk row keeps all byte values.
  return {
      {"empty", "", {}},
      {"one byte", "*", {}},
      {"189 bytes, a header cut short", inHeader.substr(0, 189), {}},
      {"190 bytes, a header and no text", inHeader, {}},
      {"191 bytes", inHeader + "*", {}},
      {"binary junk", Junk(65536, 1), {}},
      {"binary junk, then an origin line",
       Header(Junk(190, 2)) + Junk(5000, 3, "\r\x1a") + "\r* Origin: After the junk (1:2/3)\r",
       {"After the junk (1:2/3)"}},
      {"control bytes inside the origin line",
       Header() + "* Origin: Junk \x01\x02\x7f\xff\x1b[2J\x9b (1:2/3)\r",
       {"Junk ???\xff?[2J\x9b (1:2/3)"}},  // each control written as "?"
      {"a Ctrl-Z before the origin line", Header() + "Text\x1a\r* Origin: Hidden (1:2/3)\r", {}},
      {"no line end and no NUL", Header() + "* Origin: Unended (1:2/3)", {"Unended (1:2/3)"}},
  };
}

TEST(BadInput, MessageFilesOfEveryOddSizeAndContent) {
  for (const MessageFileRow& row : MessageFileRows()) {
    SCOPED_TRACE(row.Name);
    TempDir directory;
    MakeDirectory(directory.Path("area"));
    WriteFileBytes(directory.Path("area/1.MSG"), row.Bytes);

    // Alone: its origins, or nothing to report.
    ReportedRun alone = RunWithReport(directory, {"/P" + directory.Path("area")});
    EXPECT_FALSE(alone.Result.TimedOut);
    // Each row lists different origins that occur once, so this one number serves as the count of
    // entries and as the total the report divides by.
    int total = static_cast<int>(row.Origins.size());
    if (row.Origins.empty()) {
      EXPECT_EQ(alone.Result.ExitCode, 1) << Escaped(alone.Result.Output);
      EXPECT_TRUE(EndsWith(alone.Result.Output, NoOrigins)) << Escaped(alone.Result.Output);
      // With nothing found the report must hold nothing either, not even a heading.
      EXPECT_EQ(alone.Report, "");
    } else {
      EXPECT_EQ(alone.Result.ExitCode, 0) << Escaped(alone.Result.Output);
      for (const std::string& origin : row.Origins) {
        EXPECT_NE(alone.Report.find(ReportLine(origin, 1, total)), std::string::npos)
            << Escaped(alone.Report);
      }
    }

    // Among good messages: the others are tallied as if it were a message like any other.
    WriteFileBytes(directory.Path("area/2.MSG"), GoodMessage());
    ReportedRun among = RunWithReport(directory, {"/P" + directory.Path("area")});
    EXPECT_EQ(among.Result.ExitCode, 0) << Escaped(among.Result.Output);
    EXPECT_NE(among.Report.find(ReportLine("Good Board (1:2/3)", 1, total + 1)), std::string::npos)
        << Escaped(among.Report);
    // Both files count as messages even when one gives no origin. For the empty file total is 0,
    // so the report must say 1 unique origin line in 2 msgs; for the unended line total is 1 and
    // it must say 2 in 2.
    EXPECT_NE(among.Report.find(Summary(total + 1, 2)), std::string::npos) << Escaped(among.Report);
  }
}

TEST(BadInput, HundredMebibyteMessageFileWithoutACarriageReturn) {
  TempDir directory;
  MakeDirectory(directory.Path("area"));
  {
    std::string path = directory.Path("area/1.MSG");
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    // The line starts right after the header and holds 27 bytes before the filler. No carriage
    // return or NUL follows it, so the program meets one line that runs to the end of the file.
    std::string start = Header() + "* Origin: Long line (1:2/3)";
    ASSERT_EQ(::write(file, start.data(), start.size()), ssize_t(start.size()));
    // One block of 1,048,576 bytes is written 100 times, which makes 104,857,600 bytes on disk
    // while the test itself holds a single mebibyte.
    std::string chunk(1 << 20, 'x');
    for (int mebibyte = 0; mebibyte < 100; ++mebibyte) {
      ASSERT_EQ(::write(file, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    }
    ::close(file);
  }
  WriteFileBytes(directory.Path("area/2.MSG"), GoodMessage());
  RunOptions options;
  // Leaves time for a slow disk or an instrumented build; the run is still bounded, so a scan that
  // hangs ends as a failure.
  options.TimeoutSeconds = 300;
  ReportedRun run = RunWithReport(directory, {"/P" + directory.Path("area")}, options);
  EXPECT_FALSE(run.Result.TimedOut);
  EXPECT_EQ(run.Result.ExitCode, 0) << Escaped(run.Result.Output);
  // The line is kept to 255 bytes and cut to 79 before its marker goes: 70 with the blank.
  std::string entry = "Long line (1:2/3)" + std::string(69 - 17, 'x');
  // "* Origin:" takes 9 of the 79 bytes, which leaves 70. One is the blank that ReportLine adds
  // itself, so the entry has 69: 17 bytes of text and 52 of filler.
  EXPECT_NE(run.Report.find(ReportLine(entry, 1, 2)), std::string::npos) << Escaped(run.Report);
  EXPECT_NE(run.Report.find(ReportLine("Good Board (1:2/3)", 1, 2)), std::string::npos);
}

TEST(BadInput, MessageDirectoryWithDirectoriesLinksFifoAndUnreadableFiles) {
  TempDir directory;
  ::chmod(directory.Root.c_str(), 0755);
  std::string area = directory.Path("area");
  MakeDirectory(area);
  ::chmod(area.c_str(), 0755);
  WriteFileBytes(area + "/1.MSG", GoodMessage("Board One (1:1/1)"));
  WriteFileBytes(area + "/2.MSG", GoodMessage("Board Two (1:1/2)"));
  MakeDirectory(area + "/3.MSG");                                     // a directory
  ASSERT_EQ(::symlink("missing.msg", (area + "/4.MSG").c_str()), 0);  // a link to nothing
  ASSERT_EQ(::symlink("6.MSG", (area + "/5.MSG").c_str()), 0);        // a loop of links
  ASSERT_EQ(::symlink("5.MSG", (area + "/6.MSG").c_str()), 0);
  ASSERT_EQ(::mkfifo((area + "/7.MSG").c_str(), 0644), 0);  // opening it would wait forever
  WriteFileBytes(area + "/8.MSG", GoodMessage("Board Eight (1:1/8)"));
  ::chmod((area + "/8.MSG").c_str(), 0600);                      // root's: nobody may not read it
  ASSERT_EQ(::symlink("1.MSG", (area + "/9.MSG").c_str()), 0);   // a link to a message
  ASSERT_EQ(::symlink("3.MSG", (area + "/10.MSG").c_str()), 0);  // a link to a directory
  ::chmod(directory.Root.c_str(), 0755);

  // Only regular files (links followed) are listed: 1, 2, 8 and 9.
  ReportedRun run = RunWithReport(directory, {"/P" + area});
  // The check that matters for 7.MSG: opening a FIFO for reading blocks until a writer comes, so a
  // program that did not look at the file type first would run into the time limit.
  EXPECT_FALSE(run.Result.TimedOut);
  EXPECT_EQ(run.Result.ExitCode, 0) << Escaped(run.Result.Output);
  // Board One counts twice, once from 1.MSG and once through the link 9.MSG. That makes 4 messages
  // but 3 different origins, as the summary below expects.
  EXPECT_NE(run.Report.find(ReportLine("Board One (1:1/1)", 2, 4)), std::string::npos)
      << Escaped(run.Report);
  EXPECT_NE(run.Report.find(ReportLine("Board Two (1:1/2)", 1, 4)), std::string::npos);
  EXPECT_NE(run.Report.find(ReportLine("Board Eight (1:1/8)", 1, 4)), std::string::npos);
  EXPECT_NE(run.Report.find(Summary(3, 4)), std::string::npos) << Escaped(run.Report);

  // The first half needs no special rights and has been checked by now; only the part run as
  // another user is skipped. The question is asked of 1.MSG, which that user should be able to
  // read, so a host where the switch or the path fails is told apart from the refusal under test.
  if (std::string why = WhyNobodyCannotRead(area + "/1.MSG"); !why.empty()) GTEST_SKIP() << why;
  RunOptions options;
  options.RunAsUser = NobodyUser;
  // The report goes to /dev/null because the directories have mode 0755, and the other user could
  // not create a file in them.
  RunResult unreadable = RunZantu({"/P" + area, "/F-/dev/null"}, options);
  EXPECT_FALSE(unreadable.TimedOut);
  EXPECT_EQ(unreadable.ExitCode, 2) << Escaped(unreadable.Output);
  std::string named = "\nCan't read " + area + "/8.MSG\n";
  EXPECT_NE(unreadable.Output.find(named), std::string::npos) << Escaped(unreadable.Output);
  // Searches on from the end of the first message. A directory, broken link or FIFO reported as
  // unreadable after it would be found here.
  EXPECT_EQ(unreadable.Output.find("Can't read", unreadable.Output.find(named) + named.size()),
            std::string::npos)
      << "only the unreadable file is named";
  // An unreadable message does not stop the run: the rest is still tallied and reported, and just
  // the exit code tells of the failure.
  EXPECT_NE(unreadable.Output.find("Finished!"), std::string::npos);
}

TEST(BadInput, PathThatNamesAFileInsteadOfADirectory) {
  TempDir directory;
  MakeDirectory(directory.Path("area"));
  WriteFileBytes(directory.Path("area/1.MSG"), GoodMessage());
  std::string file = directory.Path("area/1.MSG");
  RunResult result = RunZantu({"/P" + file});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Output.find("\nERROR: " + file + "/*.msg does not exist!\n"), std::string::npos)
      << Escaped(result.Output);
}

// ---- Squish data files ----------------------------------------------------------------------

struct DataFileRow {
  std::string Name;
  std::string Bytes;
  std::vector<std::string> Origins;
};

// In a data file an origin line counts only when a line end follows it, so the two rows with an
// unfinished line expect nothing, whereas the message file row with an unended line expects its
// origin. Carriage return and line feed both end a line, and both the "*" and the "#" marker are
// accepted.
TEST(BadInput, DataFilesOfJunk) {
  // A data file past 4 GiB: ScanSquish.DataFilePastFourGibibytes. A data file that is a
  // directory: ScanSquish.MissingDataFileStops.
  const std::vector<DataFileRow> rows = {
      {"pure junk", Junk(256 * 1024, 4), {}},
      {"junk around origin lines",
       Junk(20000, 5) + "\r* Origin: In the junk (1:2/3)\r" + Junk(20000, 6) +
           "\n # Origin: Second (1:2/4)\n" + Junk(20000, 7),
       {"In the junk (1:2/3)", "Second (1:2/4)"}},
      {"no line end at all", "* Origin: No end (1:2/3)" + std::string(100000, 'x'), {}},
      {"no line end after junk", Junk(5000, 8) + "\r* Origin: No end (1:2/3)", {}},
      {"zeros only", std::string(65536, '\0'), {}},
      {"line ends only", std::string(10000, '\r') + std::string(10000, '\n'), {}},
  };
  for (const DataFileRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TempDir directory;
    WriteFileBytes(directory.Path("ECHO.SQD"), row.Bytes);
    // The path is given in small letters and without its extension, while the file on disk is
    // ECHO.SQD.
    ReportedRun run = RunWithReport(directory, {"/P" + directory.Path("echo"), "/$"});
    EXPECT_FALSE(run.Result.TimedOut);
    int total = static_cast<int>(row.Origins.size());
    if (row.Origins.empty()) {
      EXPECT_EQ(run.Result.ExitCode, 1) << Escaped(run.Result.Output);
      EXPECT_TRUE(EndsWith(run.Result.Output, NoOrigins)) << Escaped(run.Result.Output);
      continue;
    }
    EXPECT_EQ(run.Result.ExitCode, 0) << Escaped(run.Result.Output);
    for (const std::string& origin : row.Origins) {
      EXPECT_NE(run.Report.find(ReportLine(origin, 1, total)), std::string::npos)
          << Escaped(run.Report);
    }
    // For a data file the message count equals the origin lines found, so the junk row expects 2
    // in 2. A message file without an origin does add to that count, as the test of message files
    // shows.
    EXPECT_NE(run.Report.find(Summary(total, total)), std::string::npos) << Escaped(run.Report);
  }
}

// ---- The terminal ---------------------------------------------------------------------------

// What the terminal shows for bytes: each as its code page 437 glyph, trailing blanks gone.
std::string Shown(const std::string& bytes) {
  std::string shown;
  // Read as unsigned, so that \xff is looked up as 255 and not as -1 where char is signed.
  for (unsigned char byte : bytes) {
    if (byte >= 32 && byte <= 126) {
      shown += static_cast<char>(byte);
    } else {
      shown += std::string(Codepage437Glyph(byte));
    }
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

TEST(BadInput, ControlBytesInOriginsReachTheTerminalOnlyAsGlyphs) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\x1bc" would
  // be a single escape, not ESC and the letter c. The text with a NUL inside gives its length, 25,
  // since the constructor would otherwise stop at the NUL after three bytes.
  const std::vector<std::string> origins = {
      std::string("Title\x1b]2;pwned\x07 set (1:1/1)"),
      std::string("Reset\x1b"
                  "c and clear\x1b[2J\x1b[H (1:1/2)"),
      std::string("Nul\0in the middle (1:1/3)", 25),
      std::string("Eight bit \x80\x9b"
                  "2J\xff\xe4\xad (1:1/4)"),
      std::string("Bell\x07 back\x08\x08 tab\t shift\x0e out\x0f (1:1/5)"),
      std::string("Cursor\x1b[10;10H\x1b[6n up\x1bM (1:1/6)"),
  };
  TempDir directory;
  std::vector<FidoMessage> messages;
  for (const std::string& origin : origins) {
    FidoMessage message;
    message.Body = EchomailText({"Hello."}, "* Origin: " + origin);
    messages.push_back(message);
  }
  WriteFidoArea(directory.Path("area"), messages);
  // The window of 25 rows holds the whole report of six origins, so the run ends without a key
  // press and everything can be read from one captured screen.
  TmuxSession terminal(ShellQuoted(ZantuBinary()) + " /P" + ShellQuoted(directory.Path("area")), 80,
                       25);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  std::vector<std::string> lines = terminal.CaptureLines();
  std::string screen = terminal.CaptureText();
  // The frame still stands on the second row. A clear, reset or cursor movement that had reached
  // the terminal from an origin would have erased or overwritten it.
  EXPECT_EQ(lines[1], WideFrame) << screen;
  for (const std::string& origin : origins) {
    std::string expected = Shown(OriginEntryLine(" " + origin, 1, int(origins.size())));
    // The line breaks on both sides demand that the entry fills its row alone, so text moved
    // elsewhere by a tab, backspace or cursor sequence does not match.
    EXPECT_NE(screen.find("\n" + expected + "\n"), std::string::npos)
        << "expected: " << expected << "\nshown:\n"
        << screen;
  }
  // The first origin holds the sequence that sets a window title; the title stays untouched if its
  // escape byte was drawn and not obeyed.
  EXPECT_NE(terminal.Title(), "pwned");
}

TEST(BadInput, WithoutAnyTerminalThePausesDoNotWait) {
  TempDir directory;
  std::vector<FidoMessage> messages;
  // More entries than the 16 that bring up a prompt in the interrupt test, so a missing prompt
  // here is due to the missing terminal and not to a short report.
  for (int number = 1; number <= 23; ++number) {
    FidoMessage message;
    message.Body = EchomailText({"Hello."}, "* Origin: Board " + std::to_string(number) + " (1:1/" +
                                                std::to_string(number) + ")");
    messages.push_back(message);
  }
  WriteFidoArea(directory.Path("area"), messages);
  // A new session without a controlling terminal, standard input empty.
  RunResult result = RunZantu({"/P" + directory.Path("area")});
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  // Nobody to read a prompt: the report comes whole, without pauses.
  EXPECT_EQ(result.Output.find("Press ENTER"), std::string::npos) << Escaped(result.Output);
  // The last origin has to be there too, which shows that the output was not cut where a pause
  // would have been.
  EXPECT_NE(result.Output.find("Board 23 (1:1/23)"), std::string::npos) << Escaped(result.Output);
  EXPECT_TRUE(EndsWith(result.Output, "Finished!\n")) << Escaped(result.Output);
}

TEST(BadInput, InterruptDuringAPauseLeavesTheTerminalAsItWas) {
  TempDir directory;
  std::vector<FidoMessage> messages;
  // Sixteen different origins are enough to make the report pause in a window of 25 rows.
  for (int number = 1; number <= 16; ++number) {
    FidoMessage message;
    message.Body = EchomailText({"Hello."}, "* Origin: Board " + std::to_string(number) + " (1:1/" +
                                                std::to_string(number) + ")");
    messages.push_back(message);
  }
  WriteFidoArea(directory.Path("area"), messages);
  std::string before = directory.Path("modes-before");
  // The modes are saved inside the same terminal before the program starts, in the form that stty
  // -g prints for comparing or restoring. The && keeps the program from starting if saving fails.
  TmuxSession terminal("stty -g > " + ShellQuoted(before) + " && " +
                           ShellWords({ZantuBinary(), "/P" + directory.Path("area")}),
                       80, 25);
  // Keys may be sent only once the program is waiting in its read. Sent earlier, the interrupt
  // could arrive before the pause, and the test would pass without testing it.
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  ASSERT_NE(terminal.CaptureText().find("Press ENTER to Continue"), std::string::npos)
      << terminal.CaptureText();
  // No ENTER follows, so the interrupt comes with unfinished input pending.
  terminal.SendText("half typed");
  terminal.SendKeys({"C-c"});
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  // The shell convention for a process ended by a signal: 128 + 2 = 130.
  EXPECT_EQ(terminal.ExitCode(), 128 + SIGINT);

  RunResult after = RunCommand({"stty", "-g", "-F", terminal.TerminalDevice()});
  ASSERT_EQ(after.ExitCode, 0) << after.Errors;
  // Both sides are the complete output of stty -g, line end included, so a single changed mode or
  // control character shows as a difference.
  EXPECT_EQ(after.Output, ReadFileBytes(before));
  // Line mode with echo, as a shell needs it.
  RunResult modes = RunCommand({"stty", "-a", "-F", terminal.TerminalDevice()});
  ASSERT_EQ(modes.ExitCode, 0) << modes.Errors;
  std::vector<std::string> words;
  std::istringstream split(modes.Output);
  // Whole words are compared because stty writes a disabled mode with a minus: a plain search for
  // "echo" would also succeed on "-echo".
  for (std::string word; split >> word;) words.push_back(word);
  for (const char* mode : {"icanon", "echo", "icrnl", "onlcr", "isig"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), mode), words.end()) << mode << "\n"
                                                                        << modes.Output;
  }
}

// ---- Report files ---------------------------------------------------------------------------

TEST(BadInput, ReportPathThatIsADirectory) {
  // A read-only directory: OptionsEndToEnd.ReportFileWithoutWriteAccessIsLeftIntact.
  // /dev/full: ReportFile.AFullReportFileIsReportedAndFails.
  TempDir directory;
  MakeDirectory(directory.Path("area"));
  WriteFileBytes(directory.Path("area/1.MSG"), GoodMessage());
  std::string reports = directory.Path("reports");
  MakeDirectory(reports);
  WriteFileBytes(reports + "/KEEP.TXT", "kept\r\n");
  // Creating, appending, and a name with a slash at its end must all be refused in the same way.
  for (const std::string& argument : {"/F-" + reports, "/F+" + reports, "/F-" + reports + "/"}) {
    SCOPED_TRACE(argument);
    RunResult result = RunZantu({"/P" + directory.Path("area"), argument});
    EXPECT_EQ(result.ExitCode, 2);
    // Dropping the three characters of "/F-" or "/F+" leaves the path as typed, with its trailing
    // slash where there is one.
    std::string expected = "\nERROR: Can't create " + argument.substr(3) + "\n";
    EXPECT_NE(result.Output.find(expected), std::string::npos) << Escaped(result.Output);
    // The report path is tried before any message is read, so a long scan is not wasted on a
    // report that cannot be written.
    EXPECT_EQ(result.Output.find("Processing"), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(reports + "/KEEP.TXT"), "kept\r\n");
}

// ---- Very long paths ------------------------------------------------------------------------

// Directories made and removed through descriptors, so that paths past the host's limit work.
int OpenDirectory(int parent, const std::string& name) {
  // Takes one name at a time, so the length of the whole path does not matter. A link or a plain
  // file gives -1; refusing links also keeps RemoveTree from leaving its tree.
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void RemoveTree(int parent, const std::string& name) {
  int directory = OpenDirectory(parent, name);
  if (directory >= 0) {
    // The names are gathered before anything is deleted, so the directory does not change while it
    // is being read, and the listing is closed before going deeper.
    std::vector<std::string> children;
    // closedir also closes the descriptor given to fdopendir. The duplicate goes to the listing,
    // and the original stays open for the unlinkat calls below.
    if (DIR* listing = ::fdopendir(::dup(directory))) {
      while (const dirent* entry = ::readdir(listing)) {
        std::string child = entry->d_name;
        if (child != "." && child != "..") children.push_back(child);
      }
      ::closedir(listing);
    }
    for (const std::string& child : children) {
      // Each child is first removed as a file. That fails for a directory, which is then emptied
      // and removed by the recursive call.
      if (::unlinkat(directory, child.c_str(), 0) != 0) RemoveTree(directory, child);
    }
    ::close(directory);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A chain of directories of 200-byte names under root, at least length bytes long in all; the
// host path of the deepest and the names in order.
struct DeepDirectory {
  std::string Path;
  std::vector<std::string> Names;
};
DeepDirectory MakeDeepDirectory(const std::string& root, std::size_t length) {
  DeepDirectory deep{root, {}};
  int current = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (deep.Path.size() < length) {
    // A name has 198 bytes for levels 0 to 9 and 199 from level 10 on. With a root of 20 bytes and
    // a length of 4000 the loop stops after 20 levels: 20 + 10 * 199 + 10 * 200 = 4,010, slashes
    // included.
    std::string name = std::to_string(deep.Names.size()) + std::string(197, 'd');
    ::mkdirat(current, name.c_str(), 0755);
    int next = OpenDirectory(current, name);
    ::close(current);
    current = next;
    deep.Path += "/" + name;
    deep.Names.push_back(name);
  }
  // A message area inside it.
  ::mkdirat(current, "area", 0755);
  int area = OpenDirectory(current, "area");
  std::string bytes = GoodMessage("Deep Board (1:2/3)");
  int file = ::openat(area, "1.MSG", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The result is not checked here; a failed write shows later, when the tests look for "Deep
  // Board" in the report.
  [[maybe_unused]] ssize_t written = ::write(file, bytes.data(), bytes.size());
  ::close(file);
  ::close(area);
  ::close(current);
  return deep;
}

// The bytes of a file named relative to a directory chain.
std::string ReadDeepFile(const std::string& root, const std::vector<std::string>& names,
                         const std::string& fileName) {
  // Walks down one name at a time, closing each parent once its child is open, so no more than two
  // directories are open at once.
  int current = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : names) {
    int next = OpenDirectory(current, name);
    ::close(current);
    current = next;
  }
  int file = ::openat(current, fileName.c_str(), O_RDONLY | O_CLOEXEC);
  ::close(current);
  std::string bytes;
  char chunk[4096];
  // A file that could not be opened skips the loop and gives an empty string, so the caller's
  // search for an origin simply fails.
  for (ssize_t got; file >= 0 && (got = ::read(file, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, std::size_t(got));
  if (file >= 0) ::close(file);
  return bytes;
}

TEST(BadInput, VeryLongPaths) {
  TempDir directory;
  // Over 4,000 characters, within the host's limit of 4,096 bytes a path: everything works.
  DeepDirectory deep = MakeDeepDirectory(directory.Root, 4000);
  ASSERT_GT(deep.Path.size(), 4000u);
  // The 12 bytes are the 11 of "/report.txt" or "/area/1.MSG" and the closing NUL, which the limit
  // of 4,096 includes. A very long temporary root would break this condition, so it is asserted
  // before the run.
  ASSERT_LT(deep.Path.size() + 12, 4096u);
  RunResult within = RunZantu({"/P" + deep.Path + "/area", "/F-" + deep.Path + "/report.txt"});
  EXPECT_EQ(within.ExitCode, 0) << Escaped(within.Output.substr(0, 300));
  EXPECT_NE(ReadDeepFile(directory.Root, deep.Names, "report.txt").find(" Deep Board (1:2/3)"),
            std::string::npos);

  // Past the kernel's limit for one path: reached a directory at a time, everything works, and
  // the messages name the whole path, never a cut one.
  TempDir deeper;
  DeepDirectory past = MakeDeepDirectory(deeper.Root, 5000);
  ASSERT_GT(past.Path.size(), 5000u);
  for (std::string option : {"/F-", "/F+"}) {
    // The area is asked for as AREA, but the output must name it as it stands on disk, area. The
    // report's name has no match on the first pass and keeps the case it was typed in.
    RunResult whole = RunZantu({"/P" + past.Path + "/AREA", option + past.Path + "/Report.txt"});
    EXPECT_EQ(whole.ExitCode, 0) << Escaped(whole.Output.substr(0, 300));
    EXPECT_NE(whole.Output.find(" of 1 in " + past.Path + "/area\n"), std::string::npos);
    std::string status = option == "/F-" ? "Writing " : "Appending to ";
    EXPECT_NE(whole.Output.find(status + past.Path + "/Report.txt\n"), std::string::npos)
        << Escaped(whole.Output.substr(0, 300));
  }
  std::string twice = ReadDeepFile(deeper.Root, past.Names, "Report.txt");
  EXPECT_NE(twice.find(" Deep Board (1:2/3)"), std::string::npos);
  // The first pass creates the report and the second appends to it, so the origin must occur
  // twice. The search restarts one byte after the first hit.
  EXPECT_NE(twice.find(" Deep Board (1:2/3)", twice.find(" Deep Board (1:2/3)") + 1),
            std::string::npos);
  // A Squish and a JAM base there, in capitals, named in small letters.
  SquishMessage tossed;
  tossed.Body = SquishEchomailText({"Hello."}, "* Origin: Deep Squish (1:2/4)");
  WriteDeepFile(past.Path + "/ECHO.SQD", SquishDataBytes({tossed}));
  JamMessage jam;
  jam.Text = JamEchomailText({"Hello."}, "* Origin: Deep Jam (1:2/5)");
  JamBase jamBase = JamBaseBytes({jam});
  WriteDeepFile(past.Path + "/JAM.JHR", jamBase.Headers);
  WriteDeepFile(past.Path + "/JAM.JDX", jamBase.Index);
  WriteDeepFile(past.Path + "/JAM.JDT", jamBase.Texts);
  // The base is named in small letters without an extension; the output gives the name found on
  // disk, ECHO, also without it.
  RunResult squish = RunZantu({"/P" + past.Path + "/echo", "/$"});
  EXPECT_EQ(squish.ExitCode, 0) << Escaped(squish.Output.substr(0, 300));
  EXPECT_NE(squish.Output.find(" in " + past.Path + "/ECHO\n"), std::string::npos);
  EXPECT_NE(squish.Output.find(" Deep Squish (1:2/4)"), std::string::npos);
  RunResult jamRun = RunZantu({"/P" + past.Path + "/jam", "/J"});
  EXPECT_EQ(jamRun.ExitCode, 0) << Escaped(jamRun.Output.substr(0, 300));
  EXPECT_NE(jamRun.Output.find(" of 1 in " + past.Path + "/JAM\n"), std::string::npos);
  EXPECT_NE(jamRun.Output.find(" Deep Jam (1:2/5)"), std::string::npos);
  // With no file to match, the message keeps the typed name and shows the extension that was
  // tried.
  RunResult missing = RunZantu({"/P" + past.Path + "/other", "/$"});
  EXPECT_NE(missing.Output.find("ERROR: " + past.Path + "/other.sqd does not exist!\n"),
            std::string::npos);
  RunResult search = RunZantu({"/P" + past.Path + "/nowhere"});
  EXPECT_EQ(search.ExitCode, 2);
  EXPECT_NE(search.Output.find("ERROR: " + past.Path + "/nowhere/*.msg does not exist!\n"),
            std::string::npos)
      << Escaped(search.Output.substr(0, 300));
  RunResult create = RunZantu({"/P" + past.Path + "/area", "/F-" + past.Path + "/no/report.txt"});
  EXPECT_EQ(create.ExitCode, 2);
  EXPECT_NE(create.Output.find("ERROR: Can't create " + past.Path + "/no/report.txt\n"),
            std::string::npos);

  // A working directory past the limit, reached step by step: relative names lead below it.
  std::string steps;
  // One cd for each level, because a single cd with the whole path would exceed the limit. The
  // names consist of digits and the letter d, so they need no quoting.
  for (const std::string& name : past.Names) steps += "cd " + name + " && ";
  RunOptions inDeeper;
  inDeeper.WorkingDirectory = deeper.Root;
  RunResult relative = RunCommand(
      {"bash", "-c", steps + "exec \"$0\" /Parea /F-relative.txt", ZantuBinary()}, inDeeper);
  EXPECT_EQ(relative.ExitCode, 0) << Escaped(relative.Output.substr(0, 300)) << relative.Errors;
  // The report was named relative to the working directory, yet the status line must show the full
  // path, so the program has to work out a directory whose own path is past the limit.
  EXPECT_NE(relative.Output.find("Writing " + past.Path + "/relative.txt\n"), std::string::npos)
      << Escaped(relative.Output.substr(0, 300));
  EXPECT_NE(ReadDeepFile(deeper.Root, past.Names, "relative.txt").find(" Deep Board (1:2/3)"),
            std::string::npos);

  // Removed through descriptors, since the deeper chain cannot be reached by one path. The first
  // name is enough, as the rest of the chain and the reports lie below it.
  RemoveTree(::open(directory.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), deep.Names[0]);
  RemoveTree(::open(deeper.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), past.Names[0]);
}

// ---- Arguments ------------------------------------------------------------------------------

TEST(BadInput, ArgumentsWithBytesAbove127) {
  TempDir directory;
  // Code page 866 and a-z in a directory's name: only a to z change case when a path is
  // expanded, every other byte stays, and the host look-up still finds it.
  MakeDirectory(
      directory.Path("\xe4\xe0\xa9\xab"
                     "mail"));
  WriteFileBytes(directory.Path("\xe4\xe0\xa9\xab"
                                "mail/1.MSG"),
                 GoodMessage());
  RunOptions here;
  here.WorkingDirectory = directory.Root;
  const std::string title = "\x8e\xe2\xe7\xa5\xe2_\xa7\xa0_1995";
  // Asks for the directory with MAIL in capitals while it is called mail on disk. The Cyrillic
  // bytes must pass through unchanged, as must those in the report's name and title.
  RunResult report = RunZantu({"/P\xe4\xe0\xa9\xab"
                               "MAIL",
                               "/F-\x8e\xe2\xe7\xa5\xe2.txt", "/T" + title},
                              here);
  EXPECT_EQ(report.ExitCode, 0) << Escaped(report.Output);
  ASSERT_TRUE(FileExists(directory.Path("\x8e\xe2\xe7\xa5\xe2.txt")));
  std::string bytes = ReadFileBytes(directory.Path("\x8e\xe2\xe7\xa5\xe2.txt"));
  // The title has to stand in the report byte for byte, framed to 78 columns on a line of its own.
  EXPECT_NE(bytes.find("\r\n" + FrameTitle(title, 78) + "\r\n"), std::string::npos)
      << Escaped(bytes);
  EXPECT_NE(bytes.find(" Good Board (1:2/3)"), std::string::npos);

  struct Refused {
    std::string Word;
    std::string Message;
  };
  // An unknown option, a bad sort order, a bad /L value and a word without a slash each have their
  // own path to an error, and each must repeat the word with its high bytes intact.
  for (const Refused& row : std::vector<Refused>{
           {"/\xff\xfe", "Invalid Parameter: /\xff\xfe"},
           {"/S\xe1-", "Invalid sort option /S\xe1-"},
           {"/L\xb3", "Can't make sense of /L\xb3"},
           {"\xa0", "Invalid Parameter: \xa0"},
       }) {
    RunResult refused = RunZantu({row.Word}, here);
    EXPECT_EQ(refused.ExitCode, 2) << Escaped(row.Word);
    EXPECT_NE(refused.Output.find("\nERROR: " + row.Message + "\n"), std::string::npos)
        << Escaped(refused.Output);
  }
}

// ---- Standard streams -----------------------------------------------------------------------

// Runs zantu in directory with the shell redirections given (">&-" closes standard output).
RunResult RunRedirected(const std::string& redirections, const std::vector<std::string>& arguments,
                        const std::string& directory) {
  // The shell parses the redirections, but the program and its arguments arrive as $0 and "$@", so
  // blanks or special characters in them are not interpreted. Through exec the exit code is the
  // program's own.
  std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" " + redirections,
                                   ZantuBinary()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.WorkingDirectory = directory;
  return RunCommand(argv, options);
}

TEST(BadInput, ClosedStandardStreams) {
  // A full disk and a closed pipe: OutputFailure.AFullDiskEndsTheRunWithExitCodeTwoAndAMessage,
  // OutputFailure.AClosedPipeEndsTheRunWithExitCodeTwoNotBySignal,
  // ReportFile.AFullStandardOutputEndsTheRunWithAMessage, ReportScreen.StandardOutputClosedEarly.
  TempDir directory;
  MakeDirectory(directory.Path("area"));
  WriteFileBytes(directory.Path("area/1.MSG"), GoodMessage());
  const std::string closed = "zantu: can't write to standard output: Bad file descriptor\n";

  RunResult screen = RunRedirected(">&-", {"/Parea"}, directory.Root);
  EXPECT_EQ(screen.ExitCode, 2);
  EXPECT_EQ(screen.Errors, closed);

  // The report file must not stand in for the closed stream: console text never goes into it.
  WriteFileBytes(directory.Path("LOG.TXT"), "earlier reports\r\n");
  // A newly opened file gets the lowest free descriptor, which is 1 once standard output is
  // closed. A report opened in that state would receive the console text, so the log must come out
  // unchanged.
  RunResult appended = RunRedirected(">&-", {"/Parea", "/F+LOG.TXT"}, directory.Root);
  EXPECT_EQ(appended.ExitCode, 2);
  EXPECT_EQ(appended.Errors, closed);
  EXPECT_EQ(ReadFileBytes(directory.Path("LOG.TXT")), "earlier reports\r\n");

  RunResult created = RunRedirected(">&-", {"/Parea", "/F-NEW.TXT"}, directory.Root);
  EXPECT_EQ(created.ExitCode, 2);
  // The closed stream has to be noticed before the report is created, so no empty file is left
  // behind.
  EXPECT_FALSE(FileExists(directory.Path("NEW.TXT")));

  // With standard error closed as well there is no place for a message; the exit code is the one
  // sign of failure, and the log must still be left alone.
  RunResult both = RunRedirected(">&- 2>&-", {"/Parea", "/F+LOG.TXT"}, directory.Root);
  EXPECT_EQ(both.ExitCode, 2);
  EXPECT_EQ(ReadFileBytes(directory.Path("LOG.TXT")), "earlier reports\r\n");

  // Without standard input nothing is missing: it is never read.
  RunResult input = RunRedirected("<&-", {"/Parea", "/F-IN.TXT"}, directory.Root);
  EXPECT_EQ(input.ExitCode, 0) << input.Errors;
  EXPECT_NE(ReadFileBytes(directory.Path("IN.TXT")).find(" Good Board (1:2/3)"), std::string::npos);
}

}  // namespace
}  // namespace zantu::testing
