// The fast Squish scan through the built binary on a data file of many pieces: every count in
// redirected output, the final count on a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "run/RunState.h"
#include "scan/SquishRule.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// Whatever the size of the pieces the scan reads, they meet at multiples of 4 KiB.
constexpr std::size_t Boundary = 4096;

// A data file of about size bytes whose origin lines lie everywhere, some across the places
// where the scan's pieces meet; returns the number of origin lines in it.
int WriteBigDataFile(const std::string& path, std::size_t size) {
  std::vector<SquishMessage> messages;
  std::string bytes;
  int origins = 0;
  for (int k = 0; bytes.size() < size; ++k) {
    SquishMessage message;
    message.Origin.Node = static_cast<std::uint16_t>(k);
    message.Control = SquishControl(message.Origin);
    std::string origin = "* Origin: Station " + std::to_string(k % 97) + " (2:5020/" +
                         std::to_string(k % 1000) + ")";
    message.Body =
        SquishEchomailText({"Hello All!", std::string(k % 300, 'x')}, origin, message.Origin);
    messages.push_back(message);
    ++origins;
    if (k % 50 == 0) bytes = SquishDataBytes(messages);
  }
  bytes = SquishDataBytes(messages);
  // One more origin line straddling each place where two pieces meet, after a filler line
  // that brings it there.
  for (std::size_t edge = Boundary; edge + 64 < bytes.size(); edge += Boundary) {
    std::size_t lineStart = bytes.rfind('\r', edge - 40) + 1;
    bytes.insert(lineStart, std::string(edge - 18 - lineStart, 'f') + "\r" +
                                "* Origin: Straddling (2:5020/9999)\r");
    ++origins;
  }
  WriteFileBytes(path, bytes);
  return origins;
}

TEST(FastSquishRun, RedirectedOutputHasTheFinalCountOnce) {
  TempDir base;
  const int origins = WriteBigDataFile(base.Path("ECHO.SQD"), 1300000);
  ASSERT_GT(origins, 748 * 2);  // the table grows twice on the way
  RunOptions options;
  options.StandardOutputPath = base.Path("out.txt");
  RunResult result =
      RunZantu({"/P" + base.Path("echo"), "/$", "/N", "/F-" + base.Path("r.txt")}, options);
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  const std::string output = ReadFileBytes(base.Path("out.txt"));
  const std::string line = "\n" + SquishProgressLine(base.Path("ECHO"), origins) + "\n";
  std::size_t at = output.find(line);
  ASSERT_NE(at, std::string::npos) << Escaped(output.substr(0, 400));
  EXPECT_EQ(output.find("Processing"), at + 1) << Escaped(output.substr(0, 400));
  EXPECT_EQ(output.find("Processing", at + 2), std::string::npos);
  EXPECT_NE(ReadFileBytes(base.Path("r.txt")).find(std::to_string(origins) + " msgs on "),
            std::string::npos);
}

TEST(FastSquishRun, TheScreenShowsTheFinalCount) {
  TempDir base;
  const int origins = WriteBigDataFile(base.Path("ECHO.SQD"), 530000);
  TmuxSession terminal(ShellQuoted(ZantuBinary()) + " /P" + ShellQuoted(base.Path("echo")) +
                           " /$ /F-" + ShellQuoted(base.Path("r.txt")),
                       80, 25);
  ASSERT_TRUE(terminal.WaitForExit(60000));
  EXPECT_EQ(terminal.ExitCode(), 0);
  std::vector<std::string> rows = terminal.CaptureLines();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[4], "Processing origin " + SquishCountField(origins) + "in " + base.Path("ECHO"));
  EXPECT_EQ(rows[5], "");
}

