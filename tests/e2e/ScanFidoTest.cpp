// The message file list and the Fido message scan through the built binary: progress line
// bytes, stops, a large area, relative paths, unreadable files and the real and sample bases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Names run from 1.MSG to count.MSG and the node is k % 3, so three or more files give exactly
// three distinct origins. Tests below count on that spread: among four files only 3.MSG carries
// node 0.
void WriteMessages(const std::string& directory, int count) {
  MakeDirectory(directory);
  for (int k = 1; k <= count; ++k) {
    WriteFileBytes(directory + "/" + std::to_string(k) + ".MSG",
                   MessageWithOrigin("Node " + std::to_string(k % 3) + " (2:5020/" +
                                     std::to_string(k % 3) + ")"));
  }
}

TEST(ScanFido, ProgressLineBytesWithStandardOutputRedirected) {
  // The counts take in one, two and three digits, with both sides of the step from 9 to 10, as the
  // number's width is part of the bytes compared.
  for (int count : {1, 9, 10, 12, 101}) {
    TempDir base;
    WriteMessages(base.Path("area"), count);
    const std::string messagePath = base.Path("area");
    RunOptions options;
    options.StandardOutputPath = base.Path("out.txt");
    RunResult result = RunZantu({"/P" + base.Path("area"), "/F-" + base.Path("r.txt")}, options);
    std::string output = ReadFileBytes(base.Path("out.txt"));
    EXPECT_EQ(result.ExitCode, 0) << count << "\n" << Escaped(output);
    // Written once: no intermediate count reaches the file.
    std::size_t at = output.find("Processing");
    // Must stop the test here: substr with npos as its start would throw instead of reporting the
    // output.
    ASSERT_NE(at, std::string::npos) << Escaped(output);
    // Cuts from "Processing" through the line feed, so the end of the line is compared too.
    // Without a line feed npos + 1 wraps to 0, the length becomes huge and the rest of the output
    // is compared.
    EXPECT_EQ(output.substr(at, output.find('\n', at) + 1 - at),
              MessageProgressLine(count, messagePath))
        << count << "\n"
        << Escaped(output);
    EXPECT_EQ(output.find("Processing", at + 1), std::string::npos) << Escaped(output);
  }
}

// Three ways to have no message file: an empty directory, one whose entries all fail to match, and
// one that is not there. All three give the same error and exit code.
TEST(ScanFido, NothingToListStopsWithTheAreasPattern) {
  TempDir base;
  MakeDirectory(base.Path("empty"));
  // This also creates "others" itself, which the files written next need.
  MakeDirectory(base.Path("others/5.MSG"));  // a directory named like a message
  WriteFileBytes(base.Path("others/.6.MSG"), MessageWithOrigin("Hidden (1:2/3)"));
  WriteFileBytes(base.Path("others/7.TXT"), MessageWithOrigin("Text (1:2/3)"));
  WriteFileBytes(base.Path("others/8.MSG.BAK"), MessageWithOrigin("Backup (1:2/3)"));
  for (const char* directory : {"empty", "others", "missing"}) {
    RunResult result = RunZantu({"/P" + base.Path(directory)});
    std::string pattern = base.Path(directory) + "/*.msg";
    EXPECT_EQ(result.ExitCode, 2) << directory;
    // The pattern is shown with a lower-case extension, and the usage text follows the error
    // directly.
    EXPECT_NE(result.Output.find("\n\nERROR: " + pattern + " does not exist!\n\nZantu [/P"),
              std::string::npos)
        << directory << "\n"
        << Escaped(result.Output);
    // The stop comes before the scan, so not even a progress line is started.
    EXPECT_EQ(result.Output.find("Processing"), std::string::npos) << directory;
  }
}

TEST(ScanFido, RelativePathsAreListedUnderTheirFullPath) {
  TempDir base;
  WriteMessages(base.Path("echo/area"), 3);
  MakeDirectory(base.Path("work"));
  const std::string messagePath = base.Path("echo/area");
  struct Case {
    std::string WorkingDirectory;
    std::vector<std::string> Arguments;
  };
  // Every case leads to base/echo/area. The second, for example, goes from work up to base, into
  // work, up again and then down to echo/area. Separators, letter case and a drive letter vary,
  // yet the progress line must show the one path as it is spelled on disk.
  const Case cases[] = {
      {base.Path("work"), {"/P../echo/./area"}},
      {base.Path("work"), {"/P..\\work\\..\\echo\\area\\"}},
      {base.Path("echo"), {"/Parea/."}},
      {base.Path("work"), {"/P" + DosPathOf(base.Path("echo")) + "\\AREA"}},
      {base.Path("work"), {"/PC:..\\ECHO\\Area"}},
      {base.Path("echo/area"), {"/F-" + base.Path("work/r.txt")}},  // no /P: the current one
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.WorkingDirectory = c.WorkingDirectory;
    std::vector<std::string> arguments = c.Arguments;
    // The last case has its /F- already and must stay without a /P; the others get the same report
    // path here.
    if (arguments[0].starts_with("/P")) arguments.push_back("/F-" + base.Path("work/r.txt"));
    RunResult result = RunZantu(arguments, options);
    EXPECT_EQ(result.ExitCode, 0) << c.Arguments[0] << "\n" << Escaped(result.Output);
    EXPECT_NE(result.Output.find(MessageProgressLine(3, messagePath)), std::string::npos)
        << c.Arguments[0] << "\n"
        << Escaped(result.Output);
  }
}

