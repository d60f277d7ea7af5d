// Runs that write one report file at once, through the built binary: each /F+ block lands
// whole, a /F- replaces the file whole, nothing mixes, and every run waits for its turn. The
// runs overlap for certain: the test holds the report's lock while they start, waits until
// every one of them waits for it, and only then lets them go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Starts one run of the program per argument list, all at once, while the test holds the
// lock on lockPath; lets them go once all of them wait for it, and returns their results.
std::vector<RunResult> RunInTurns(const std::string& lockPath,
                                  const std::vector<std::vector<std::string>>& runs,
                                  const RunOptions& options) {
  HeldLock held(lockPath);
  EXPECT_GE(held.Descriptor, 0) << lockPath;
  std::vector<RunResult> results(runs.size());
  std::vector<std::thread> threads;
  for (std::size_t at = 0; at < runs.size(); ++at) {
    threads.emplace_back([&, at] { results[at] = RunZantu(runs[at], options); });
  }
  EXPECT_TRUE(AwaitLockWaiters(lockPath, static_cast<int>(runs.size())))
      << LockWaitersOn(lockPath).size() << " of " << runs.size() << " runs wait for the lock";
  held.Release();
  for (std::thread& thread : threads) thread.join();
  return results;
}

// A workspace of one area per run, each with origins of its own, so that every block tells
// which run wrote it; Block(k) is what run k writes, as a run alone writes it.
struct Workspace {
  explicit Workspace(int runs) : Options(FixedRunOptions()) {
    ::chmod(Directory.Root.c_str(), 0755);
    for (int run = 1; run <= runs; ++run) {
      std::vector<FidoMessage> messages(static_cast<std::size_t>(run) + 1);
      for (std::size_t at = 0; at < messages.size(); ++at) {
        std::string node = std::to_string(run) + "/" + std::to_string(at % 2);
        messages[at].Body = EchomailText({"Hello."}, "* Origin: Run " + node + " (1:" + node + ")");
      }
      WriteFidoArea(Area(run), messages);
      ::chmod(Area(run).c_str(), 0755);
      RunResult alone = RunZantu({"/P" + Area(run), "/F-" + Directory.Path("alone.txt")}, Options);
      EXPECT_EQ(alone.ExitCode, 0) << Escaped(alone.Output);
      Blocks.push_back(ReadFileBytes(Directory.Path("alone.txt")));
    }
    ::unlink(Directory.Path("alone.txt").c_str());
  }
  static RunOptions FixedRunOptions() {
    RunOptions options;
    options.Environment = FixedClock("2026-03-07 09:05:03");
    return options;
  }
  std::string Area(int run) const { return Directory.Path("area" + std::to_string(run)); }
  std::string Report() const { return Directory.Path("report.txt"); }
  std::string LockFile() const { return Directory.Path(".report.txt.zantu-lock"); }
  const std::string& Block(int run) const { return Blocks[static_cast<std::size_t>(run) - 1]; }
  // The arguments of run k: its area, and /F+ or /F- on the report.
  std::vector<std::string> Arguments(int run, const std::string& option) const {
    return {"/P" + Area(run), option + Report()};
  }
  // Whether text is a run of whole blocks of the runs listed, each at most once, in any
  // order; every one of them when all is set.
  bool IsBlocksOf(std::string_view text, std::vector<int> runs, bool all) const {
    while (!text.empty()) {
      auto next = std::find_if(runs.begin(), runs.end(),
                               [&](int run) { return text.starts_with(Block(run)); });
      if (next == runs.end()) return false;
      text.remove_prefix(Block(*next).size());
      runs.erase(next);
    }
    return !all || runs.empty();
  }
  // Only the report and the areas: no lock file, no temporary file.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const std::string& name : FilesIn(Directory.Root)) {
      if (!name.starts_with("area")) names.push_back(name);
    }
    return names;
  }
  TempDir Directory;
  RunOptions Options;
  std::vector<std::string> Blocks;
};

void ExpectAllFinished(const std::vector<RunResult>& results) {
  for (const RunResult& result : results) {
    EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
    EXPECT_TRUE(result.Output.ends_with("Finished!\n")) << Escaped(result.Output);
  }
}

