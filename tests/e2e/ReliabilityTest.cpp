// Nothing lost: a run that fails, however it stops (an error, a full disk, a signal, a kill at
// any write), leaves every file as it was, the report file included, and no temporary file
// behind but a killed run's plainly named one; appending keeps what the report file held (but
// a cut Ctrl-Z tail); the message base is only ever opened for reading.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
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

std::string OriginMessage(const std::string& originText) {
  FidoMessage message;
  message.Body = EchomailText({"Hello All!"}, "* Origin: " + originText);
  return FidoMessageBytes(message);
}

// A directory with message areas (one of 20 origins, one without origins, one of messages
// nobody may read), Squish bases (one that nobody may read), JAM bases (one without origins)
// and two report files of earlier runs, the first with a Ctrl-Z tail that appending would
// cut. Everyone may write the directory and the report files, so that runs as nobody may
// replace them.
void WriteWorkspace(const TempDir& directory) {
  ::chmod(directory.Root.c_str(), 0777);
  MakeDirectory(directory.Path("area"));
  WriteFileBytes(directory.Path("area/1.MSG"), OriginMessage("Board One (1:1/1)"));
  WriteFileBytes(directory.Path("area/2.MSG"), OriginMessage("Board Two (1:1/2)"));
  MakeDirectory(directory.Path("busy"));
  for (int board = 1; board <= 20; ++board) {
    std::string name = std::to_string(board);
    WriteFileBytes(
        directory.Path("busy/" + name + ".MSG"),
        OriginMessage("Board " + name + " of the busy area, far away (2:5020/" + name + ")"));
  }
  MakeDirectory(directory.Path("quiet"));
  FidoMessage netmail;
  netmail.Body = "Hi there.\r--- \r";
  WriteFileBytes(directory.Path("quiet/1.MSG"), FidoMessageBytes(netmail));
  MakeDirectory(directory.Path("locked"));
  WriteFileBytes(directory.Path("locked/1.MSG"), OriginMessage("Locked Board (1:1/4)"));
  ::chmod(directory.Path("locked/1.MSG").c_str(), 0);
  MakeDirectory(directory.Path("squish"));
  SquishMessage tossed;
  tossed.Body = SquishEchomailText({"Hello."}, "* Origin: Squish Board (1:1/3)");
  WriteFileBytes(directory.Path("squish/ECHO.SQD"), SquishDataBytes({tossed}));
  WriteFileBytes(directory.Path("squish/LOCKED.SQD"), SquishDataBytes({tossed}));
  ::chmod(directory.Path("squish/LOCKED.SQD").c_str(), 0);
  tossed.Body = "Hi there.\r--- \r";
  WriteFileBytes(directory.Path("squish/QUIET.SQD"), SquishDataBytes({tossed}));
  JamMessage jam;
  jam.Text = JamEchomailText({"Hello."}, "* Origin: JAM Board (1:1/4)");
  WriteJamBase(directory.Path("jam/echo"), JamBaseBytes({jam}));
  jam.Text = "Hi there.\r--- \r";
  WriteJamBase(directory.Path("jam/quiet"), JamBaseBytes({jam}));
  WriteFileBytes(directory.Path("LOG.TXT"), "earlier reports\r\n\x1a");
  WriteFileBytes(directory.Path("LOG.TXT.OLD"), "older reports\r\n");
  ::chmod(directory.Path("LOG.TXT").c_str(), 0666);
}

// Every file under root (relative path) with its bytes and mode.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string relative = std::filesystem::relative(entry.path(), root).string();
    std::string state = "mode " + std::to_string(info.st_mode) + "\n";
    if (S_ISREG(info.st_mode) && ::access(entry.path().c_str(), R_OK) == 0) {
      state += ReadFileBytes(entry.path().string());
    }
    files[relative] = state;
  }
  return files;
}

// The files whose state differs between two snapshots, for a short failure message.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, state] : before) {
    auto found = after.find(name);
    if (found == after.end()) {
      names.push_back(name + " gone");
    } else if (found->second != state) {
      names.push_back(name + " changed");
    }
  }
  for (const auto& [name, state] : after) {
    if (!before.contains(name)) names.push_back(name + " new");
  }
  return names;
}

