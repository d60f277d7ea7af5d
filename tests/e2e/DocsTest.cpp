// The user's manual (docs/ZANTU.DOC) and the man page (docs/zantu.1) against the program:
// every option and message they name is the program's own, the example reports and screens
// are what it writes for the sample bases, and installing puts both next to the binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// The manual's examples were written with the clock at this time.
constexpr const char* ExampleClock = "1994-03-07 09:05:03";

// Each call reads the file again and returns its bytes unchanged, so the install test can compare
// them with the installed copy byte for byte.
std::string ManualText() { return ReadFileBytes(SourceDirectory() + "/docs/ZANTU.DOC"); }
std::string ManPageSource() { return ReadFileBytes(SourceDirectory() + "/docs/zantu.1"); }
std::string ExamplesDirectory() { return SourceDirectory() + "/examples"; }

// Blank lines inside the text are kept, but a final line feed adds no empty line: "a\n\nb\n" gives
// "a", "", "b". Empty text gives no lines at all, and carriage returns stay in the lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Runs of blanks and line ends count as one separator, so the indent of a usage line leaves no
// empty first word.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string WithoutCarriageReturns(const std::string& bytes) {
  std::string text;
  for (char byte : bytes) {
    if (byte != '\r') text += byte;
  }
  return text;
}

// True when option begins a word of text ("/P<path>", "/Pfido", "/Sa-"), not only some
// longer word such as a path that happens to hold it.
bool NamesOption(const std::string& text, const std::string& option) {
  // Every occurrence has to be tried, because the first one may lie inside a path while a later
  // one begins a word.
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    // Only the character before the match is checked; what follows is free, so "/P" accepts
    // "/Pfido". In "--help" the "-h" is turned down, since a dash comes before it. Testing at == 0
    // first keeps the index from going below the start.
    if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n') return true;
  }
  return false;
}

// A block of the manual between a line holding "begin <kind>" and one holding "end <kind>".
struct ManualBlock {
  std::string Command;  // what follows "begin <kind>: " (closing dashes included); may be empty
  std::vector<std::string> Lines;
};

// Walks the manual once, with inside telling whether the current line belongs to a block. Marker
// lines must start with "--" and are never stored; a line that starts with "--" but holds neither
// marker text is kept as content when inside a block.
std::vector<ManualBlock> ManualBlocks(const std::string& kind) {
  std::vector<ManualBlock> blocks;
  std::string begin = "begin " + kind;
  std::string end = "end " + kind;
  bool inside = false;
  for (const std::string& line : SplitLines(ManualText())) {
    bool isMarker = line.starts_with("--");
    if (isMarker && line.find(begin) != std::string::npos) {
      ManualBlock block;
      // The command begins after the first ": " of the marker line. Without one Command stays
      // empty, which the screen test expects of its second block.
      std::size_t colon = line.find(": ");
      if (colon != std::string::npos) block.Command = line.substr(colon + 2);
      blocks.push_back(block);
      inside = true;
    } else if (isMarker && line.find(end) != std::string::npos) {
      inside = false;
    } else if (inside) {
      // inside becomes true only after a block has been pushed, so back() has an element here.
      blocks.back().Lines.push_back(line);
    }
  }
  return blocks;
}

// Undoes SplitLines for text that ends in a line feed, which lets a block be compared with a whole
// report.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The words of a manual command line after "zantu".
std::vector<std::string> CommandArguments(const std::string& command) {
  std::vector<std::string> words = SplitWords(command);
  // The marker line's closing dashes.
  while (!words.empty() && words.back().find_first_not_of('-') == std::string::npos) {
    // A word of dashes alone is dropped: "zantu /Pfido /F-a.txt ---" loses "---". "/F-a.txt" and
    // even "/F-" stay, because they hold other characters.
    words.pop_back();
  }
  // ASSERT_FALSE can't be used in a function that returns a value. The expectation therefore
  // records the failure and goes on, and the test below keeps front() and erase() away from an
  // empty vector.
  EXPECT_FALSE(words.empty());
  if (!words.empty()) {
    EXPECT_EQ(words.front(), "zantu") << command;
    words.erase(words.begin());
  }
  return words;
}

