// Nothing lost: a run that fails leaves every file but the report file it was asked to create as
// it was; appending keeps what the report file held (but a cut Ctrl-Z tail); the message base is
// only ever opened for reading.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"
#include "text/Text.h"

namespace zantu::testing {
namespace {

constexpr unsigned Nobody = 65534;

std::string OriginMessage(const std::string& originText) {
  FidoMessage message;
  message.Body = EchomailText({"Hello All!"}, "* Origin: " + originText);
  return FidoMessageBytes(message);
}

// A directory with a message area, an area without origins, a Squish and a JAM base (each
// with a second one without origins) and two report files of earlier runs.
void WriteWorkspace(const TempDir& directory) {
  MakeDirectory(directory.Path("area"));
  WriteFileBytes(directory.Path("area/1.MSG"), OriginMessage("Board One (1:1/1)"));
  WriteFileBytes(directory.Path("area/2.MSG"), OriginMessage("Board Two (1:1/2)"));
  MakeDirectory(directory.Path("quiet"));
  FidoMessage netmail;
  netmail.Body = "Hi there.\r--- \r";
  WriteFileBytes(directory.Path("quiet/1.MSG"), FidoMessageBytes(netmail));
  MakeDirectory(directory.Path("squish"));
  SquishMessage tossed;
  tossed.Body = SquishEchomailText({"Hello."}, "* Origin: Squish Board (1:1/3)");
  WriteFileBytes(directory.Path("squish/ECHO.SQD"), SquishDataBytes({tossed}));
  tossed.Body = "Hi there.\r--- \r";
  WriteFileBytes(directory.Path("squish/QUIET.SQD"), SquishDataBytes({tossed}));
  JamMessage jam;
  jam.Text = JamEchomailText({"Hello."}, "* Origin: JAM Board (1:1/4)");
  WriteJamBase(directory.Path("jam/echo"), JamBaseBytes({jam}));
  jam.Text = "Hi there.\r--- \r";
  WriteJamBase(directory.Path("jam/quiet"), JamBaseBytes({jam}));
  WriteFileBytes(directory.Path("LOG.TXT"), "earlier reports\r\n");
  WriteFileBytes(directory.Path("LOG.TXT.OLD"), "older reports\r\n");
}

// Every file under root (relative path) with its bytes and mode.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string relative = std::filesystem::relative(entry.path(), root).string();
    std::string state = "mode " + std::to_string(info.st_mode) + "\n";
    if (S_ISREG(info.st_mode)) state += ReadFileBytes(entry.path().string());
    files[relative] = state;
  }
  return files;
}

TEST(NothingLost, FailedRunsLeaveEveryFileAsItWas) {
  struct Row {
    std::string Name;
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string StandardOutput;  // a file, or "closed"
  };
  const std::vector<Row> rows = {
      {"an invalid argument after /F+", {"/Parea", "/F+LOG.TXT", "/X"}, 2, ""},
      {"a line spacing refused after /F+", {"/F+LOG.TXT", "/L11"}, 2, ""},
      {"a title too long", {"/Parea", "/F+LOG.TXT", "/T" + std::string(73, 't')}, 2, ""},
      {"a missing message directory", {"/Pnowhere", "/F+LOG.TXT"}, 2, ""},
      {"a missing data file", {"/Psquish/missing", "/$", "/F+LOG.TXT"}, 2, ""},
      {"no origin lines", {"/Pquiet", "/F+LOG.TXT"}, 1, ""},
      {"no origin lines in the data file", {"/Psquish/quiet", "/$", "/F+LOG.TXT"}, 1, ""},
      {"a missing JAM base", {"/Pjam/missing", "/J", "/F+LOG.TXT"}, 2, ""},
      {"no origin lines in the JAM base", {"/Pjam/quiet", "/J", "/F+LOG.TXT"}, 1, ""},
      {"a report path that is a directory", {"/Parea", "/F+LOG.TXT", "/F-area"}, 2, ""},
      {"a report file that fills up", {"/Parea", "/F+LOG.TXT", "/F-/dev/full"}, 2, ""},
      {"standard output on a full disk", {"/Parea", "/F+LOG.TXT"}, 2, "/dev/full"},
      {"standard output closed", {"/Parea", "/F+LOG.TXT"}, 2, "closed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempDir directory;
    WriteWorkspace(directory);
    std::map<std::string, std::string> before = Snapshot(directory.Root);
    RunResult result;
    if (row.StandardOutput == "closed") {
      std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" >&-", ZantuBinary()};
      argv.insert(argv.end(), row.Arguments.begin(), row.Arguments.end());
      RunOptions options;
      options.WorkingDirectory = directory.Root;
      result = RunCommand(argv, options);
    } else {
      RunOptions options;
      options.WorkingDirectory = directory.Root;
      options.StandardOutputPath = row.StandardOutput;
      result = RunZantu(row.Arguments, options);
    }
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, row.ExitCode) << Escaped(result.Output) << result.Errors;
    EXPECT_EQ(Snapshot(directory.Root), before);
  }
}