// The report options every stop is tried with: appending to and creating over an earlier
// report, and a new file of either kind.
const std::vector<std::string> ReportOptions = {"/F+LOG.TXT", "/F-LOG.TXT", "/F+NEW.TXT",
                                                "/F-new.txt"};

// The arguments with "@" replaced by the report option.
std::vector<std::string> WithReport(std::vector<std::string> arguments, const std::string& option) {
  for (std::string& argument : arguments) {
    if (argument == "@") argument = option;
  }
  return arguments;
}

// Runs zantu in directory through bash, which first runs prelude (after ulimit -c 0, so that no
// signal leaves a core file behind); command goes in front of the binary.
RunResult RunPrepared(const std::string& directory, const std::string& prelude,
                      const std::vector<std::string>& command,
                      const std::vector<std::string>& arguments, RunOptions options = {}) {
  std::vector<std::string> argv = {"bash", "-c", "ulimit -c 0; " + prelude + " exec \"$@\"",
                                   "bash"};
  argv.insert(argv.end(), command.begin(), command.end());
  argv.push_back(ZantuBinary());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  options.WorkingDirectory = directory;
  return RunCommand(argv, options);
}

// Only root can run the program as nobody, and only where nobody may reach the binary (a
// checkout inside a private directory hides it); tried the way the tests run it.
bool NobodyCanRunZantu() {
  if (::geteuid() != 0) return false;
  TempDir directory;
  ::chmod(directory.Root.c_str(), 0777);
  RunOptions options;
  options.RunAsUser = NobodyUser;
  return RunPrepared(directory.Root, "", {}, {"--version"}, options).ExitCode == 0;
}

TEST(NothingLost, FailedRunsLeaveEveryFileAsItWas) {
  struct Row {
    std::string Name;
    std::vector<std::string> Arguments;  // "@" stands for the report option
    int ExitCode;
    std::string Prelude;  // shell commands run before zantu
    bool AsNobody;
  };
  const std::vector<Row> rows = {
      {"an invalid argument", {"/Parea", "@", "/X"}, 2, "", false},
      {"a line spacing refused", {"@", "/L11"}, 2, "", false},
      {"a title too long", {"/Parea", "@", "/T" + std::string(73, 't')}, 2, "", false},
      {"a missing message directory", {"/Pnowhere", "@"}, 2, "", false},
      {"a missing data file", {"/Psquish/missing", "/$", "@"}, 2, "", false},
      {"no origin lines", {"/Pquiet", "@"}, 1, "", false},
      {"no origin lines in the data file", {"/Psquish/quiet", "/$", "@"}, 1, "", false},
      {"messages that cannot be read", {"/Plocked", "@"}, 2, "", true},
      {"a missing JAM base", {"/Pjam/missing", "/J", "@"}, 2, "", false},
      {"no origin lines in the JAM base", {"/Pjam/quiet", "/J", "@"}, 1, "", false},
      {"a data file that cannot be read", {"/Psquish/locked", "/$", "@"}, 2, "", true},
      {"a later report path that is a directory", {"/Parea", "@", "/F-area"}, 2, "", false},
      {"a later report file that fills up", {"/Parea", "@", "/F-/dev/full"}, 2, "", false},
      {"a report past the file size limit",
       {"/Pbusy", "@"},
       2,
       "trap '' XFSZ; ulimit -f 1;",
       false},
      {"killed by the file size limit", {"/Pbusy", "@"}, 128 + SIGXFSZ, "ulimit -f 1;", false},
      {"standard output on a full disk", {"/Parea", "@"}, 2, "exec >/dev/full;", false},
      {"standard output closed", {"/Parea", "@"}, 2, "exec >&-;", false},
  };
  bool asNobody = NobodyCanRunZantu();
  for (const Row& row : rows) {
    if (row.AsNobody && !asNobody) continue;
    for (const std::string& option : ReportOptions) {
      SCOPED_TRACE(row.Name + ", " + option);
      TempDir directory;
      WriteWorkspace(directory);
      std::map<std::string, std::string> before = Snapshot(directory.Root);
      RunOptions options;
      if (row.AsNobody) options.RunAsUser = NobodyUser;
      RunResult result =
          RunPrepared(directory.Root, row.Prelude, {}, WithReport(row.Arguments, option), options);
      EXPECT_FALSE(result.TimedOut);
      EXPECT_EQ(result.ExitCode, row.ExitCode) << Escaped(result.Output) << result.Errors;
      EXPECT_EQ(Changed(before, Snapshot(directory.Root)), std::vector<std::string>{});
    }
  }
}

