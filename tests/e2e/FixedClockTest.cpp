// The tests' fixed clock leaves nothing behind: libfaketime keeps its state under the process
// id in /dev/shm, the program's _exit skips its removal, and a later process that is given the
// same id refuses to start. Only the ids of the runs here are looked at, so the tests running
// beside these cannot disturb them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"

namespace zantu::testing {
namespace {

// What libfaketime keeps under process id: empty when nothing is left.
std::string ClockStateOf(pid_t process) {
  std::string id = std::to_string(process);
  std::string left;
  for (std::string path : {"/dev/shm/faketime_shm_" + id, "/dev/shm/sem.faketime_sem_" + id}) {
    if (FileExists(path)) left += path + " ";
  }
  return left;
}

std::vector<std::string> WithFixedClock(const std::vector<std::string>& words) {
  std::vector<std::string> line = {"env"};
  for (const std::string& entry : FixedClock("2026-03-07 09:05:03")) line.push_back(entry);
  line.insert(line.end(), words.begin(), words.end());
  return line;
}

TEST(FixedClock, RunsLeaveNoClockStateUnderTheirProcessId) {
  TempDir dir;
  FidoMessage message;
  message.Body = "* Origin: Clock Point (2:5020/1)\r";
  WriteFidoArea(dir.Path("area"), {message});
  RunOptions options;
  options.Environment = FixedClock("2026-03-07 09:05:03");
  const struct {
    std::vector<std::string> Arguments;
    int ExitCode;
  } runs[] = {
      {{"/P" + dir.Path("area"), "/F-" + dir.Path("report.txt")}, 0},
      {{"/P" + dir.Path("missing")}, 2},
  };
  for (const auto& run : runs) {
    RunResult result = RunZantu(run.Arguments, options);
    EXPECT_EQ(result.ExitCode, run.ExitCode) << result.Errors;
    EXPECT_GT(result.Process, 0);
    EXPECT_EQ(ClockStateOf(result.Process), "") << run.Arguments[0];
  }
  EXPECT_NE(ReadFileBytes(dir.Path("report.txt")).find(" on 07 Mar 09:05:03"), std::string::npos);

  // In a terminal, alone and at the head of a pipeline.
  for (std::string into : {"", " | cat"}) {
    TmuxSession terminal(ProgramLine(WithFixedClock({ZantuBinary(), "/P" + dir.Path("area"),
                                                     "/F-" + dir.Path("shown.txt")})) +
                             into,
                         80, 25);
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
    std::istringstream ids(ReadFileBytes(terminal.Files.Path("ids")));
    int programs = 0;
    for (pid_t id; ids >> id; ++programs) EXPECT_EQ(ClockStateOf(id), "") << into;
    EXPECT_EQ(programs, 1) << into;
  }
}

}  // namespace
}  // namespace zantu::testing