std::vector<std::string> UsageScreen() {
  // Without arguments the program shows its usage and exits with 2. The callers get the lines from
  // the "Zantu [" line on, without the blank ones.
  RunResult result = RunZantu({});
  EXPECT_EQ(result.ExitCode, 2);
  std::vector<std::string> lines = SplitLines(WithoutCarriageReturns(result.Output));
  std::vector<std::string> usage;
  bool inside = false;
  for (const std::string& line : lines) {
    // Nothing sets inside back to false, so all output after this line counts as usage. If the
    // line never comes the result is empty, and the callers' checks on the count fail.
    if (line.starts_with("Zantu [")) inside = true;
    if (inside && !line.empty()) usage.push_back(line);
  }
  return usage;
}

// The option names of the usage screen's option lines ("    /L#  = ..." gives "/L#").
std::vector<std::string> UsageOptions() {
  std::vector<std::string> options;
  for (const std::string& line : UsageScreen()) {
    // Option lines are recognised by exactly four blanks and a slash. Such a line always has a
    // first word, so front() is valid below.
    if (!line.starts_with("    /")) continue;
    options.push_back(SplitWords(line).front());
  }
  return options;
}

// Arguments of a .B-style macro line: blank-separated, double quotes group and are removed.
std::vector<std::string> MacroArguments(const std::string& text) { return QuotedWords(text, "\""); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // from must not be empty: an empty string is found at every position, and the loop would not
  // end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Steps over the inserted text, so a replacement that contains from isn't replaced again.
    at += to.size();
  }
  return text;
}

// The man page as plain text, enough to search it: font macros joined as troff joins them,
// the escapes this page uses resolved, other requests dropped.
std::string ManPageText(const std::string& source) {
  std::string text;
  for (const std::string& line : SplitLines(source)) {
    std::string plain;
    if (line.starts_with(".")) {
      std::size_t blank = line.find(' ');
      // ".BR /L #" gives the macro "BR" and the rest "/L #"; ".TP", having no blank, gives "TP"
      // and an empty rest.
      std::string macro =
          line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
      std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
      std::vector<std::string> arguments = MacroArguments(rest);
      bool alternating = macro.size() == 2 &&
                         std::string("BIR").find(macro[0]) != std::string::npos &&
                         std::string("BIR").find(macro[1]) != std::string::npos;
      if (alternating) {
        for (const std::string& argument : arguments) plain += argument;
      } else if (macro == "B" || macro == "I" || macro == "SH" || macro == "SS" || macro == "SY") {
        // The other macros kept here set their arguments as separate words, so one blank goes
        // between them.
        for (std::size_t index = 0; index < arguments.size(); ++index) {
          plain += (index > 0 ? " " : "") + arguments[index];
        }
      } else {
        // The whole line is dropped, including its line feed, so requests such as .TP leave no
        // empty line in the text.
        continue;
      }
    } else {
      plain = line;
    }
    // A trailing \c tells troff to continue the output line with the next input line, so the mark
    // is removed and no line feed is added below.
    bool joinsNext = plain.ends_with("\\c");
    if (joinsNext) plain.resize(plain.size() - 2);
    // The order matters for "\e", which stands last. It produces a backslash, and an earlier place
    // would let that backslash form a new escape with the text after it: "\e-" would become "\-"
    // and then "-". In last place, "\e*.MSG" comes out as "\*.MSG".
    for (auto [from, to] : {std::pair{"\\-", "-"},
                            {"\\(lq", "\""},
                            {"\\(rq", "\""},
                            {"\\(aq", "'"},
                            {"\\(bu", "*"},
                            {"\\&", ""},
                            {"\\%", ""},
                            {"\\ ", " "},
                            {"\\e", "\\"}}) {
      plain = ReplaceAll(plain, from, to);
    }
    text += plain;
    if (!joinsNext) text += "\n";
  }
  return text;
}