// Whether strace can trace and tamper with a run here.
bool CanTrace() { return RunCommand({"strace", "-o", "/dev/null", "true"}).ExitCode == 0; }

// Signals that end a run from outside (a user's Ctrl-C, a shutdown, a hang-up, a timeout),
// delivered at a chosen point of the scan: the report file stays as it was, no temporary file
// is left, and the run ends by the signal. One that the caller ignores (nohup) stays ignored.
TEST(NothingLost, ASignalDuringTheScanLeavesEveryFileAsItWas) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  struct Row {
    int Signal;
    std::vector<std::string> Arguments;
    std::string Call;  // the call at which the signal comes
    std::string Path;  // of the base file it acts on
  };
  const std::vector<Row> rows = {
      {SIGTERM, {"/Parea", "@"}, "openat", "area/2.MSG"},
      {SIGINT, {"/Parea", "@"}, "openat", "area/2.MSG"},
      {SIGHUP, {"/Parea", "@"}, "openat", "area/2.MSG"},
      {SIGQUIT, {"/Parea", "@"}, "openat", "area/2.MSG"},
      {SIGTERM, {"/Psquish/echo", "/$", "@"}, "pread64", "squish/ECHO.SQD"},
  };
  for (const Row& row : rows) {
    for (const std::string& option : ReportOptions) {
      SCOPED_TRACE(std::string(sigabbrev_np(row.Signal)) + " at " + row.Call + " of " + row.Path +
                   ", " + option);
      TempDir directory;
      WriteWorkspace(directory);
      std::map<std::string, std::string> before = Snapshot(directory.Root);
      std::string signalName = "SIG" + std::string(sigabbrev_np(row.Signal));
      RunResult result =
          RunPrepared(directory.Root, "",
                      {"strace", "-qq", "-o", "/dev/null", "-P", directory.Path(row.Path), "-e",
                       "trace=" + row.Call, "-e", "inject=" + row.Call + ":signal=" + signalName},
                      WithReport(row.Arguments, option));
      EXPECT_EQ(result.ExitCode, 128 + row.Signal) << Escaped(result.Output) << result.Errors;
      EXPECT_EQ(Changed(before, Snapshot(directory.Root)), std::vector<std::string>{});
    }
  }

  TempDir directory;
  WriteWorkspace(directory);
  RunResult ignored =
      RunPrepared(directory.Root, "trap '' HUP;",
                  {"strace", "-qq", "-o", "/dev/null", "-P", directory.Path("area/2.MSG"), "-e",
                   "trace=openat", "-e", "inject=openat:signal=SIGHUP"},
                  {"/Parea", "/F-LOG.TXT"});
  EXPECT_EQ(ignored.ExitCode, 0) << Escaped(ignored.Output) << ignored.Errors;
  EXPECT_NE(ReadFileBytes(directory.Path("LOG.TXT")).find(" Board Two (1:1/2)"), std::string::npos);
}

