// ParseOptions on a RunState: the settings that accepted command lines leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/DataFile.h"
#include "platform/files/MessageFile.h"
#include "platform/files/ReportFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "platform/system/System.h"
#include "run/ChildOutput.h"
#include "run/Options.h"
#include "support/TestSupport.h"
#include "text/Text.h"

namespace zantu {
namespace {

using testing::DosPathOf;
using testing::Joined;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// A state that has been through ParseOptions, together with the cleanup it then needs. Parsing
// allocates the tables and may open a report file, so each test case holds its own Parsed and
// gives everything back when it goes out of scope. Tests that read a report file afterwards put
// the object in an inner block, so that the file is closed first.
struct Parsed {
  RunState State;
  explicit Parsed(const std::vector<std::string>& words) { ParseOptions(State, words); }
  ~Parsed() {
    // The file is open only if a /F option was given and the test has not closed it itself, hence
    // the question before closing.
    if (IsReportFileOpen(State.ReportFile)) CloseReportFile(State.ReportFile);
    ReleaseTables(State);
  }
};

// The one word /N changes only NodeNumbersOnly; the other expectations are what a run has when
// nothing is said about them.
TEST(ParseOptions, GivesEverySettingItsDefault) {
  Parsed parsed({"/N"});
  const RunState& state = parsed.State;
  EXPECT_TRUE(state.NodeNumbersOnly);
  EXPECT_FALSE(state.SquishMode);
  EXPECT_FALSE(state.JamMode);
  EXPECT_TRUE(state.SortByOrigin);
  EXPECT_FALSE(state.Descending);
  EXPECT_FALSE(state.CustomTitle);
  EXPECT_EQ(state.TitleText.View(), "");
  EXPECT_EQ(state.LineSpacing, 0);
  // Without a /F option the name is a single blank, not an empty string.
  EXPECT_EQ(state.ReportFileName, " ");
  EXPECT_FALSE(IsReportFileOpen(state.ReportFile));
  EXPECT_FALSE(state.AppendMode);
  EXPECT_EQ(state.MsgPath, "");
  EXPECT_EQ(state.SquishDataPath, "");
  EXPECT_EQ(state.OriginCount, 0);
  EXPECT_EQ(state.MsgCount, 0);
  ASSERT_NE(state.OriginTable, nullptr);
  ASSERT_NE(state.MsgFileList, nullptr);
  EXPECT_GE(state.OriginTableSize, 748);
  // The list of message files counts from 1, and until the files are looked up its first entry
  // holds the search pattern.
  EXPECT_EQ(state.MsgFileList[1], "*.Msg");
}

// Only the second character selects the option, in either case. The first may be anything, as "xN"
// shows, and for /N and /$ whatever follows the letter is ignored.
TEST(ParseOptions, MatchesOptionLettersInAnyCaseAndIgnoresTheFirstCharacter) {
  struct Row {
    std::vector<std::string> words;
    bool nodes;
    bool squish;
  } rows[] = {
      {{"/N"}, true, false},         {{"-n"}, true, false},
      {{"/nonsense"}, true, false},  {{"xN"}, true, false},
      {{"/$"}, false, true},         {{"-$"}, false, true},
      {{"/$", "/N"}, true, true},    {{"/N", "/N", "/$", "/$"}, true, true},
      {{"/$anything"}, false, true},
  };
  for (const Row& row : rows) {
    Parsed parsed(row.words);
    EXPECT_EQ(parsed.State.NodeNumbersOnly, row.nodes) << Joined(row.words);
    EXPECT_EQ(parsed.State.SquishMode, row.squish) << Joined(row.words);
  }
}

// Each /S sets the sort key anew, but a "-" once given stays in force: "/So-" followed by "/Sa+"
// sorts by the other key and is still descending. The "-" counts only directly after the key's
// letter, so "/Sax-" does not make the order descending.
TEST(ParseOptions, SortOrderTakesTheLastKeyAndNeverClearsDescending) {
  struct Row {
    std::vector<std::string> words;
    bool byOrigin;
    bool descending;
  } rows[] = {
      {{"/sa"}, false, false},         {{"/SA"}, false, false},
      {{"/Sa-"}, false, true},         {{"/Sa+"}, false, false},
      {{"/So"}, true, false},          {{"/so-"}, true, true},
      {{"/SoX"}, true, false},         {{"/Sax-"}, false, false},
      {{"/So-", "/Sa+"}, false, true}, {{"/Sa", "/So"}, true, false},
      {{"/Sa-", "/So+"}, true, true},  {{"-sa-"}, false, true},
  };
  for (const Row& row : rows) {
    Parsed parsed(row.words);
    EXPECT_EQ(parsed.State.SortByOrigin, row.byOrigin) << Joined(row.words);
    EXPECT_EQ(parsed.State.Descending, row.descending) << Joined(row.words);
  }
}

// A hexadecimal number is taken as a signed 32-bit value before it is limited to the 16-bit
// setting. $FFFFFFFF is therefore -1, and $FFFF7FFF is -32769, which is raised to -32768, while
// $FFFF8001 is -32767 and fits as it is.
TEST(ParseOptions, LineSpacingReadsDecimalAndHexadecimalNumbers) {
  struct Row {
    const char* word;
    int expected;
  } rows[] = {
      {"/L0", 0},
      {"/L10", 10},
      {"/L7", 7},
      {"/L+7", 7},
      {"/L007", 7},
      {"/l3", 3},
      {"/L-3", -3},
      {"/L$A", 10},
      {"/L$a", 10},
      {"/L$0000000000A", 10},
      {"/L-$A", -10},
      {"/L+$9", 9},
      {"/L$FFFFFFFF", -1},
      {"/L-32767", -32767},
      {"/L-32768", -32768},
      {"/L-32769", -32768},
      {"/L-40000", -32768},
      {"/L-2147483648", -32768},
      {"/L$80000000", -32768},
      {"/L$FFFF8000", -32768},
      {"/L$FFFF7FFF", -32768},
      {"/L$FFFF8001", -32767},
  };
  for (const Row& row : rows) {
    Parsed parsed({row.word});
    EXPECT_EQ(parsed.State.LineSpacing, row.expected) << row.word;
  }
  // A repeated /L replaces the earlier value; nothing is added up.
  Parsed last({"/L3", "/L1", "/L-2"});
  EXPECT_EQ(last.State.LineSpacing, -2);
}

// One separator is taken off the end, either "/" or "\", and only one: "mail\\" keeps its first
// backslash. The pattern is always joined with a backslash, even to a path written with slashes. A
// /P without a path still counts as given and leads to "\*.Msg", where no /P at all leaves
// "*.Msg".
TEST(ParseOptions, MessagePathLosesOneTrailingSeparatorAndIsNeverCut) {
  // This makes 130 characters, and both the path and the pattern built from it must hold them all.
  std::string longPath = "/srv/" + std::string(120, 'm') + "/echo";
  struct Row {
    std::vector<std::string> words;
    std::string msgPath;
    std::string pattern;
  } rows[] = {
      {{"/N"}, "", "*.Msg"},
      {{"/P"}, "", "\\*.Msg"},
      {{"/PC:\\MSGS\\"}, "C:\\MSGS", "C:\\MSGS\\*.Msg"},
      {{"/pc:\\msgs"}, "c:\\msgs", "c:\\msgs\\*.Msg"},
      {{"/Pmail/"}, "mail", "mail\\*.Msg"},
      {{"/Pmail\\"}, "mail", "mail\\*.Msg"},
      {{"/Pmail\\\\"}, "mail\\", "mail\\\\*.Msg"},
      {{"/P/"}, "", "\\*.Msg"},
      {{"/P/srv/fido/echo"}, "/srv/fido/echo", "/srv/fido/echo\\*.Msg"},
      {{"/Pfirst", "/Psecond\\"}, "second", "second\\*.Msg"},
      {{"/P" + longPath + "/"}, longPath, longPath + "\\*.Msg"},
  };
  for (const Row& row : rows) {
    Parsed parsed(row.words);
    EXPECT_EQ(parsed.State.MsgPath, row.msgPath) << Joined(row.words);
    EXPECT_EQ(parsed.State.MsgFileList[1], row.pattern) << Joined(row.words);
  }
}

// The data path is built from the finished message path, so /$ and /P may come in either order.
// The trailing separator must be gone by then, or "mail/" would not become "mail.sqd".
TEST(ParseOptions, SquishDataPathIsTheExpandedMessagePathWithSqd) {
  struct Row {
    std::vector<std::string> words;
    std::string unexpanded;
  } rows[] = {
      {{"/$"}, ".sqd"},
      {{"/$", "/Pmail/"}, "mail.sqd"},
      {{"/Pmail\\", "/$"}, "mail.sqd"},
      {{"/$", "/Pc:/fido/area/"}, "c:/fido/area.sqd"},
  };
  for (const Row& row : rows) {
    Parsed parsed(row.words);
    // The expected path goes through ExpandName as well, so this loop only shows that the right
    // name was expanded. The literal path checked after the loop shows what the expansion gives.
    EXPECT_EQ(parsed.State.SquishDataPath, ExpandName(row.unexpanded).Path) << Joined(row.words);
  }
  Parsed absolute({"/$", "/Pc:/fido/area/"});
  EXPECT_EQ(absolute.State.SquishDataPath, "/fido/area.sqd");
  // Without /$ no data path is made, even though /P was given.
  Parsed fido({"/Pmail"});
  EXPECT_EQ(fido.State.SquishDataPath, "");
}

// Each of the two options switches the other off, so both modes are never on together in these
// cases. /P has no part in the choice.
TEST(ParseOptions, OfSquishAndJamTheLastGivenDecidesTheKindOfBase) {
  struct Row {
    std::vector<std::string> words;
    bool squish;
    bool jam;
  } rows[] = {
      {{"/N"}, false, false},          {{"/J"}, false, true},
      {{"-j"}, false, true},           {{"/jam"}, false, true},
      {{"/J", "/J"}, false, true},     {{"/$", "/J"}, false, true},
      {{"/J", "/$"}, true, false},     {{"/J", "/$", "/J"}, false, true},
      {{"/Pmail", "/J"}, false, true}, {{"/J", "/Pmail"}, false, true},
  };
  for (const Row& row : rows) {
    Parsed parsed(row.words);
    EXPECT_EQ(parsed.State.SquishMode, row.squish) << Joined(row.words);
    EXPECT_EQ(parsed.State.JamMode, row.jam) << Joined(row.words);
  }
  // /P names the base in either order; no Squish data path is made for it.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"/Pmail/echo/", "/J"},
                                                std::vector<std::string>{"/J", "/Pmail/echo"}}) {
    Parsed parsed(words);
    EXPECT_EQ(parsed.State.MsgPath, "mail/echo") << Joined(words);
    EXPECT_EQ(parsed.State.SquishDataPath, "") << Joined(words);
  }
}