// The part of the man page source from ".SH <name>" up to the next ".SH".
std::string ManPageSection(const std::string& name) {
  std::string source = ManPageSource();
  // The line feeds on both sides make the name match a whole heading line, not the beginning of a
  // longer one.
  std::size_t start = source.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return {};
  // Searching from start itself would find this section's own heading again. For the last section
  // there is no next heading, and the rest of the source is returned.
  std::size_t end = source.find("\n.SH ", start + 1);
  return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The part of the manual from one numbered heading to the next.
std::string ManualSection(const std::string& heading, const std::string& nextHeading) {
  std::string manual = ManualText();
  std::size_t start = manual.find("\n" + heading + "\n");
  std::size_t end = manual.find("\n" + nextHeading + "\n");
  // Both headings must stand as whole lines exactly as given. A reworded heading gives an empty
  // section, and the checks of the caller then fail for each option.
  if (start == std::string::npos || end == std::string::npos) return {};
  return manual.substr(start, end - start);
}

TEST(Docs, ManualIsPlainAsciiOfAtMost79Columns) {
  std::string manual = ManualText();
  ASSERT_FALSE(manual.empty());
  int number = 0;
  for (const std::string& line : SplitLines(manual)) {
    ++number;
    EXPECT_LE(line.size(), 79u) << "line " << number << ": " << line;
    for (unsigned char byte : line) {
      // Tabs and carriage returns fail here as well, so the manual's lines must end in a bare line
      // feed. With ASCII alone, the byte count above is also the column count.
      EXPECT_TRUE(byte >= 32 && byte <= 126) << "line " << number << ": " << Escaped(line);
    }
  }
}

TEST(Docs, EveryOptionOfTheUsageScreenIsDocumentedInBothFiles) {
  std::vector<std::string> options = UsageOptions();
  ASSERT_EQ(options.size(), 13u);

  // Each option heads a part of its own: in the manual a heading such as "/P<path>  -- where
  // the messages are", in the man page the tag of a .TP paragraph.
  std::string manualHeadings;
  for (const std::string& line : SplitLines(
           ManualSection("3. THE OPTIONS", "4. DRIVES, PATHS AND LETTER CASE ON THIS MACHINE"))) {
    std::size_t dashes = line.find("  -- ");
    if (dashes != std::string::npos) manualHeadings += line.substr(0, dashes) + "\n";
  }
  std::string manTags;
  std::vector<std::string> manOptions = SplitLines(ManPageSection("OPTIONS"));
  for (std::size_t index = 0; index + 1 < manOptions.size(); ++index) {
    if (manOptions[index] == ".TP") manTags += ManPageText(manOptions[index + 1]);
  }
  std::string manSynopsis = ManPageText(ManPageSection("SYNOPSIS"));
  // The synopsis of the usage screen lists every option, and the manual's section 2 shows it.
  std::vector<std::string> usage = UsageScreen();
  ASSERT_GE(usage.size(), 2u);
  std::vector<std::string> synopsis = SplitWords(usage[0] + " " + usage[1]);
  std::string manualSynopsis = ManualSection("2. RUNNING ZANTU", "3. THE OPTIONS");
  ASSERT_FALSE(synopsis.empty());
  for (std::size_t index = 1; index < synopsis.size(); ++index) {
    EXPECT_NE(manualSynopsis.find(" " + synopsis[index]), std::string::npos)
        << synopsis[index] << " in section 2 of ZANTU.DOC";
  }
  for (const std::string& option : options) {
    std::string bracketed = option.substr(0, 2);
    EXPECT_TRUE(
        std::any_of(synopsis.begin(), synopsis.end(),
                    [&](const std::string& word) { return word.starts_with("[" + bracketed); }))
        << option << " in the usage screen's synopsis";
    // "/L#" is written /L<#> in the manual, /L# in the man page.
    std::string name = option.ends_with("#") ? option.substr(0, option.size() - 1) : option;
    EXPECT_TRUE(NamesOption(manualHeadings, name)) << option << " in ZANTU.DOC\n" << manualHeadings;
    EXPECT_TRUE(NamesOption(manTags, option)) << option << " in zantu.1\n" << manTags;
    EXPECT_NE(manSynopsis.find(name), std::string::npos) << option << " in the synopsis";
  }
}

TEST(Docs, ManualQuotesTheUsageScreenAsTheProgramShowsIt) {
  std::vector<std::string> usage = UsageScreen();
  ASSERT_EQ(usage.size(), 16u);
  std::vector<std::string> manual = SplitLines(ManualText());
  for (std::string line : usage) {
    // The manual shows the path of the manual for the default prefix.
    line = ReplaceAll(line, InstalledManualPath, "/usr/local/share/doc/zantu/ZANTU.DOC");
    EXPECT_NE(std::find(manual.begin(), manual.end(), line), manual.end()) << line;
  }
  // Its count of option lines.
  EXPECT_NE(ManualText().find("[the thirteen option lines of section 3]"), std::string::npos);
  EXPECT_EQ(UsageOptions().size(), 13u);
}

// A message, how to make the program show it, and whether the man page lists it too (the
// progress lines are in the manual only).
struct MessageCase {
  // The part of the message that doesn't vary. It is searched for in the output and in the
  // documents, so it must stand unbroken on one line there.
  std::string Text;
  std::vector<std::string> Arguments;
  int ExitCode;
  bool InManPage;
};

TEST(Docs, EveryMessageDocumentedIsTheProgramsOwn) {
  TempDir directory;
  std::string fido = "/P" + ExamplesDirectory() + "/fido";
  std::string squish = "/P" + ExamplesDirectory() + "/squish/echo";
  WriteFileBytes(directory.Path("EMPTY.SQD"), "");
  JamMessage damaged;
  damaged.Text = JamEchomailText({"Hi"}, "* Origin: Here (1:2/3)");
  damaged.Signed = false;
  JamMessage whole = damaged;
  whole.Signed = true;
  WriteJamBase(directory.Path("damaged"), JamBaseBytes({whole, damaged}));
  for (const char* extension : {".jhr", ".jdx", ".jdt"}) {
    WriteFileBytes(directory.Path(std::string("notjam") + extension), "SQD");
  }
  WriteFileBytes(directory.Path("OLD.TXT"), "old\r\n");
  std::string longTitle = "/T" + std::string(73, 'x');
  std::string nodeTitle = "/T" + std::string(35, 'x');

  const std::vector<MessageCase> cases = {
      {"ERROR: ", {}, 2, true},
      {"Nothing to do!", {}, 2, true},
      {"Invalid Parameter: ", {"/x"}, 2, true},
      {"Can't make sense of ", {"/L5x"}, 2, true},
      {"Too many blank lines with /L switch", {"/L11"}, 2, true},
      {"Invalid sort option ", {"/SX-"}, 2, true},
      {"Unknown character set ", {"/CKOI8-U"}, 2, true},
      {"Can't create ", {"/F-"}, 2, true},
      {" is part of the message base!", {"/Pempty", "/$", "/F+empty.sqd"}, 2, true},
      {"Custom header too long: 72 characters maximum", {longTitle}, 2, true},
      {"Custom header too long: 34 characters maximum", {nodeTitle, "/N"}, 2, true},
      {"/*.msg does not exist!", {"/Pmissing"}, 2, true},
      {".sqd does not exist!", {"/Pmissing", "/$"}, 2, true},
      {".jhr does not exist!", {"/Pmissing", "/J"}, 2, true},
      {".jhr is not a JAM message base", {"/Pnotjam", "/J"}, 2, true},
      {"Skipped 1 damaged message", {"/Pdamaged", "/J", "/F-new.txt"}, 2, false},
      {"No Origin lines found!", {"/Pempty", "/$"}, 1, true},
      {"Can't write ", {fido, "/F-/dev/full"}, 2, true},
      {"Lines single spaced for screen output.  Ignoring /L parameter.", {fido, "/L1"}, 0, true},
      {"Processing message ", {fido, "/F-new.txt"}, 0, false},
      {"Processing origin ", {squish, "/$", "/F-new.txt"}, 0, false},
      {"Sorting, please wait", {fido, "/F-new.txt"}, 0, false},
      {"Writing /", {fido, "/F-new.txt"}, 0, false},
      {"Appending to /", {fido, "/F+old.txt"}, 0, false},
      {"Finished!", {fido, "/F-new.txt"}, 0, false},
      {"[ ZANTU ] v2.2 (01/06/94) ", {"/x"}, 2, false},
  };
  std::string manual = ManualText();
  std::string manPage = ManPageText(ManPageSource());
  RunOptions options;
  options.WorkingDirectory = directory.Root;
  for (const MessageCase& message : cases) {
    SCOPED_TRACE(message.Text);
    RunResult result = RunZantu(message.Arguments, options);
    EXPECT_EQ(result.ExitCode, message.ExitCode) << Escaped(result.Output);
    EXPECT_NE(result.Output.find(message.Text), std::string::npos) << Escaped(result.Output);
    EXPECT_NE(manual.find(message.Text), std::string::npos) << "in ZANTU.DOC";
    if (message.InManPage) {
      EXPECT_NE(manPage.find(message.Text), std::string::npos) << "in zantu.1";
    }
  }

  // The pause's prompt: only a terminal gets pauses.
  const std::string prompt = "Press ENTER to Continue";
  TmuxSession terminal(ShellQuoted(ZantuBinary()) + " " + ShellQuoted(squish) + " /$", 80, 25);
  EXPECT_TRUE(terminal.WaitForText(prompt)) << terminal.CaptureText();
  terminal.Kill();
  EXPECT_NE(manual.find(prompt), std::string::npos) << "in ZANTU.DOC";
  EXPECT_NE(manPage.find(prompt), std::string::npos) << "in zantu.1";

  // The one message that goes to standard error.
  options.StandardOutputPath = "/dev/full";
  RunResult result = RunZantu({"/x"}, options);
  EXPECT_EQ(result.ExitCode, 2);
  std::string errorText = "zantu: can't write to standard output: ";
  EXPECT_TRUE(result.Errors.starts_with(errorText)) << result.Errors;
  EXPECT_NE(manual.find(errorText), std::string::npos);
  EXPECT_NE(manPage.find(errorText), std::string::npos);
}

TEST(Docs, HelpAndVersionAreDocumentedInBothFiles) {
  std::string manual = ManualText();
  std::string manPage = ManPageText(ManPageSource());
  for (const char* word : {"--help", "-h", "-?", "/?", "/H", "--version"}) {
    EXPECT_TRUE(NamesOption(manual, word)) << word << " in ZANTU.DOC";
    EXPECT_TRUE(NamesOption(manPage, word)) << word << " in zantu.1";
    // Asking for help is a success, unlike a run without arguments, which shows the usage and
    // exits with 2.
    EXPECT_EQ(RunZantu({word}).ExitCode, 0) << word;
  }
}

TEST(Docs, ExampleReportsAreWhatTheProgramWritesForTheSampleBases) {
  std::vector<ManualBlock> blocks = ManualBlocks("report");
  ASSERT_GE(blocks.size(), 2u);
  bool originLayout = false, nodeLayout = false;
  for (const ManualBlock& block : blocks) {
    SCOPED_TRACE(block.Command);
    TempDir directory;
    // The report goes to the temporary directory, under the name the manual gives it.
    std::vector<std::string> arguments = CommandArguments(block.Command);
    std::string reportName;
    // The loop takes references because it rewrites the argument in place: "/F-a.txt" sets
    // reportName to "a.txt" and becomes "/F-" plus that name's path in the temporary directory.
    for (std::string& argument : arguments) {
      if (argument.starts_with("/F-")) {
        reportName = argument.substr(3);
        argument = "/F-" + directory.Path(reportName);
      }
    }
    ASSERT_FALSE(reportName.empty()) << "the example names no /F- file";
    bool isNodeReport = std::find(arguments.begin(), arguments.end(), "/N") != arguments.end();
    (isNodeReport ? nodeLayout : originLayout) = true;

    RunOptions options;
    // The sample bases are named relative to this directory in the manual's commands.
    options.WorkingDirectory = ExamplesDirectory();
    // Without a fixed clock, a report that shows the time would differ from the manual at every
    // run.
    options.Environment = FixedClock(ExampleClock);
    RunResult result = RunZantu(arguments, options);
    ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
    std::string report = ReadFileBytes(directory.Path(reportName));
    // The manual has bare line feeds and the report CR LF, so the line ends are made equal before
    // comparing.
    EXPECT_EQ(ReplaceAll(report, "\r\n", "\n"), JoinedLines(block.Lines));
    // The first line feed must come right after the first carriage return of a CR LF pair. In a
    // report without any line feed the left side is npos and the right side wraps to 0, so that
    // fails too.
    EXPECT_EQ(report.find('\n'), report.find("\r\n") + 1) << "lines end with CR LF";
  }
  EXPECT_TRUE(originLayout) << "no example of the origin layout";
  EXPECT_TRUE(nodeLayout) << "no example of the node layout";
}

// The terminal has 25 rows, and those below the output are blank, while the manual's block ends
// with its last line of text. Blank lines further up are kept.
std::vector<std::string> WithoutTrailingEmptyLines(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(Docs, ExampleScreensAreWhatTheTerminalShows) {
  // The first screen is shown at the pause, the second one when the run has ended.
  std::vector<ManualBlock> screens = ManualBlocks("screen");
  ASSERT_EQ(screens.size(), 2u);
  ASSERT_FALSE(CommandArguments(screens[0].Command).empty());
  ASSERT_TRUE(screens[1].Command.empty());

  std::vector<std::string> words = {"env"};
  for (const std::string& entry : FixedClock(ExampleClock)) words.push_back(entry);
  words.push_back(ZantuBinary());
  for (const std::string& argument : CommandArguments(screens[0].Command)) {
    words.push_back(argument);
  }
  TmuxSession terminal(ProgramLine(words), 80, 25, ExamplesDirectory());
  ASSERT_TRUE(terminal.WaitForTerminalRead()) << terminal.CaptureText();
  EXPECT_EQ(WithoutTrailingEmptyLines(terminal.CaptureLines()), screens[0].Lines);
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  EXPECT_EQ(WithoutTrailingEmptyLines(terminal.CaptureLines()), screens[1].Lines);
}

TEST(Docs, ManPageRendersWithoutWarnings) {
  // command is built into the shell, so it needs sh to run it.
  if (RunCommand({"sh", "-c", "command -v groff"}).ExitCode != 0) {
    GTEST_SKIP() << "groff is not installed";
  }
  RunResult check =
      RunCommand({"groff", "-man", "-Tutf8", "-ww", "-z", SourceDirectory() + "/docs/zantu.1"});
  EXPECT_EQ(check.ExitCode, 0);
  // A warning need not change groff's exit code, so its standard error must be empty as well. With
  // -z there is no formatted output, only diagnostics.
  EXPECT_EQ(check.Errors, "");

  // The -P options make the output driver leave out escape sequences and overstriking, so a line's
  // bytes equal its columns. LL sets the line length to the 80 that is checked below.
  RunResult page = RunCommand(
      {"groff", "-man", "-Tascii", "-P-cbou", "-rLL=80n", SourceDirectory() + "/docs/zantu.1"});
  ASSERT_EQ(page.ExitCode, 0) << page.Errors;
  for (const std::string& line : SplitLines(page.Output)) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_NE(page.Output.find("ZANTU(1)"), std::string::npos);
}

bool IsExecutableFile(const std::string& path) {
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat status {};
  // stat follows symbolic links, so the target is what must be a regular file that its owner may
  // execute.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IXUSR) != 0;
}

// A copy of the source tree as a clone of it holds it (the files git tracks, and new ones it
// does not ignore, as they stand now): no build trees, nothing else. Empty when it is made,
// else why it could not be.
std::string CopySourceTree(const std::string& destination) {
  // The tree may belong to another user than the one running the tests.
  RunResult listed = RunCommand({"git", "-c", "safe.directory=*", "-C", SourceDirectory(),
                                 "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
  if (listed.ExitCode != 0 || listed.Output.empty()) {
    return "git lists no files of the source tree: " + listed.Errors;
  }
  std::istringstream names(listed.Output);
  for (std::string name; std::getline(names, name, '\0');) {
    std::filesystem::path from = std::filesystem::path(SourceDirectory()) / name;
    if (!std::filesystem::is_regular_file(from)) continue;  // deleted in the work tree
    std::filesystem::path to = std::filesystem::path(destination) / name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to);
  }
  return "";
}

// make in the copied tree, on its own: no jobserver of a make that runs the tests.
RunResult RunMake(const std::string& tree, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"env",       "-u",   "MAKEFLAGS", "-u", "MFLAGS", "-u",
                                   "MAKELEVEL", "make", "-C",        tree, "JOBS=4"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.TimeoutSeconds = 600;
  return RunCommand(argv, options);
}

// GoogleTest out of CMake's sight, as on a machine without it; a tree that asks for it fails.
const std::string WithoutGoogleTest = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";

TEST(Docs, InstallOnACleanTreeBuildsTheProgramAloneAndUninstallLeavesNothing) {
  TempDir directory;
  std::string tree = directory.Path("source");
  std::string failure = CopySourceTree(tree);
  if (!failure.empty()) GTEST_SKIP() << failure;
  // A blank in the prefix catches an uninstall that splits the manifest at blanks; the prefix
  // does not exist yet, so everything below it is the install's own.
  std::string prefix = directory.Path("local prefix");

  // A configure that fails leaves nothing the next one trips over, in each tree make
  // configures: the tests' tree (asking for the hidden GoogleTest) and the program's.
  const struct {
    std::vector<std::string> Failing, Working;
  } tries[] = {
      {{"build", "CMAKE_FLAGS=" + WithoutGoogleTest},
       {"build", "CMAKE_FLAGS=" + WithoutGoogleTest + " -DZANTU_TESTS=OFF"}},
      {{"install", "PREFIX=" + prefix, "CMAKE_FLAGS=-DCMAKE_CXX_COMPILER=/nonexistent/c++"},
       {"install", "PREFIX=" + prefix, "CMAKE_FLAGS=" + WithoutGoogleTest}},
  };
  RunResult installed;
  for (const auto& attempt : tries) {
    SCOPED_TRACE(attempt.Working.front());
    RunResult failed = RunMake(tree, attempt.Failing);
    EXPECT_NE(failed.ExitCode, 0) << failed.Output << failed.Errors;
    installed = RunMake(tree, attempt.Working);
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output << installed.Errors;
    EXPECT_EQ(installed.Output.find("No rule to make target"), std::string::npos);
  }
  // The install built the program alone and never looked for GoogleTest.
  EXPECT_EQ(installed.Output.find("GTest"), std::string::npos) << installed.Output;
  EXPECT_EQ(installed.Output.find("_tests"), std::string::npos) << installed.Output;

  std::string program = prefix + "/bin/zantu";
  std::string manPage = prefix + "/share/man/man1/zantu.1";
  std::string manual = prefix + "/share/doc/zantu/ZANTU.DOC";
  EXPECT_TRUE(IsExecutableFile(program));
  EXPECT_EQ(ReadFileBytes(manPage), ManPageSource());
  EXPECT_EQ(ReadFileBytes(manual), ManualText());
  // The installed program's usage screen sends the reader to the installed manual, on as
  // many rows as the path needs.
  RunResult help = RunCommand({program, "--help"});
  EXPECT_EQ(help.ExitCode, 0);
  std::string usage = WithoutCarriageReturns(help.Output);
  std::size_t notice = usage.find("  Please read");
  ASSERT_NE(notice, std::string::npos) << usage;
  EXPECT_EQ(ReplaceAll(usage.substr(notice), "\n  ", " "),
            "  Please read " + manual + " for greater detail.\n");
  for (const std::string& line : SplitLines(usage)) EXPECT_LE(line.size(), 79u) << line;

  RunResult uninstall = RunMake(tree, {"uninstall"});
  EXPECT_EQ(uninstall.ExitCode, 0) << uninstall.Output << uninstall.Errors;
  EXPECT_FALSE(FileExists(prefix)) << "left behind under the prefix";
}

}  // namespace
}  // namespace zantu::testing