// A base file that ends before the size it had when opened was cut while read (a pack, a
// purge): strace makes its reads find the end early, from the first read or the second. A
// Squish or JAM file so cut is a read error that stops the run: exit 2, "Can't read" and the
// file, every file as it was. A message file so cut is one that could not be read: named, left
// out of the report of the others, exit 2.
TEST(NothingLost, ABaseFileCutWhileReadIsAReadError) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  struct Row {
    std::vector<std::string> Arguments;  // "@" stands for the report option
    std::string Path;                    // of the base file cut
    std::string When;                    // the reads that find the end: strace's when=
  };
  const std::vector<Row> rows = {
      {{"/Psquish/echo", "/$", "@"}, "squish/ECHO.SQD", "1+"},
      {{"/Psquish/big", "/$", "@"}, "squish/BIG.SQD", "2+"},
      {{"/Pjam/echo", "/J", "@"}, "jam/echo.jhr", "1+"},
      {{"/Pjam/echo", "/J", "@"}, "jam/echo.jhr", "2+"},
      {{"/Pjam/echo", "/J", "@"}, "jam/echo.jdx", "1+"},
      {{"/Pjam/echo", "/J", "@"}, "jam/echo.jdt", "1+"},
  };
  std::vector<SquishMessage> many(3000);
  for (SquishMessage& message : many) {
    message.Body = SquishEchomailText({"Hello."}, "* Origin: Squish Board (1:1/3)");
  }
  for (const Row& row : rows) {
    for (const std::string& option : ReportOptions) {
      SCOPED_TRACE(row.Path + " cut at read " + row.When + ", " + option);
      TempDir directory;
      WriteWorkspace(directory);
      WriteFileBytes(directory.Path("squish/BIG.SQD"), SquishDataBytes(many));
      std::map<std::string, std::string> before = Snapshot(directory.Root);
      RunResult result =
          RunPrepared(directory.Root, "",
                      {"strace", "-f", "-qq", "-o", "/dev/null", "-P", directory.Path(row.Path),
                       "-e", "trace=pread64", "-e", "inject=pread64:retval=0:when=" + row.When},
                      WithReport(row.Arguments, option));
      EXPECT_EQ(result.ExitCode, 2) << Escaped(result.Output) << result.Errors;
      std::size_t message = result.Output.find("\nCan't read ");
      ASSERT_NE(message, std::string::npos) << Escaped(result.Output);
      std::size_t end = result.Output.find('\n', message + 1);
      std::string named = result.Output.substr(message + 1, end - message - 1);
      std::string file = row.Path.substr(row.Path.rfind('/') + 1);
      EXPECT_NE(UpperCased(named).find(UpperCased(file)), std::string::npos) << Escaped(named);
      EXPECT_EQ(Changed(before, Snapshot(directory.Root)), std::vector<std::string>{});
    }
  }

  TempDir directory;
  WriteWorkspace(directory);
  RunResult result =
      RunPrepared(directory.Root, "",
                  {"strace", "-f", "-qq", "-o", "/dev/null", "-P", directory.Path("area/2.MSG"),
                   "-e", "trace=read", "-e", "inject=read:retval=0"},
                  {"/Parea", "/F-LOG.TXT"});
  EXPECT_EQ(result.ExitCode, 2) << Escaped(result.Output) << result.Errors;
  EXPECT_NE(result.Output.find("\nCan't read "), std::string::npos) << Escaped(result.Output);
  std::string report = ReadFileBytes(directory.Path("LOG.TXT"));
  EXPECT_NE(report.find(" Board One (1:1/1)"), std::string::npos) << Escaped(report);
  EXPECT_EQ(report.find("Board Two"), std::string::npos) << Escaped(report);
}

// Replaces the time after each " msgs on " by the same text, so that two reports compare.
std::string WithoutTimes(std::string report) {
  for (std::size_t at = report.find(" msgs on "); at != std::string::npos;
       at = report.find(" msgs on ", at + 1)) {
    report.replace(at + 9, 15, "DD Mon HH:MM:SS");
  }
  return report;
}

// The calls of a traced run (strace -y) in order, each with the path of its first descriptor.
struct TracedCall {
  std::string Name;
  std::string Path;
};
std::vector<TracedCall> TracedCalls(const std::string& trace) {
  std::vector<TracedCall> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // name(3</path>, ...
    std::size_t open = line.find('(');
    std::size_t start = line.find('<', open);
    std::size_t end = line.find('>', start);
    if (open == std::string::npos || start == std::string::npos || end == std::string::npos) {
      continue;
    }
    calls.push_back({line.substr(0, open), line.substr(start + 1, end - start - 1)});
  }
  return calls;
}