// Appending runs that wait together: every block lands whole after the kept part (the old
// file up to its Ctrl-Z), whether the file was there or the first of them creates it, and the
// lock file that the last one leaves is gone.
TEST(ConcurrentReports, AppendingRunsAllAddTheirBlocksWhole) {
  const std::string earlier = "Reports of the echo\r\n";
  for (int count : {2, 4}) {
    for (bool exists : {true, false}) {
      SCOPED_TRACE(std::to_string(count) + " runs, " + (exists ? "onto a file" : "no file yet"));
      Workspace workspace(count);
      if (exists) WriteFileBytes(workspace.Report(), earlier + "\x1a" + "tail cut off");
      std::vector<std::vector<std::string>> runs;
      std::vector<int> all;
      for (int run = 1; run <= count; ++run) {
        runs.push_back(workspace.Arguments(run, "/F+"));
        all.push_back(run);
      }
      ExpectAllFinished(RunInTurns(workspace.LockFile(), runs, workspace.Options));
      std::string report = ReadFileBytes(workspace.Report());
      std::string kept = exists ? earlier : "";
      ASSERT_TRUE(report.starts_with(kept)) << Escaped(report);
      EXPECT_TRUE(workspace.IsBlocksOf(std::string_view(report).substr(kept.size()), all, true))
          << Escaped(report);
      EXPECT_EQ(workspace.Left(), std::vector<std::string>{"report.txt"});
    }
  }
}

// Replacing runs, alone or among appending ones: the file ends as one whole report of a /F-
// run, followed only by whole blocks of /F+ runs that came after it, each at most once.
TEST(ConcurrentReports, ReplacingRunsLeaveOneWholeReportAndTheBlocksAfterIt) {
  struct Row {
    std::vector<std::string> Options;  // run k's option
  } rows[] = {
      {{"/F-", "/F-"}},
      {{"/F-", "/F-", "/F-", "/F-"}},
      {{"/F-", "/F+"}},
      {{"/F+", "/F-", "/F+", "/F-"}},
      {{"/F+", "/F+", "/F+", "/F-"}},
  };
  for (const Row& row : rows) {
    for (bool exists : {true, false}) {
      std::string trace;
      for (const std::string& option : row.Options) trace += option + " ";
      SCOPED_TRACE(trace + (exists ? "onto a file" : "no file yet"));
      int count = static_cast<int>(row.Options.size());
      Workspace workspace(count);
      if (exists) WriteFileBytes(workspace.Report(), "an old report\r\n");
      std::vector<std::vector<std::string>> runs;
      std::vector<int> replacing, appending;
      for (int run = 1; run <= count; ++run) {
        const std::string& option = row.Options[static_cast<std::size_t>(run) - 1];
        runs.push_back(workspace.Arguments(run, option));
        (option == "/F-" ? replacing : appending).push_back(run);
      }
      ExpectAllFinished(RunInTurns(workspace.LockFile(), runs, workspace.Options));
      std::string report = ReadFileBytes(workspace.Report());
      auto first = std::find_if(replacing.begin(), replacing.end(),
                                [&](int run) { return report.starts_with(workspace.Block(run)); });
      ASSERT_NE(first, replacing.end()) << Escaped(report);
      std::string_view after = std::string_view(report).substr(workspace.Block(*first).size());
      EXPECT_TRUE(workspace.IsBlocksOf(after, appending, false)) << Escaped(report);
      EXPECT_EQ(workspace.Left(), std::vector<std::string>{"report.txt"});
    }
  }
}