// A part owns the lines that begin in it, however far past its end they run: one that begins
// just before the second part (parts are at least 2 MiB), its text then more than a piece
// (256 KiB) of dropped bytes before its line end, counts once, and the line after it too.
TEST(FastSquishRun, ALineRunningOnFarPastItsPartCounts) {
  TempDir base;
  constexpr std::size_t SecondPart = std::size_t(2) << 20;
  const std::string filler = std::string(63, 'f') + "\r";
  std::string bytes;
  bytes.reserve(SecondPart + 400 * 1024);
  while (bytes.size() + filler.size() <= SecondPart - 12) bytes += filler;
  bytes += std::string(SecondPart - 12 - bytes.size() - 1, 'g') + "\r";
  bytes += "* Origin: Far (2:5020/1)" + std::string(300 * 1024, '\0') + "\r";
  bytes += "* Origin: After (2:5020/2)\r";
  WriteFileBytes(base.Path("ECHO.SQD"), bytes);
  RunOptions options;
  options.StandardOutputPath = base.Path("out.txt");
  RunResult result =
      RunZantu({"/P" + base.Path("echo"), "/$", "/F-" + base.Path("r.txt")}, options);
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  const std::string report = ReadFileBytes(base.Path("r.txt"));
  EXPECT_NE(report.find("\n Far (2:5020/1)    "), std::string::npos) << report;
  EXPECT_NE(report.find("\n After (2:5020/2)    "), std::string::npos) << report;
  EXPECT_NE(report.find(" 2 unique origin lines in 2 msgs on "), std::string::npos) << report;
}

// A library to preload: reads of a file named *.SQD that reach the offset in FAIL_READS_FROM or
// beyond fail with an I/O error, as a failing disk would.
constexpr const char* FailingReads = R"(#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int Failing(int descriptor, off_t offset, size_t size) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  ssize_t length = readlink(link, path, sizeof path);
  const char* from = getenv("FAIL_READS_FROM");
  return from && length > 4 && memcmp(path + length - 4, ".SQD", 4) == 0 &&
         offset + (off_t)size > atoll(from);
}
ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
  static ssize_t (*next)(int, void*, size_t, off_t);
  if (!next) next = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  if (Failing(descriptor, offset, size)) {
    errno = EIO;
    return -1;
  }
  return next(descriptor, buffer, size, offset);
}
ssize_t pread64(int descriptor, void* buffer, size_t size, off_t offset) {
  return pread(descriptor, buffer, size, offset);
}
)";

// A preload is only accepted by a sanitizer build when it is told so.
std::string PreloadAsanOptions() {
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current != nullptr && *current != '\0' ? std::string(current) + ":" : "";
  return "ASAN_OPTIONS=" + options + "verify_asan_link_order=0";
}

// What the stream's plain rule counts in bytes.
int ReferenceCount(const std::string& bytes) {
  return static_cast<int>(SquishRuleOrigins(RunState{}, bytes).size());
}

TEST(FastSquishRun, AReadErrorInTheMiddleStopsTheRun) {
  TempDir base;
  WriteFileBytes(base.Path("failing.c"), FailingReads);
  RunResult built = RunCommand(
      {"cc", "-shared", "-fPIC", "-o", base.Path("failing.so"), base.Path("failing.c"), "-ldl"});
  if (built.ExitCode != 0) GTEST_SKIP() << "no C compiler to build the failing reader";
  // Reads at 1 MiB and on fail: where pieces of any size up to 1 MiB that divides it meet.
  const std::size_t failFrom = std::size_t(1) << 20;
  const int origins = WriteBigDataFile(base.Path("ECHO.SQD"), 2 * failFrom);
  const std::string bytes = ReadFileBytes(base.Path("ECHO.SQD")).substr(0, failFrom);
  const int beforeTheError = ReferenceCount(bytes);
  ASSERT_GT(beforeTheError, 100);
  ASSERT_LT(beforeTheError, origins);

  RunOptions options;
  options.Environment = {"LD_PRELOAD=" + base.Path("failing.so"),
                         "FAIL_READS_FROM=" + std::to_string(failFrom), PreloadAsanOptions()};
  RunResult result =
      RunZantu({"/P" + base.Path("echo"), "/$", "/F-" + base.Path("r.txt")}, options);
  EXPECT_EQ(result.ExitCode, 2);
  // The parts before the error may have been scanned, or some of them: the count shown is
  // at most what the bytes before the error hold.
  const std::string tail = "\n\nCan't read " + base.Path("ECHO.SQD") + "\n";
  std::size_t at = result.Output.find(tail);
  ASSERT_NE(at, std::string::npos) << Escaped(result.Output);
  std::size_t lineStart = result.Output.rfind('\n', at - 1) + 1;
  std::string line = result.Output.substr(lineStart, at - lineStart);
  int shown = std::atoi(line.c_str() + std::string("Processing origin ").size());
  EXPECT_EQ(line + "\n", SquishProgressLine(base.Path("ECHO"), shown));
  EXPECT_LE(shown, beforeTheError);
  EXPECT_EQ(result.Output.find("Sorting"), std::string::npos);
}

}  // namespace
}  // namespace zantu::testing