// A run killed or stopped while it writes a report of several blocks, at each write to the
// file, at its sync and at the renaming: the report file holds the old report or, once renamed,
// the whole new one, never a mix; a stopped run leaves no temporary file, a killed one at most
// its own, plainly named, and its lock file.
TEST(NothingLost, ASignalAtAnyWriteOfTheReportLeavesTheOldReportWhole) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  TempDir directory;
  WriteWorkspace(directory);
  std::vector<SquishMessage> messages(3000);
  for (std::size_t at = 0; at < messages.size(); ++at) {
    std::string node = std::to_string(at + 1);
    messages[at].Body = SquishEchomailText(
        {"Hello."}, "* Origin: Board " + node + " of a big echo, somewhere (2:5020/" + node + ")");
  }
  WriteFileBytes(directory.Path("squish/BIG.SQD"), SquishDataBytes(messages));
  const std::string old = ReadFileBytes(directory.Path("LOG.TXT"));
  for (const std::string& option : {std::string("/F-LOG.TXT"), std::string("/F+LOG.TXT")}) {
    std::vector<std::string> arguments = {"/Psquish/big", "/$", option};
    WriteFileBytes(directory.Path("LOG.TXT"), old);
    std::string trace = directory.Path("trace");
    RunResult traced = RunPrepared(
        directory.Root, "",
        {"strace", "-qq", "-y", "-o", trace, "-e", "trace=write,fsync,renameat"}, arguments);
    ASSERT_EQ(traced.ExitCode, 0) << Escaped(traced.Output) << traced.Errors;
    // Its time aside, as every run writes it (no clock fixed by a preloaded library, whose own
    // calls would move the counts).
    const std::string complete = WithoutTimes(ReadFileBytes(directory.Path("LOG.TXT")));
    ASSERT_GT(complete.size(), 200000u);
    // Each point: a call, and which of its kind in the run it is, from 1.
    std::vector<std::pair<std::string, int>> points;
    std::map<std::string, int> counts;
    for (const TracedCall& call : TracedCalls(ReadFileBytes(trace))) {
      ++counts[call.Name];
      if (IsTemporaryReportName(call.Path.substr(call.Path.rfind('/') + 1)) ||
          call.Name == "renameat") {
        points.emplace_back(call.Name, counts[call.Name]);
      }
    }
    ::unlink(trace.c_str());
    // After /F+ the report waits in memory for its turn and is written at once, after the
    // copy of the kept part.
    ASSERT_GE(points.size(), option.starts_with("/F-") ? 5u : 4u)
        << "a report of several blocks, its sync and its renaming";
    ASSERT_EQ(points.back().first, "renameat");
    for (const auto& [call, number] : points) {
      for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(option + ": " + sigabbrev_np(signal) + " at " + call + " number " +
                     std::to_string(number));
        WriteFileBytes(directory.Path("LOG.TXT"), old);
        std::map<std::string, std::string> before = Snapshot(directory.Root);
        RunResult result =
            RunPrepared(directory.Root, "",
                        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                         "inject=" + call + ":signal=SIG" + sigabbrev_np(signal) +
                             ":when=" + std::to_string(number)},
                        arguments);
        EXPECT_EQ(result.ExitCode, 128 + signal) << Escaped(result.Output) << result.Errors;
        std::string report = ReadFileBytes(directory.Path("LOG.TXT"));
        EXPECT_TRUE(report == old || (call == "renameat" && WithoutTimes(report) == complete))
            << report.size() << " bytes";
        std::vector<std::string> left;
        for (const std::string& name : FilesIn(directory.Root)) {
          if (IsTemporaryReportName(name)) left.push_back(name);
        }
        EXPECT_EQ(left.size(), signal == SIGKILL && report == old ? 1u : 0u);
        for (const std::string& name : left) ::unlink(directory.Path(name).c_str());
        // A run killed in its turn may leave its lock file too, which the next run takes.
        if (signal == SIGKILL) ::unlink(directory.Path(".LOG.TXT.zantu-lock").c_str());
        if (report == old) {
          EXPECT_EQ(Changed(before, Snapshot(directory.Root)), std::vector<std::string>{});
        }
      }
    }
  }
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
  options.RunAsUser = NobodyUser;
  if (!NobodyCanRunZantu() ||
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
