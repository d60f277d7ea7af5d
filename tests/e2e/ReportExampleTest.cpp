// The README's example report is what the program writes for the sample area.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/ScreenModel.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// The first fenced block after the README's heading line, its lines ended by LF; empty when
// there is none.
std::string ReadmeBlockAfter(const std::string& heading) {
  std::string readme = ReadFileBytes(SourceDirectory() + "/README.md");
  std::size_t section = readme.find(heading);
  if (section == std::string::npos) return "";
  std::size_t start = readme.find("\n```\n", section);
  if (start == std::string::npos) return "";
  start += 5;
  std::size_t end = readme.find("\n```\n", start);
  if (end == std::string::npos) return "";
  return readme.substr(start, end - start) + "\n";
}

TEST(ReportExample, ReadmeShowsTheRealReportOfTheSampleArea) {
  std::string shown = ReadmeBlockAfter("\n## Example report\n");
  ASSERT_FALSE(shown.empty());

  TempDir directory;
  RunOptions options;
  options.WorkingDirectory = directory.Root;
  options.Environment = FixedClock("2026-03-07 09:05:03");
  RunResult result =
      RunZantu({"/P" + SourceDirectory() + "/examples/fido", "/F-report.txt", "/Sa-"}, options);
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;

  // As the README shows it: line ends as LF, bytes above 127 as their code page 437 glyphs.
  std::string report;
  for (unsigned char byte : ReadFileBytes(directory.Path("report.txt"))) {
    if (byte == '\r') continue;
    report += byte >= 128 ? std::string(Codepage437Glyph(byte)) : std::string(1, char(byte));
  }
  EXPECT_EQ(shown, report);
}

TEST(ReportExample, ReadmeShowsTheRealReportOfTheSampleSquishBaseInUtf8) {
  std::string shown = ReadmeBlockAfter("\n## Russian origins: character sets (`/C`)\n");
  ASSERT_FALSE(shown.empty());

  TempDir directory;
  RunOptions options;
  options.WorkingDirectory = directory.Root;
  options.Environment = FixedClock("2026-03-07 09:05:03");
  RunResult result = RunZantu({"/P" + SourceDirectory() + "/examples/squish/echo", "/$", "/CCP866",
                               "/F-report.txt", "/Sa-"},
                              options);
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  std::string report;
  for (char byte : ReadFileBytes(directory.Path("report.txt"))) {
    if (byte != '\r') report += byte;
  }
  EXPECT_EQ(shown, report);
}

}  // namespace
}  // namespace zantu::testing
