// The process end hook through which the fuzz harness regains control when a run stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/Console.h"
#include "platform/System.h"
#include "run/Driver.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

// Runs body in a child whose standard output is outputPath; its exit status.
int InChild(const std::string& outputPath, const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || ::dup2(output, 1) < 0) ::_exit(99);
    body();
    ::_exit(98);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProcessEndHook, AStopReachesTheHookWithItsCodeAfterTheOutputIsFlushed) {
  testing::TempDir dir;
  int status = InChild(dir.Path("out"), [] {
    SetProcessEndHook([](int code) { throw code; });
    try {
      StopWithError("Nothing to do!");
    } catch (int code) {
      ::_exit(code == ExitFailure ? 42 : 43);
    }
  });
  EXPECT_EQ(status, 42);
  EXPECT_NE(testing::ReadFileBytes(dir.Path("out")).find("ERROR: Nothing to do!\r\n"),
            std::string::npos);
}

TEST(ProcessEndHook, AHookThatReturnsStillEndsTheProcess) {
  testing::TempDir dir;
  static std::string marker;
  marker = dir.Path("called");
  int status = InChild(dir.Path("out"), [] {
    SetProcessEndHook([](int) { testing::WriteFileBytes(marker, "yes"); });
    EndProcess(5);
  });
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(testing::FileExists(marker));
}

}  // namespace
}  // namespace zantu