TEST(ScanFido, AnAreaOfAThousandMessageFiles) {
  TempDir base;
  WriteMessages(base.Path("area"), 1000);
  const std::string messagePath = base.Path("area");
  RunResult result = RunZantu({"/P" + base.Path("area"), "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output.substr(0, 500));
  EXPECT_NE(result.Output.find(MessageProgressLine(1000, messagePath)), std::string::npos);
  EXPECT_EQ(result.Output.find("Too many"), std::string::npos);
  // Every file counted, the last one too: 1000 % 3 gives node 1 one origin more.
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find("Found 3 unique origin lines in 1000 msgs "), std::string::npos)
      << Escaped(report);
  // Node 1 has k = 1, 4, ... 1000, which is 334 files of 1000 or 33.40%; the other two have 333
  // each. The 18 characters of the entry and 53 spaces put the percentage at columns 72 to 77.
  EXPECT_NE(report.find(" Node 1 (2:5020/1)" + std::string(53, ' ') + "33.40%"), std::string::npos)
      << Escaped(report);
}

TEST(ScanFido, UnreadableMessageFileIsNamedAndTheOthersReported) {
  TempDir base;
  ::chmod(base.Root.c_str(), 0755);
  WriteMessages(base.Path("area"), 4);
  ::chmod(base.Path("area/3.MSG").c_str(), 0600);  // root's own: nobody may not read it
  // The file probed is one that nobody should be able to read. If even that fails, the run below
  // would prove nothing about 3.MSG, so the test is skipped with the reason.
  if (std::string why = WhyNobodyCannotRead(base.Path("area/1.MSG")); !why.empty())
    GTEST_SKIP() << why;
  const std::string messagePath = base.Path("area");

  RunOptions options;
  // Root reads files whatever their mode, so the 0600 above only takes effect when the binary runs
  // as another user.
  options.RunAsUser = NobodyUser;
  RunResult result = RunZantu({"/P" + base.Path("area"), "/So+"}, options);
  EXPECT_EQ(result.ExitCode, 2) << Escaped(result.Output);
  // The progress line still counts all four files, the unreadable one included, and the error
  // follows it at once.
  std::string expected =
      MessageProgressLine(4, messagePath) + "Can't read " + messagePath + "/3.MSG\n";
  EXPECT_NE(result.Output.find(expected), std::string::npos) << Escaped(result.Output);
  // The report still comes, from the three files that could be read.
  EXPECT_NE(result.Output.find(" Node 1 (2:5020/1)"), std::string::npos);
  EXPECT_NE(result.Output.find(" Node 2 (2:5020/2)"), std::string::npos);
  // 3.MSG was the only file with node 0 (3 % 3 = 0), so its origin must be gone, while node 1
  // keeps files 1 and 4 and node 2 keeps file 2.
  EXPECT_EQ(result.Output.find(" Node 0 (2:5020/0)"), std::string::npos);
  EXPECT_NE(result.Output.find("Finished!"), std::string::npos);

  // Nothing readable at all: no origins, and the exit code still tells of the failure.
  for (int k : {1, 2, 4}) ::chmod(base.Path("area/" + std::to_string(k) + ".MSG").c_str(), 0600);
  // 3.MSG still has mode 0600 from above, so now all four are closed to this user.
  RunResult none = RunZantu({"/P" + base.Path("area")}, options);
  // Without the read errors a run that finds no origins would end with 1, as in
  // NoOriginLineInAnyMessage; the failure takes precedence.
  EXPECT_EQ(none.ExitCode, 2);
  EXPECT_NE(none.Output.find("Can't read " + messagePath + "/4.MSG\n\nNo Origin lines found!\n"),
            std::string::npos)
      << Escaped(none.Output);
}

TEST(ScanFido, NoOriginLineInAnyMessage) {
  TempDir base;
  FidoMessage netmail;
  // A control line, a text line and a tear line, but nothing that counts as an origin.
  netmail.Body = "\x01MSGID: 2:5020/1 1\rHi there.\r\r--- \r";
  WriteFidoArea(base.Path("area"), {netmail, netmail});
  RunResult result = RunZantu({"/P" + base.Path("area")});
  EXPECT_EQ(result.ExitCode, 1);
  std::string expected = MessageProgressLine(2, base.Path("area")) + "\nNo Origin lines found!\n";
  // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap to a huge
  // start position and make substr throw.
  ASSERT_GE(result.Output.size(), expected.size());
  EXPECT_EQ(result.Output.substr(result.Output.size() - expected.size()), expected)
      << Escaped(result.Output);
}

TEST(ScanFido, RealTossedArea) {
  const std::string area = CorpusPath("msg-crashmail-mystic");
  // One file of the area stands for the whole corpus: when it is missing the test is skipped, not
  // failed.
  ZANTU_SKIP_WITHOUT_CORPUS(area + "/2.msg");
  TempDir base;
  RunResult result = RunZantu({"/P" + area, "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  EXPECT_NE(result.Output.find(MessageProgressLine(5, area)), std::string::npos);
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" My Origin (21:1/2)"), std::string::npos) << Escaped(report);
  EXPECT_NE(report.find("100.00%"), std::string::npos);
  // All five messages count, but they share one origin line, which therefore holds the full 100%.
  EXPECT_NE(report.find("Found 1 unique origin lines in 5 msgs"), std::string::npos);
}

}  // namespace
}  // namespace zantu::testing