// The frame's width depends on node mode, and /N may come after /T, so the title can only be
// framed once all words are read: "/T" then "/N" still gives 40 columns. Underscores become
// blanks, the case of the letters is kept, and of several titles the last one counts.
TEST(ParseOptions, TitleIsCheckedAgainstNodeModeAndFramed) {
  struct Row {
    std::vector<std::string> words;
    std::string title;
  } rows[] = {
      {{"/TMy_Echo_Report"}, std::string(30, '=') + "( My Echo Report )" + std::string(30, '=')},
      {{"/T"}, std::string(37, '=') + "(  )" + std::string(37, '=')},
      {{"/T", "/N"}, std::string(18, '=') + "(  )" + std::string(18, '=')},
      {{"/tCase_Kept"}, std::string(32, '=') + "( Case Kept  )" + std::string(32, '=')},
      {{"/N", "/T" + std::string(34, 'x')}, "=( " + std::string(34, 'x') + " )="},
      {{"/T" + std::string(34, 'x'), "/N"}, "=( " + std::string(34, 'x') + " )="},
      {{"/T" + std::string(72, 'x')}, "=( " + std::string(72, 'x') + " )="},
      {{"/T" + std::string(71, 'x')}, "=( " + std::string(71, 'x') + "  )="},
      {{"/Tfirst", "/Tab"}, std::string(36, '=') + "( ab )" + std::string(36, '=')},
      {{"/Tmy_echo report"}, std::string(30, '=') + "( my echo report )" + std::string(30, '=')},
  };
  for (const Row& row : rows) {
    Parsed parsed(row.words);
    EXPECT_TRUE(parsed.State.CustomTitle) << Joined(row.words);
    EXPECT_EQ(parsed.State.TitleText.View(), row.title) << Joined(row.words);
  }
}