// Replaces the time after each " msgs on " by the same text, so that two reports compare.
std::string WithoutTimes(std::string report) {
  for (std::size_t at = report.find(" msgs on "); at != std::string::npos;
       at = report.find(" msgs on ", at + 1)) {
    report.replace(at + 9, 15, "DD Mon HH:MM:SS");
  }
  return report;
}

TEST(NothingLost, AppendingKeepsWhatTheReportFileHeld) {
  struct Row {
    std::string Name;
    std::string Before;
    std::string Kept;
  };
  const std::string earlier = "earlier report\r\n" + std::string(200, 'r') + "\r\n";
  const std::vector<Row> rows = {
      {"no Ctrl-Z", earlier, earlier},
      {"a Ctrl-Z 129 bytes from the end", earlier + "\x1a" + std::string(128, 'z'),
       earlier + "\x1a" + std::string(128, 'z')},
      {"a Ctrl-Z in the last 128 bytes", earlier + "\x1a" + std::string(127, 'z'), earlier},
      {"a Ctrl-Z as the last byte", earlier + "\x1a", earlier},
      {"an empty file", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempDir directory;
    WriteWorkspace(directory);
    WriteFileBytes(directory.Path("LOG.TXT"), row.Before);
    RunOptions options;
    options.WorkingDirectory = directory.Root;
    RunResult appended = RunZantu({"/Parea", "/F+LOG.TXT"}, options);
    EXPECT_EQ(appended.ExitCode, 0) << Escaped(appended.Output);
    EXPECT_NE(appended.Output.find("Appending to "), std::string::npos);
    RunResult fresh = RunZantu({"/Parea", "/F-FRESH.TXT"}, options);
    ASSERT_EQ(fresh.ExitCode, 0);
    std::string log = ReadFileBytes(directory.Path("LOG.TXT"));
    ASSERT_GE(log.size(), row.Kept.size());
    EXPECT_EQ(log.substr(0, row.Kept.size()), row.Kept) << Escaped(log);
    EXPECT_EQ(WithoutTimes(log.substr(row.Kept.size())),
              WithoutTimes(ReadFileBytes(directory.Path("FRESH.TXT"))));
  }
}

// Whether a traced call names a path under directory, in any case of a-z (files are created
// under their capitalised names).
bool Names(const std::string& line, const std::string& directory) {
  return UpperCased(line).find("\"" + UpperCased(directory)) != std::string::npos;
}

// The calls of a traced run that name a path under directory and may write to it.
std::vector<std::string> WritingOpens(const std::string& trace, const std::string& directory) {
  std::vector<std::string> found;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (!Names(line, directory)) continue;
    bool opens = line.find("open") != std::string::npos || line.find("creat(") != std::string::npos;
    bool changes =
        line.find("truncate") != std::string::npos || line.find("unlink") != std::string::npos ||
        line.find("rename") != std::string::npos || line.find("chmod") != std::string::npos ||
        line.find("chown") != std::string::npos || line.find("utime") != std::string::npos;
    bool writes =
        line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
        line.find("O_CREAT") != std::string::npos || line.find("O_TRUNC") != std::string::npos ||
        line.find("O_APPEND") != std::string::npos || line.find("creat(") != std::string::npos;
    if (changes || (opens && writes)) found.push_back(line);
  }
  return found;
}

