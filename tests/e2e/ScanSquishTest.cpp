// The Squish data scan through the built binary: data files built frame by frame, access
// rights, stops, a file past 4 GiB, the real public base and the sample base.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"
#include "text/Text.h"

namespace zantu::testing {
namespace {

// Builds a message whose header, control data and text all use the same address. An empty
// originLine gives the messages that the cases use as having no origin.
SquishMessage Tossed(const std::string& originLine, const FtnAddress& address = {}) {
  SquishMessage message;
  message.Origin = address;
  message.Control = SquishControl(address);
  message.Body = SquishEchomailText({"Hello All!", "", "Some text."}, originLine, address);
  return message;
}

// Runs zantu on directory/ECHO.SQD (any case) with /$ and the given extra arguments.
RunResult RunSquish(const std::string& directory, std::vector<std::string> extra = {},
                    RunOptions options = {}) {
  std::vector<std::string> arguments = {"/P" + directory + "/echo", "/$"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunZantu(arguments, options);
}

// The base as the progress line names it: its data file's name on disk (echo.sqd in any case)
// without the extension, or as /P names it when there is none.
std::string ShownBase(const std::string& directory) {
  for (const std::string& name : FilesIn(directory)) {
    if (name.size() == 8 && UpperCased(name) == "ECHO.SQD")
      return directory + "/" + name.substr(0, 4);
  }
  return directory + "/echo";
}

std::string ProgressLine(int count, const std::string& directory) {
  return SquishProgressLine(ShownBase(directory), count);
}

// The number of origins the scan counted, read from its progress line. -1 when the line is
// not there, is not whole or comes more than once.
int CountedOrigins(const std::string& output, const std::string& directory) {
  std::size_t at = output.find("Processing origin ");
  // The second search starts one character on, so any further "Processing" in the output makes the
  // result -1.
  if (at == std::string::npos || output.find("Processing", at + 1) != std::string::npos) return -1;
  // 18 is the length of "Processing origin ", so atoi starts at the count and stops at the padding
  // or at "in".
  int count = std::atoi(output.c_str() + at + 18);
  // Rebuilding the whole line from the parsed number also checks the padding and the path, which
  // atoi alone would let pass.
  return output.substr(at).starts_with(ProgressLine(count, directory)) ? count : -1;
}

struct DataFileCase {
  const char* Name;
  std::string Bytes;
  int Expected;  // origins counted; 0 means "No Origin lines found!"
};

// Pads the first message's text so that the origin line of the second begins `before` bytes
// ahead of the first 4096-byte block boundary.
std::string OriginAcrossBlocks(std::size_t before) {
  std::vector<SquishMessage> messages = {Tossed("* Origin: First (1:2/3)"),
                                         Tossed("* Origin: Across (1:2/4)")};
  // Measures where the line falls without padding. The padding then moves it by exactly the
  // missing distance, which works only while at + before is no more than 4096.
  std::size_t at = SquishDataBytes(messages).find("* Origin: Across");
  messages[0].Body.insert(0, std::string(4096 - before - at, 'p'));
  std::string bytes = SquishDataBytes(messages);
  // Confirms the position in the rebuilt file. With before = 5 the first block ends in "* Ori" and
  // the next begins with "gin:"; with 9 only the blank after the colon and the origin text cross
  // over.
  EXPECT_EQ(bytes.find("* Origin: Across"), 4096 - before);
  return bytes;
}

TEST(ScanSquish, DataFilesFrameByFrame) {
  std::vector<SquishMessage> everyKind = {
      Tossed("* Origin: Plain (2:5020/1)"),
      Tossed(" * Origin: One leading blank (2:5020/2)"),
      Tossed("  * Origin: Two leading blanks (2:5020/3)"),
      Tossed("# Origin: Hash (2:5020/4)"),
      Tossed("# Origin: * Origin: Both markers (2:5020/5)"),
      Tossed(""),
  };
  everyKind[1].ControlNul = false;
  everyKind[2].Slack = 300;
  everyKind[3].Deleted = true;  // a free frame still holds its bytes

  std::vector<SquishMessage> withoutLineEnd = {Tossed("* Origin: Counted (1:2/3)")};
  SquishMessage last;
  last.Body = "Last words\r* Origin: Never ended (1:2/4)";
  withoutLineEnd.push_back(last);

  // A file of exactly two blocks whose last byte ends an origin line.
  std::vector<SquishMessage> twoBlocks = {Tossed("* Origin: A (1:2/3)"), Tossed("")};
  std::string exact = SquishDataBytes(twoBlocks);
  twoBlocks[1].Body += std::string(8192 - exact.size() - 16, 'q') + "\r* Origin: Edge\r";
  exact = SquishDataBytes(twoBlocks);
  ASSERT_EQ(exact.size(), 8192u);

  std::vector<SquishMessage> quoted = {Tossed("")};
  quoted[0].Body = "QP> * Origin: Quoted (1:2/3)\r * Origin: Forwarded (1:2/4)\r" + quoted[0].Body +
                   "* Origin: \x92\xa8\xe5\xa0\xef (1:2/5)\r";
  quoted[0].Body.insert(0, std::string(1, '\x8D'));

  const DataFileCase cases[] = {
      {"every kind of origin line", SquishDataBytes(everyKind), 5},
      {"final line without line end", SquishDataBytes(withoutLineEnd), 1},
      {"exactly two blocks", exact, 2},
      {"origin line across blocks", OriginAcrossBlocks(5), 2},
      {"marker across blocks", OriginAcrossBlocks(9), 2},
      {"quoted, forwarded and 8-bit", SquishDataBytes(quoted), 2},
      {"empty data file", "", 0},
      {"no origin line", SquishDataBytes({Tossed(""), Tossed("")}), 0},
      {"header only", SquishDataBytes({}), 0},
  };
  for (const DataFileCase& c : cases) {
    TempDir base;
    WriteFileBytes(base.Path("echo.sqd"), c.Bytes);
    RunResult result = RunSquish(base.Root, {"/F-" + base.Path("r.txt")});
    if (c.Expected == 0) {
      EXPECT_EQ(result.ExitCode, 1) << c.Name;
      EXPECT_NE(result.Output.find(ProgressLine(0, base.Root) + "\nNo Origin lines found!\n"),
                std::string::npos)
          << c.Name << "\n"
          << Escaped(result.Output);
    } else {
      EXPECT_EQ(result.ExitCode, 0) << c.Name << "\n" << Escaped(result.Output);
      EXPECT_EQ(CountedOrigins(result.Output, base.Root), c.Expected) << c.Name << "\n"
                                                                      << Escaped(result.Output);
      std::string report = ReadFileBytes(base.Path("r.txt"));
      EXPECT_NE(report.find(" msgs on "), std::string::npos);
      EXPECT_NE(report.find(" in " + std::to_string(c.Expected) + " msgs"), std::string::npos)
          << c.Name << ": the message count is the origin count\n"
          << Escaped(report);
    }
  }
}

TEST(ScanSquish, ProgressLineBytesWithStandardOutputRedirected) {
  TempDir base;
  std::vector<SquishMessage> messages;
  for (int k = 0; k < 12; ++k) messages.push_back(Tossed("* Origin: Node (1:2/3)"));
  WriteFileBytes(base.Path("ECHO.SQD"), SquishDataBytes(messages));
  RunOptions options;
  // Standard output goes to a file here, so the text is read from that file and not from
  // result.Output.
  options.StandardOutputPath = base.Path("out.txt");
  RunResult result = RunSquish(base.Root, {"/F-" + base.Path("r.txt")}, options);
  EXPECT_EQ(result.ExitCode, 0);
  std::string output = ReadFileBytes(base.Path("out.txt"));
  EXPECT_EQ(CountedOrigins(output, base.Root), 12) << Escaped(output);
}

TEST(ScanSquish, MissingDataFileStops) {
  TempDir base;
  RunResult result = RunSquish(base.Root);
  EXPECT_EQ(result.ExitCode, 2);
  std::string expected = ProgressLine(0, base.Root) + "\nERROR: " + base.Path("echo.sqd") +
                         " does not exist!\n\nZantu [/P";
  EXPECT_NE(result.Output.find(expected), std::string::npos) << Escaped(result.Output);

  // Named like the data file but not a file: refused the same way, and nothing hangs.
  MakeDirectory(base.Path("dir/echo.sqd"));
  MakeDirectory(base.Path("fifo"));
  ASSERT_EQ(::mkfifo(base.Path("fifo/echo.sqd").c_str(), 0644), 0);
  for (const char* directory : {"dir", "fifo"}) {
    RunResult refused = RunSquish(base.Path(directory));
    EXPECT_EQ(refused.ExitCode, 2) << directory;
    EXPECT_NE(
        refused.Output.find("ERROR: " + base.Path(directory) + "/echo.sqd" + " does not exist!\n"),
        std::string::npos)
        << directory << "\n"
        << Escaped(refused.Output);
  }
}

TEST(ScanSquish, AccessRights) {
  TempDir base;
  ::chmod(base.Root.c_str(), 0755);
  MakeDirectory(base.Path("open"));
  MakeDirectory(base.Path("closed"));
  std::string bytes = SquishDataBytes({Tossed("* Origin: Read only (1:2/3)")});
  WriteFileBytes(base.Path("open/echo.sqd"), bytes);
  WriteFileBytes(base.Path("closed/echo.sqd"), bytes);
  ::chmod(base.Path("open/echo.sqd").c_str(), 0444);  // read-only, and root's
  ::chmod(base.Path("closed/echo.sqd").c_str(), 0600);
  if (std::string why = WhyNobodyCannotRead(base.Path("open/echo.sqd")); !why.empty())
    GTEST_SKIP() << why;
  RunOptions options;
  options.RunAsUser = NobodyUser;

  RunResult readOnly = RunSquish(base.Path("open"), {"/So+"}, options);
  EXPECT_EQ(readOnly.ExitCode, 0) << Escaped(readOnly.Output);
  EXPECT_EQ(CountedOrigins(readOnly.Output, base.Path("open")), 1);
  EXPECT_NE(readOnly.Output.find(" Read only (1:2/3)"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(base.Path("open/echo.sqd")), bytes);

  RunResult refused = RunSquish(base.Path("closed"), {}, options);
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Output.find("ERROR: " + base.Path("closed/echo.sqd") + " does not exist!\n"),
            std::string::npos)
      << Escaped(refused.Output);
}

TEST(ScanSquish, DataFilePastFourGibibytes) {
  TempDir base;
  std::string path = base.Path("echo.sqd");
  WriteFileBytes(path, "* Origin: Start (1:2/3)\r");
  // Extends the file to three bytes short of a block boundary just past 4 GiB, without writing the
  // gap. The appended text then puts "\r* " in one block and "Origin" in the next, and its leading
  // CR ends the run of zero bytes so that the marker begins a line.
  if (::truncate(path.c_str(), (off_t(1) << 32) + 4096 - 3) != 0) GTEST_SKIP() << "no room";
  struct stat info {};
  ::stat(path.c_str(), &info);
  // st_blocks counts units of 512 bytes. More than 1 MiB in use means that the gap was really
  // allocated, and the test is skipped.
  if (info.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "no sparse files here";
  {
    FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("\r* Origin: Past 4 GiB (1:2/4)\r", file);  // across the last block boundary
    // Closing flushes the buffered text, which must be in the file before the scan starts.
    std::fclose(file);
  }
  RunOptions options;
  // The scan has to read through the whole gap, more than 4 GiB of zero bytes.
  options.TimeoutSeconds = 600;
  RunResult result = RunSquish(base.Root, {"/F-" + base.Path("r.txt")}, options);
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  EXPECT_EQ(CountedOrigins(result.Output, base.Root), 2);
  EXPECT_NE(ReadFileBytes(base.Path("r.txt")).find(" Past 4 GiB (1:2/4)"), std::string::npos);
}

// Counts origin lines the way a reader of the frames would: each live message's text split
// at CR, a line that begins with a marker after at most one blank.
int StructuralOriginCount(const std::string& dataFileBytes) {
  int count = 0;
  for (const std::string& text : SquishMessageTexts(dataFileBytes)) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\r', start);
      // A last line without CR runs to the end of the text and is tested like the others.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Removes one blank at most, so " * Origin: " matches but the same line with two blanks does
      // not.
      if (line.starts_with(' ')) line.erase(0, 1);
      if (line.starts_with("* Origin: ") || line.starts_with("# Origin: ")) ++count;
      // After the last line this lies past the end of the text, which ends the loop.
      start = end + 1;
    }
  }
  return count;
}

TEST(ScanSquish, RealPublicBase) {
  const std::string directory = CorpusPath("squish-ru.linux.chainik");
  const std::string dataFile = directory + "/ru.linux.chainik.sqd";
  ZANTU_SKIP_WITHOUT_CORPUS(dataFile);
  const int independent = StructuralOriginCount(ReadFileBytes(dataFile));
  ASSERT_GT(independent, 1000);

  TempDir base;
  RunResult result =
      RunZantu({"/P" + directory + "/RU.LINUX.CHAINIK", "/$", "/F-" + base.Path("r.txt")});
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output.substr(0, 300));
  EXPECT_NE(result.Output.find(SquishProgressLine(directory + "/ru.linux.chainik", independent)),
            std::string::npos)
      << Escaped(result.Output.substr(0, 300));
  std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find(" in " + std::to_string(independent) + " msgs"), std::string::npos);
  EXPECT_NE(report.find(" Demos online service (2:5020/400)"), std::string::npos);
}

}  // namespace
}  // namespace zantu::testing