// Help and version are recognised only when they are the whole command line; with any second word
// it is an ordinary run. The long words must match exactly in lower case, while the one-letter
// form takes "h" or "H" after "-" or "/".
TEST(RequestOf, HelpAndVersionOnlyAsTheOneWord) {
  struct Row {
    std::vector<std::string> words;
    CommandLineRequest request;
  } rows[] = {
      {{"--help"}, CommandLineRequest::Help},
      {{"-h"}, CommandLineRequest::Help},
      {{"-H"}, CommandLineRequest::Help},
      {{"/h"}, CommandLineRequest::Help},
      {{"/H"}, CommandLineRequest::Help},
      {{"-?"}, CommandLineRequest::Help},
      {{"/?"}, CommandLineRequest::Help},
      {{"--version"}, CommandLineRequest::Version},
      {{}, CommandLineRequest::Run},
      {{"/N"}, CommandLineRequest::Run},
      {{"/H", "/N"}, CommandLineRequest::Run},
      {{"/N", "/?"}, CommandLineRequest::Run},
      {{"--help", "--help"}, CommandLineRequest::Run},
      {{"--HELP"}, CommandLineRequest::Run},
      {{"--Version"}, CommandLineRequest::Run},
      {{"/help"}, CommandLineRequest::Run},
      {{"-help"}, CommandLineRequest::Run},
      {{"/Hx"}, CommandLineRequest::Run},
      {{"xH"}, CommandLineRequest::Run},
      {{"/ ?"}, CommandLineRequest::Run},
      {{" /?"}, CommandLineRequest::Run},
      {{"--version "}, CommandLineRequest::Run},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RequestOf(row.words), row.request) << Joined(row.words);
  }
}