// A lock file whose run was killed outright holds no lock: the next run takes it, and removes
// it when done.
TEST(ConcurrentReports, ALockFileLeftByAKilledRunBlocksNoLaterRun) {
  Workspace workspace(1);
  WriteFileBytes(workspace.Report(), "earlier\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    HeldLock held(workspace.LockFile());
    char byte = held.Descriptor >= 0 ? 'y' : 'n';
    [[maybe_unused]] ssize_t sent = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(byte, 'y');
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(FileExists(workspace.LockFile()));
  RunResult result = RunZantu(workspace.Arguments(1, "/F+"), workspace.Options);
  EXPECT_EQ(result.ExitCode, 0) << Escaped(result.Output);
  EXPECT_EQ(ReadFileBytes(workspace.Report()), "earlier\r\n" + workspace.Block(1));
  EXPECT_EQ(workspace.Left(), std::vector<std::string>{"report.txt"});
}

// A run stopped while it waits for its turn leaves everything as it was: the report file, and
// the lock file, which is another run's to remove.
TEST(ConcurrentReports, ARunStoppedWhileItWaitsLeavesTheOtherRunsLockFile) {
  Workspace workspace(1);
  WriteFileBytes(workspace.Report(), "earlier\r\n");
  const std::string lockFile = workspace.LockFile();
  HeldLock held(lockFile);
  ASSERT_GE(held.Descriptor, 0);
  RunResult result;
  std::thread run([&] { result = RunZantu(workspace.Arguments(1, "/F+"), workspace.Options); });
  bool waiting = AwaitLockWaiters(lockFile, 1);
  std::vector<int> waiters = LockWaitersOn(lockFile);
  if (waiting && !waiters.empty()) ::kill(waiters.front(), SIGTERM);
  held.Release();  // should the run not have waited, it must not wait for ever
  run.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(result.ExitCode, 128 + SIGTERM) << Escaped(result.Output);
  EXPECT_EQ(ReadFileBytes(workspace.Report()), "earlier\r\n");
  EXPECT_EQ(workspace.Left(), (std::vector<std::string>{".report.txt.zantu-lock", "report.txt"}));
}

// Where the directory takes no new file (here for nobody), a run writes the report into the
// file itself under the report file's own lock, and a run that may replace the file takes the
// same lock after its lock file's: nobody's runs wait on the old file while root's replaces
// it, then find the new one; every block lands whole, and the file keeps its owner and bits.
TEST(ConcurrentReports, RunsThatWriteTheFileInPlaceTakeTurnsWithThoseThatReplaceIt) {
  if (std::string why = WhyNobodyCannotRunZantu(); !why.empty()) GTEST_SKIP() << why;
  Workspace workspace(3);
  // The clock is fixed after the change of user: a preloaded libfaketime shares state that
  // it makes as the user it starts as.
  RunOptions asNobody;
  asNobody.RunAsUser = NobodyUser;
  asNobody.Prefix = {"env"};
  for (const std::string& entry : workspace.Options.Environment) asNobody.Prefix.push_back(entry);
  WriteFileBytes(workspace.Report(), "earlier\r\n\x1a");
  ::chmod(workspace.Report().c_str(), 0666);
  HeldLock held(workspace.Report());
  ASSERT_GE(held.Descriptor, 0);
  std::vector<RunResult> results(3);
  std::vector<std::thread> threads;
  for (int run = 1; run <= 2; ++run) {
    threads.emplace_back([&, run] {
      results[static_cast<std::size_t>(run) - 1] =
          RunZantu(workspace.Arguments(run, "/F+"), asNobody);
    });
  }
  ASSERT_TRUE(AwaitLockWaiters(workspace.Report(), 2));
  threads.emplace_back(
      [&] { results[2] = RunZantu(workspace.Arguments(3, "/F+"), workspace.Options); });
  ASSERT_TRUE(AwaitLockWaiters(workspace.Report(), 3));
  held.Release();
  for (std::thread& thread : threads) thread.join();
  ExpectAllFinished(results);
  std::string report = ReadFileBytes(workspace.Report());
  ASSERT_TRUE(report.starts_with("earlier\r\n")) << Escaped(report);
  EXPECT_TRUE(workspace.IsBlocksOf(std::string_view(report).substr(9), {1, 2, 3}, true))
      << Escaped(report);
  struct stat info {};
  ASSERT_EQ(::stat(workspace.Report().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(workspace.Left(), std::vector<std::string>{"report.txt"});
}

}  // namespace
}  // namespace zantu::testing