int Opens(const std::string& trace, const std::string& directory) {
  int count = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("open") != std::string::npos && Names(line, directory) &&
        line.find("O_RDONLY") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

TEST(NothingLost, TheMessageBaseIsOnlyEverOpenedForReading) {
  if (RunCommand({"strace", "-o", "/dev/null", "true"}).ExitCode != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  TempDir directory;
  WriteWorkspace(directory);
  struct Row {
    std::string Name;
    std::vector<std::string> Arguments;
    std::string Base;  // host path of the message base
    int Files;         // files of the base that are read
  };
  const std::vector<Row> rows = {
      {"Fido", {"/P" + directory.Path("area")}, directory.Path("area"), 2},
      {"Fido by node", {"/P" + directory.Path("area"), "/N", "/Sa-"}, directory.Path("area"), 2},
      {"Squish", {"/P" + directory.Path("squish/echo"), "/$"}, directory.Path("squish"), 1},
      {"JAM", {"/P" + directory.Path("jam/echo"), "/J"}, directory.Path("jam"), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempDir reports;
    std::string trace = reports.Path("trace");
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-s",
                                     "4096",   "-o", trace, ZantuBinary()};
    argv.insert(argv.end(), row.Arguments.begin(), row.Arguments.end());
    argv.push_back("/F+" + reports.Path("report.txt"));
    RunResult result = RunCommand(argv);
    EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
    std::string calls = ReadFileBytes(trace);
    EXPECT_GE(Opens(calls, row.Base), row.Files) << calls;
    std::vector<std::string> writing = WritingOpens(calls, row.Base);
    EXPECT_TRUE(writing.empty()) << writing.front();
    // The trace sees the writes where they happen: the report file's own opening.
    EXPECT_FALSE(WritingOpens(calls, reports.Path("REPORT.TXT")).empty()) << calls;
  }
}

TEST(NothingLost, AReadOnlyBaseOfAnotherOwnerIsScanned) {
  // The same for a Squish data file: ScanSquish.AccessRights.
  TempDir directory;
  ::chmod(directory.Root.c_str(), 0755);
  WriteWorkspace(directory);
  for (const char* file :
       {"area/1.MSG", "area/2.MSG", "jam/echo.jhr", "jam/echo.jdx", "jam/echo.jdt"}) {
    ::chmod(directory.Path(file).c_str(), 0444);
  }
  ::chmod(directory.Path("area").c_str(), 0555);
  ::chmod(directory.Path("jam").c_str(), 0555);
  RunOptions options;
  options.RunAsUser = Nobody;
  if (::geteuid() != 0 ||
      RunCommand({"test", "-r", directory.Path("area/1.MSG")}, options).ExitCode != 0) {
    GTEST_SKIP() << "cannot run as nobody here";
  }
  std::map<std::string, std::string> before = Snapshot(directory.Path("area"));
  RunResult result = RunZantu({"/P" + directory.Path("area")}, options);
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  EXPECT_NE(result.Output.find(" Board One (1:1/1)"), std::string::npos);
  EXPECT_EQ(Snapshot(directory.Path("area")), before);
  std::map<std::string, std::string> jamBefore = Snapshot(directory.Path("jam"));
  RunResult jam = RunZantu({"/P" + directory.Path("jam/ECHO"), "/J"}, options);
  EXPECT_EQ(jam.ExitCode, 0) << Escaped(jam.Output);
  EXPECT_NE(jam.Output.find(" JAM Board (1:1/4)"), std::string::npos);
  EXPECT_EQ(Snapshot(directory.Path("jam")), jamBefore);
  ::chmod(directory.Path("area").c_str(), 0755);
  ::chmod(directory.Path("jam").c_str(), 0755);
}

}  // namespace
}  // namespace zantu::testing
