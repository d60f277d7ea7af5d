// The command line through the built program: refused forms with their exact messages,
// report files looked at as their option is read (and changed only by a complete report), and
// the single-spacing notice. Accepted command lines go on to the later stages; only what comes
// before them is checked, but for the report files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::DosPathOf;
using testing::Escaped;
using testing::ExpectedBanner;
using testing::ExpectedUsage;
using testing::FileExists;
using testing::FilesIn;
using testing::Joined;
using testing::MakeDirectory;
using testing::ReadFileBytes;
using testing::RunResult;
using testing::RunZantu;
using testing::TempDir;
using testing::WriteFileBytes;

// Runs the built program with many command lines and checks how each option is judged: the exact
// error text and exit code for refused words, silence for accepted ones, and the state of the
// report files afterwards. Each run gets a temporary directory as its working directory, so
// relative report names land there and the directory listing shows what was made. Refusals mostly
// go through one helper that compares the whole output, while accepted lines are searched only for
// messages that must not appear. Tests that need a finished report first write a one-message area
// to scan.
testing::RunOptions InDirectory(const std::string& directory, const std::string& outputPath = {}) {
  testing::RunOptions options;
  options.WorkingDirectory = directory;
  options.StandardOutputPath = outputPath;
  return options;
}

// Switching to another user needs rights the test run may lack, so a test that uses this asks
// WhyNobodyCannotRunZantu first.
testing::RunOptions AsNobodyIn(const std::string& directory) {
  testing::RunOptions options = InDirectory(directory);
  options.RunAsUser = testing::NobodyUser;
  return options;
}

// Its length is also used to cut the banner off the output, leaving what the options and later
// stages wrote.
const std::string BannerLine = ExpectedBanner + "\n";

// The complete output of a refused command line: banner, two blank lines, the error, a blank line
// and the usage text.
std::string ErrorOutput(const std::string& message) {
  return BannerLine + "\n\nERROR: " + message + "\n\n" + ExpectedUsage;
}

// A message area of one message with an origin line.
void WriteAreaOfOneOrigin(const std::string& directory) {
  testing::FidoMessage message;
  message.Body = testing::EchomailText({"Hello."}, "* Origin: A Board (1:2/3)");
  testing::WriteFidoArea(directory, {message});
}

// Compares the output as a whole, so a second message or a stray notice fails it too. The checks
// do not stop the test, so a table of rows is run to its end and the words name the row that
// failed.
void ExpectStop(const std::vector<std::string>& words, const std::string& message,
                const std::string& directory) {
  RunResult result = RunZantu(words, InDirectory(directory));
  EXPECT_EQ(result.Output, ErrorOutput(message)) << Joined(words) << "\n" << Escaped(result.Output);
  EXPECT_EQ(result.ExitCode, 2) << Joined(words);
  EXPECT_EQ(result.Errors, "") << Joined(words);
}

