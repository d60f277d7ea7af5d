// The README's example reports are what its commands write for the sample bases, and those
// commands run with what the demo leaves: its program, build-demo/zantu.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/console/ScreenModel.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

std::string Readme() { return ReadFileBytes(SourceDirectory() + "/README.md"); }

// The README's section from its heading line up to the next heading.
std::string ReadmeSection(const std::string& heading) {
  std::string readme = Readme();
  std::size_t section = readme.find(heading);
  if (section == std::string::npos) return "";
  std::size_t end = readme.find("\n## ", section + heading.size());
  return readme.substr(section, end == std::string::npos ? std::string::npos : end - section);
}

// The first fenced block of the section, its lines ended by LF; empty when there is none.
std::string FencedBlock(const std::string& section) {
  std::size_t start = section.find("\n```\n");
  if (start == std::string::npos) return "";
  start += 5;
  std::size_t end = section.find("\n```\n", start);
  if (end == std::string::npos) return "";
  return section.substr(start, end - start) + "\n";
}

// The shell words of the section's indented command lines that run the demo's program, in the
// order shown (quotes group and are removed, as the shell does).
std::vector<std::vector<std::string>> DemoProgramCommands(const std::string& section) {
  std::vector<std::vector<std::string>> commands;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("    ") || line.find("build-demo/zantu") == std::string::npos) continue;
    commands.push_back(QuotedWords(std::string_view(line).substr(4), "'\""));
  }
  return commands;
}

// Runs the section's example as the README shows it, faketime and all, from the source
// directory with the report sent to a temporary directory, and gives the report's bytes. The
// README shows the same command without faketime first, for a machine with the demo alone.
std::string RunExample(const std::string& section) {
  std::vector<std::vector<std::string>> commands = DemoProgramCommands(section);
  EXPECT_FALSE(commands.empty()) << "no command runs build-demo/zantu";
  if (commands.empty()) return "";
  std::vector<std::string> timed = commands.back();
  EXPECT_GE(timed.size(), 4u);
  if (timed.size() < 4) return "";
  EXPECT_EQ(timed[0], "faketime");
  EXPECT_EQ(timed[1], "-f");
  EXPECT_EQ(timed[3], "build-demo/zantu");
  std::vector<std::string> arguments(timed.begin() + 4, timed.end());
  bool shownPlain = false;
  for (const std::vector<std::string>& command : commands) {
    shownPlain =
        shownPlain || (command.size() == arguments.size() + 1 && command[0] == "build-demo/zantu" &&
                       std::equal(arguments.begin(), arguments.end(), command.begin() + 1));
  }
  EXPECT_TRUE(shownPlain) << "the command without faketime";

  TempDir directory;
  for (std::string& argument : arguments) {
    if (argument.starts_with("/F-")) argument = "/F-" + directory.Path(argument.substr(3));
  }
  RunOptions options;
  options.WorkingDirectory = SourceDirectory();
  options.Environment = FixedClock(timed[2]);
  RunResult result = RunZantu(arguments, options);
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  return ReadFileBytes(directory.Path("report.txt"));
}

TEST(ReportExample, ReadmeShowsTheRealReportOfTheSampleArea) {
  std::string section = ReadmeSection("\n## Example report\n");
  std::string shown = FencedBlock(section);
  ASSERT_FALSE(shown.empty());

  // As the README shows it: line ends as LF, bytes above 127 as their code page 437 glyphs.
  std::string report;
  for (unsigned char byte : RunExample(section)) {
    if (byte == '\r') continue;
    report += byte >= 128 ? std::string(Codepage437Glyph(byte)) : std::string(1, char(byte));
  }
  EXPECT_EQ(shown, report);
}

TEST(ReportExample, ReadmeShowsTheRealReportOfTheSampleSquishBaseInUtf8) {
  std::string section = ReadmeSection("\n## Russian origins: character sets (`/C`)\n");
  std::string shown = FencedBlock(section);
  ASSERT_FALSE(shown.empty());

  std::string report;
  for (char byte : RunExample(section)) {
    if (byte != '\r') report += byte;
  }
  EXPECT_EQ(shown, report);
}

}  // namespace
}  // namespace zantu::testing