// The blanks and brackets take 4 columns, and the rest is shared equally by the two rules. An odd
// rest leaves one column, which becomes a second blank after the title: 11 characters in 40 leave
// 25, so 12 signs on each side and "  )". The longest titles here, 34 and 72, leave one sign on
// each side.
TEST(FrameTitle, GivesTheWorkedLengths) {
  struct Row {
    std::size_t length;
    int width;
    const char* ending;
    std::size_t rule;
  } rows[] = {
      {0, 40, " )", 18},  {0, 78, " )", 37},  {11, 40, "  )", 12}, {11, 78, "  )", 31},
      {14, 40, " )", 11}, {14, 78, " )", 30}, {33, 40, "  )", 1},  {33, 78, "  )", 20},
      {34, 40, " )", 1},  {34, 78, " )", 20}, {35, 78, "  )", 19}, {71, 78, "  )", 1},
      {72, 78, " )", 1},
  };
  for (const Row& row : rows) {
    std::string title(row.length, 'a');
    std::string expected =
        std::string(row.rule, '=') + "( " + title + row.ending + std::string(row.rule, '=');
    std::string framed = FrameTitle(title, row.width);
    EXPECT_EQ(framed, expected) << row.length << " in " << row.width;
    EXPECT_EQ(framed.size(), std::size_t(row.width)) << row.length << " in " << row.width;
  }
  // Each underscore becomes a blank of its own, so two in a row stay two. The one at the end adds
  // to the blanks before the bracket, which makes three there.
  EXPECT_EQ(FrameTitle("a_b__c_", 78),
            std::string(33, '=') + "( a b  c   )" + std::string(33, '='));
}