TEST(OptionsEndToEnd, RefusedArgumentsStopWithTheirMessage) {
  // Each is one character over a limit: 34 for a title together with /N, 72 without. The limit is
  // chosen after the last argument, so /N counts whether it stands before or after the title.
  std::string title35(35, 't');
  std::string title73(73, 't');
  // The message repeats the word as typed, letter case and odd bytes included. For /L, a value
  // must first fit a signed 32-bit number: 2147483648 makes no sense, while 2147483647 is merely
  // too many. The limit is 10, so $B, which is 11, is refused. 65541 is 65536 + 5 and must not
  // pass as 5. $FFFFFFF5 reads as -11, so its negative is 11 and too many; the negative of
  // $80000000 does not fit at all.
  struct Row {
    std::vector<std::string> words;
    std::string message;
  } rows[] = {
      {{"/"}, "Invalid Parameter: /"},
      {{"-"}, "Invalid Parameter: -"},
      {{"/X"}, "Invalid Parameter: /X"},
      {{"/xYz"}, "Invalid Parameter: /xYz"},
      {{"/F"}, "Invalid Parameter: /F"},
      {{"/Fx"}, "Invalid Parameter: /Fx"},
      {{"/f*out"}, "Invalid Parameter: /f*out"},
      {{"/N", "/Q"}, "Invalid Parameter: /Q"},
      {{"/$", "\x80\xC4\xFF"}, "Invalid Parameter: \x80\xC4\xFF"},
      {{" "}, "Invalid Parameter:  "},
      {{"/Tmy title", "/X"}, "Invalid Parameter: /X"},  // the title is one word, blank and all
      // The help forms with another word are parsed as any other word.
      {{"/H", "/N"}, "Invalid Parameter: /H"},
      {{"/N", "-?"}, "Invalid Parameter: -?"},
      {{"--help", "--help"}, "Invalid Parameter: --help"},
      {{"--HELP"}, "Invalid Parameter: --HELP"},
      {{"--version", "/N"}, "Invalid Parameter: --version"},
      {{"/L"}, "Can't make sense of /L"},
      {{"/L5x"}, "Can't make sense of /L5x"},
      {{"/l+"}, "Can't make sense of /l+"},
      {{"/L-"}, "Can't make sense of /L-"},
      {{"/L$"}, "Can't make sense of /L$"},
      {{"/L-$"}, "Can't make sense of /L-$"},
      {{"/L$G"}, "Can't make sense of /L$G"},
      {{"/L1.5"}, "Can't make sense of /L1.5"},
      {{"/L--1"}, "Can't make sense of /L--1"},
      {{"/L$-1"}, "Can't make sense of /L$-1"},
      {{"/L2147483648"}, "Can't make sense of /L2147483648"},
      {{"/L-2147483649"}, "Can't make sense of /L-2147483649"},
      {{"/L$100000000"}, "Can't make sense of /L$100000000"},
      {{"/L-$80000000"}, "Can't make sense of /L-$80000000"},
      {{"/L11"}, "Too many blank lines with /L switch"},
      {{"/l11"}, "Too many blank lines with /L switch"},
      {{"/L$B"}, "Too many blank lines with /L switch"},
      {{"/L$FFFF"}, "Too many blank lines with /L switch"},
      {{"/L65541"}, "Too many blank lines with /L switch"},
      {{"/L2147483647"}, "Too many blank lines with /L switch"},
      {{"/L$7FFFFFFF"}, "Too many blank lines with /L switch"},
      {{"/L-$FFFFFFF5"}, "Too many blank lines with /L switch"},
      {{"/S"}, "Invalid sort option /S"},
      {{"/s"}, "Invalid sort option /s"},
      {{"/SX-"}, "Invalid sort option /SX-"},
      {{"/S+a"}, "Invalid sort option /S+a"},
      {{"/Sa", "/Sz"}, "Invalid sort option /Sz"},
      {{"/N", "/T" + title35}, "Custom header too long: 34 characters maximum"},
      {{"/T" + title35, "/N"}, "Custom header too long: 34 characters maximum"},
      {{"/T" + title73}, "Custom header too long: 72 characters maximum"},
      {{"/T" + std::string(200, 't')}, "Custom header too long: 72 characters maximum"},
      {{"/N", "/T" + title73}, "Custom header too long: 34 characters maximum"},
      // Argument errors come in the order of the arguments, title errors after the last.
      {{"/T" + title73, "/X"}, "Invalid Parameter: /X"},
      {{"/Q", "/L11"}, "Invalid Parameter: /Q"},
      {{"/L11", "/Q"}, "Too many blank lines with /L switch"},
      {{"/S", "/L11"}, "Invalid sort option /S"},
  };
  // One directory serves the whole table, since no row names a report file that could be left in
  // it.
  TempDir dir;
  for (const Row& row : rows) ExpectStop(row.words, row.message, dir.Root);
}

TEST(OptionsEndToEnd, AcceptedArgumentsGoOnWithoutAWord) {
  // These rows sit on the accepted side of the limits: 10 blank lines, 34 title characters with
  // /N, 72 without. Zero and negative spacing pass, and $FFFFFFFF passes as -1. The rows with a
  // spacing above zero also name a report file, because without one the single-spacing notice
  // would appear and fail the search below.
  std::vector<std::vector<std::string>> rows = {
      {"/N"},
      {"-n"},
      {"/nonsense"},
      {"/sa"},
      {"/So-", "/Sa+"},
      {"/L10", "/F-OUT.TXT"},
      {"/L$A", "/F-OUT.TXT"},
      {"/L0"},
      {"/L-3"},
      {"/L-$A"},
      {"/L$FFFFFFFF"},
      {"/L-2147483648"},
      {"/P"},
      {"/PC:\\MSGS\\"},
      {"/Pfirst", "/Psecond"},
      {"/$"},
      {"/$", "/Pmail/"},
      {"/T"},
      {"/TMy_Echo_Report"},
      {"/TMy Echo Report"},
      {"/N /X"},  // one word, whose letter is N
      {"/N", "/T" + std::string(34, 't')},
      {"/T" + std::string(72, 't')},
      {"/T" + std::string(34, 't'), "/$", "/N", "/Sa-", "/F+OUT.TXT", "/L2", "/Pmail"},
  };
  for (const std::vector<std::string>& words : rows) {
    // A new directory for each row keeps whatever one run leaves behind from reaching the next.
    TempDir dir;
    RunResult result = RunZantu(words, InDirectory(dir.Root));
    // This must stop the test on failure: substr throws when the output is shorter than the banner
    // line it is asked to skip.
    ASSERT_EQ(result.Output.substr(0, BannerLine.size()), BannerLine) << Joined(words);
    // Whatever the later stages report, ParseOptions wrote nothing of its own.
    std::string after = result.Output.substr(BannerLine.size());
    // The exit code is not checked, because the directory holds no message base and a later stage
    // may well stop the run for that reason.
    for (const char* message :
         {"Nothing to do!", "Invalid Parameter", "Can't make sense of", "Too many blank lines",
          "Invalid sort option", "Can't create", "Custom header too long", "Lines single spaced"}) {
      EXPECT_EQ(after.find(message), std::string::npos)
          << Joined(words) << " wrote " << message << "\n"
          << Escaped(result.Output);
    }
  }
}

TEST(OptionsEndToEnd, SingleSpacingNoticeOnlyForAScreenReportWithSpacing) {
  const std::string notice = "Lines single spaced for screen output.  Ignoring /L parameter.";
  // The notice depends on the command line as a whole: the last /L counts, so /L3 followed by /L0
  // is silent and the reverse is not, and a report file silences it whether named before or after
  // /L.
  struct Row {
    std::vector<std::string> words;
    bool shown;
  } rows[] = {
      {{"/L3"}, true},
      {{"/L1"}, true},
      {{"/L$A"}, true},
      {{"/L0"}, false},
      {{"/L-3"}, false},
      {{"/L3", "/F-R.TXT"}, false},
      {{"/F+R.TXT", "/L10"}, false},
      {{"/L3", "/L0"}, false},
      {{"/L0", "/L3"}, true},
  };
  for (const Row& row : rows) {
    TempDir dir;
    RunResult result = RunZantu(row.words, InDirectory(dir.Root));
    // The banner's own line end is cut off with it, so the two newlines expected below are two
    // blank lines and put the notice four lines under the banner.
    std::string after = result.Output.substr(BannerLine.size());
    if (row.shown) {
      // Two rows down, where the screen shows it.
      EXPECT_EQ(after.substr(0, notice.size() + 2), "\n\n" + notice) << Joined(row.words) << "\n"
                                                                     << Escaped(result.Output);
    } else {
      EXPECT_EQ(after.find("Lines single"), std::string::npos) << Joined(row.words);
    }
  }
}