// The file is opened while the options are parsed, before any report text exists. Each block
// closes its file on leaving, and the contents are read only after that.
TEST(ParseOptions, ReportFileIsCreatedOrAppendedAsItsOptionIsRead) {
  TempDir dir;
  WriteFileBytes(dir.Path("OLD.TXT"), "earlier report\r\n");
  std::string created = dir.Path("new.txt");
  std::string old = dir.Path("OLD.TXT");

  {
    Parsed parsed({"/F-" + DosPathOf(dir.Root) + "\\new.txt"});
    EXPECT_EQ(parsed.State.ReportFileName, created);
    EXPECT_TRUE(IsReportFileOpen(parsed.State.ReportFile));
    EXPECT_FALSE(parsed.State.AppendMode);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("new.txt")), "");  // named and shown as typed
  {
    // The name is typed in lower case but finds the existing OLD.TXT, and the state then holds the
    // name as it is on disk.
    Parsed parsed({"/f+" + dir.Root + "/old.txt"});
    EXPECT_EQ(parsed.State.ReportFileName, old);
    EXPECT_TRUE(IsReportFileOpen(parsed.State.ReportFile));
    EXPECT_TRUE(parsed.State.AppendMode);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("OLD.TXT")), "earlier report\r\n");
  {
    Parsed parsed({"/F+" + dir.Root + "/missing.txt"});
    EXPECT_TRUE(IsReportFileOpen(parsed.State.ReportFile));
    // AppendMode tells that an existing file is being continued, not that "+" was typed. A missing
    // file is created, so it stays false.
    EXPECT_FALSE(parsed.State.AppendMode);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("missing.txt")), "");
  {
    // The report goes to the file named last; the one before stays as opening left it.
    Parsed parsed({"/F+" + dir.Root + "/OLD.TXT", "/F-" + dir.Root + "/SECOND.TXT"});
    EXPECT_EQ(parsed.State.ReportFileName, dir.Path("SECOND.TXT"));
    EXPECT_FALSE(parsed.State.AppendMode);
    EXPECT_TRUE(IsReportFileOpen(parsed.State.ReportFile));
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("OLD.TXT")), "earlier report\r\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("SECOND.TXT")), "");
  {
    // The same two files in the other order: both the name and AppendMode follow the option read
    // last.
    Parsed parsed({"/F-" + dir.Root + "/SECOND.TXT", "/F+" + dir.Root + "/OLD.TXT"});
    EXPECT_EQ(parsed.State.ReportFileName, old);
    EXPECT_TRUE(parsed.State.AppendMode);
  }
}

TEST(ParseOptions, LongReportFileNameIsNeverCut) {
  TempDir dir;
  std::string name(150, 'r');
  Parsed parsed({"/F-" + dir.Root + "/" + name + ".txt"});
  EXPECT_EQ(parsed.State.ReportFileName, dir.Path(name + ".txt"));
  // Closing here lets the test check the result. The destructor then finds the file closed and
  // leaves it alone.
  EXPECT_TRUE(CloseReportFile(parsed.State.ReportFile));
  EXPECT_TRUE(testing::FileExists(dir.Path(name + ".txt")));
}

// Each row is parsed in a child process whose standard output goes to a file. The "|" written
// right after ParseOptions marks where its output stopped, so a line end after the notice would
// show before it. The notice concerns the screen only: the same /L3 together with a report file
// writes nothing.
TEST(ParseOptions, WritesOnlyTheSingleSpacingNoticeWithoutALineEnd) {
  // In this style the child is a plain fork that goes on from here, so it uses the same directory
  // and row as the parent, which reads the file afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Text still waiting in the buffer would be copied into each child by the fork and could end up
  // in the file being compared.
  FlushConsole();
  TempDir dir;
  std::string outputPath = dir.Path("stdout");
  struct Row {
    std::vector<std::string> words;
    std::string output;
  } rows[] = {
      {{"/L3"}, "Lines single spaced for screen output.  Ignoring /L parameter.|"},
      {{"/L0", "/N", "/Sa-", "/TTitle", "/Pmail", "/$"}, "|"},
      {{"/L3", "/F-" + dir.Root + "/r.txt"}, "|"},
  };
  for (const Row& row : rows) {
    EXPECT_EXIT(RunWithOutputTo(outputPath,
                                [&] {
                                  RunState state;
                                  ParseOptions(state, row.words);
                                  WriteText("|");
                                  // Ends the child with the code that EXPECT_EXIT asks for, and
                                  // flushes the text written so far. Without it the "|" could be
                                  // missing from the file.
                                  EndProcess(0);
                                }),
                ::testing::ExitedWithCode(0), "")
        << Joined(row.words);
    EXPECT_EQ(ReadFileBytes(outputPath), row.output) << Joined(row.words);
  }
}

}  // namespace
}  // namespace zantu