// The report file is looked at as its option is read, but changed only by a complete report:
// a later error leaves it as it was (a Ctrl-Z tail uncut) and creates no new one.
TEST(OptionsEndToEnd, ALaterErrorLeavesTheReportFileAsItWas) {
  // The Ctrl-Z is the 51st byte from the end, near enough for a completed append to cut the file
  // there. A cut made too early, while the option is read, would therefore show.
  const std::string withCtrlZ = "report one\r\n\x1A" + std::string(50, 'z');
  // Some names differ from the files on disk only in letter case, so a run that made a second file
  // beside the first would be caught by the listing.
  struct Row {
    std::vector<std::string> words;
    std::string message;
  } rows[] = {
      {{"/F-out.txt", "/X"}, "Invalid Parameter: /X"},
      {{"/F-OUT.TXT", "/L11"}, "Too many blank lines with /L switch"},
      {{"/F+new.txt", "/X"}, "Invalid Parameter: /X"},
      {{"/F+log.txt", "/X"}, "Invalid Parameter: /X"},
      {{"/F+LOG.TXT", "/F-out.txt", "/X"}, "Invalid Parameter: /X"},
      {{"/F-" + std::string(120, 'n') + ".txt", "/X"}, "Invalid Parameter: /X"},
  };
  // Without out.txt the rows show that no file is created, and with it that the old contents stay.
  // The rows of one pass share a directory, since each must leave it exactly as it found it.
  for (bool existing : {false, true}) {
    TempDir dir;
    WriteFileBytes(dir.Path("LOG.TXT"), withCtrlZ);
    if (existing) WriteFileBytes(dir.Path("out.txt"), "old contents");
    for (const Row& row : rows) {
      ExpectStop(row.words, row.message, dir.Root);
      EXPECT_EQ(ReadFileBytes(dir.Path("LOG.TXT")), withCtrlZ) << Joined(row.words);
      if (existing) {
        EXPECT_EQ(ReadFileBytes(dir.Path("out.txt")), "old contents");
      }
      // The comparison depends on order: capitals come before small letters in the listing.
      std::vector<std::string> files = {"LOG.TXT"};
      if (existing) files.push_back("out.txt");
      EXPECT_EQ(FilesIn(dir.Root), files) << Joined(row.words);
    }
  }
}

// The cut comes with the new block, in a run that completes its report.
TEST(OptionsEndToEnd, AppendingCutsAtACtrlZInTheLast128BytesOnly) {
  // The cut is at the first Ctrl-Z within the last 128 bytes, even if another follows: in the
  // fourth row the one after head is 106th from the end and wins over the one before tail. With
  // 127 bytes behind it a Ctrl-Z is the 128th and cuts; with 128 it is the 129th and stays as
  // data. In new rows, mind that a hex digit directly after \x1A would be read as part of the
  // escape.
  struct Row {
    std::string before;
    std::string after;
  } rows[] = {
      {"report one\r\n", "report one\r\n"},
      {"report one\r\n\x1A", "report one\r\n"},
      {"report one\r\n\x1A\x1A\x1A", "report one\r\n"},
      {"head\x1A" + std::string(100, 'x') + "\x1Atail", "head"},
      {"head\x1A" + std::string(127, 'x'), "head"},  // 128th byte from the end
      {"head\x1A" + std::string(128, 'x'), "head\x1A" + std::string(128, 'x')},  // 129th
      {std::string(300, 'y') + "\x1A" + std::string(50, 'z'), std::string(300, 'y')},
      {"", ""},
  };
  TempDir dir;
  WriteAreaOfOneOrigin(dir.Path("area"));
  testing::RunOptions options = InDirectory(dir.Root);
  // The report carries the time of the run, so the clock is fixed to make each run's block the
  // same bytes.
  options.Environment = testing::FixedClock("2026-03-07 09:05:03");
  // A report written to a new file gives the block that the appending runs must add; without it
  // the rows below have nothing to compare with.
  ASSERT_EQ(RunZantu({"/Parea", "/F-FRESH.TXT"}, options).ExitCode, 0);
  std::string block = ReadFileBytes(dir.Path("FRESH.TXT"));
  for (const Row& row : rows) {
    // Rewritten for each row, since the run before has appended its block. The option then names
    // the file in small letters and must still find this one.
    WriteFileBytes(dir.Path("LOG.TXT"), row.before);
    RunResult result = RunZantu({"/Parea", "/F+log.txt"}, options);
    EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
    EXPECT_EQ(Escaped(ReadFileBytes(dir.Path("LOG.TXT"))), Escaped(row.after + block))
        << Escaped(row.before);
  }
}

// Only the file named last is written; each one named earlier stays as it was, or is never
// made.
TEST(OptionsEndToEnd, OnlyTheLastReportFileNamedIsWritten) {
  TempDir dir;
  WriteAreaOfOneOrigin(dir.Path("area"));
  // The closing Ctrl-Z would be cut by an append, so its survival shows that the file was not
  // touched.
  WriteFileBytes(dir.Path("A.TXT"), "kept\x1A");
  RunResult result =
      RunZantu({"/Parea", "/F+A.TXT", "/F-B.TXT", "/F+C.TXT", "/F-D.TXT"}, InDirectory(dir.Root));
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  EXPECT_EQ(ReadFileBytes(dir.Path("A.TXT")), "kept\x1A");
  EXPECT_NE(ReadFileBytes(dir.Path("D.TXT")).find(" A Board (1:2/3)"), std::string::npos);
  // B.TXT and C.TXT must be missing from the listing; area is the message directory made above.
  EXPECT_EQ(FilesIn(dir.Root), (std::vector<std::string>{"A.TXT", "D.TXT", "area"}));
}

// The name is the host path: the components that exist as on disk, the rest as typed.
TEST(OptionsEndToEnd, UncreatableReportFileStopsWithItsHostPath) {
  TempDir dir;
  MakeDirectory(dir.Path("Reports"));
  const std::string& here = dir.Root;
  std::string dos = DosPathOf(dir.Root);
  // An empty name stands for the working directory itself, shown with a closing slash, and a
  // directory cannot be opened as a report file.
  ExpectStop({"/F-"}, "Can't create " + here + "/", dir.Root);
  ExpectStop({"/F+"}, "Can't create " + here + "/", dir.Root);
  ExpectStop({"/F-nodir/x.txt"}, "Can't create " + here + "/nodir/x.txt", dir.Root);
  ExpectStop({"/F+nodir\\X.Txt"}, "Can't create " + here + "/nodir/X.Txt", dir.Root);
  ExpectStop({"/F-REPORTS"}, "Can't create " + here + "/Reports", dir.Root);
  // REPORTS exists and is shown as Reports, its name on disk; NODIR does not and keeps the letters
  // typed.
  ExpectStop({"/F+" + dos + "\\REPORTS\\NODIR\\x.txt"},
             "Can't create " + here + "/Reports/NODIR/x.txt", dir.Root);
  // A path on drive D: has no host form here, so it is shown the DOS way, with the drive letter in
  // capitals and a backslash put in where the name followed the colon directly.
  ExpectStop({"/F-D:\\OUT.TXT"}, "Can't create D:\\OUT.TXT", dir.Root);
  ExpectStop({"/F-d:out.txt"}, "Can't create D:\\out.txt", dir.Root);
  // The first failure stops the run: the later argument is never examined.
  ExpectStop({"/F-nodir/x.txt", "/X"}, "Can't create " + here + "/nodir/x.txt", dir.Root);
  // Missing directories on the way to the report file are not made.
  EXPECT_FALSE(FileExists(dir.Path("nodir")));
}

TEST(OptionsEndToEnd, ReportFileWithoutWriteAccessIsLeftIntact) {
  // An empty answer means the program can be run as nobody; otherwise the answer is the reason
  // shown for skipping.
  if (std::string why = testing::WhyNobodyCannotRunZantu(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0755);  // nobody may enter but not write
  WriteFileBytes(dir.Path("LOG.TXT"), "earlier reports\r\n");
  ::chmod(dir.Path("LOG.TXT").c_str(), 0644);
  // The existing file is refused for appending and for overwriting alike, and named as on disk
  // although typed as log.txt. The third row fails on the directory instead, as a new file needs
  // write access there.
  struct Row {
    std::vector<std::string> words;
    std::string message;
  } rows[] = {
      {{"/F+log.txt"}, "Can't create " + dir.Path("LOG.TXT")},
      {{"/F-LOG.TXT"}, "Can't create " + dir.Path("LOG.TXT")},
      {{"/F-New.Txt"}, "Can't create " + dir.Path("New.Txt")},
  };
  for (const Row& row : rows) {
    RunResult result = RunZantu(row.words, AsNobodyIn(dir.Root));
    EXPECT_EQ(result.Output, ErrorOutput(row.message)) << Escaped(result.Output);
    EXPECT_EQ(result.ExitCode, 2);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("LOG.TXT")), "earlier reports\r\n");
  EXPECT_FALSE(FileExists(dir.Path("New.Txt")));
}

TEST(OptionsEndToEnd, LongReportFileNameIsCreatedWhole) {
  TempDir dir;
  WriteAreaOfOneOrigin(dir.Path("area"));
  // With the extension this makes 124 characters, and the listing shows that none of them is
  // dropped.
  std::string name(120, 'n');
  RunResult result = RunZantu({"/Parea", "/F-" + name + ".txt"}, InDirectory(dir.Root));
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  EXPECT_EQ(FilesIn(dir.Root), (std::vector<std::string>{"area", name + ".txt"}));
}

}  // namespace
}  // namespace zantu
