// The process end hook through which the fuzz harness regains control when a run stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/system/System.h"
#include "run/Stops.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

TEST(ProcessEndHook, AStopReachesTheHookWithItsCodeAfterTheOutputIsFlushed) {
  testing::TempDir dir;
  int status = testing::ExitCodeInChild(dir.Path("out"), [] {
    // Throwing carries control out of StopWithError into the catch below, as a harness would take
    // it back. The child then ends with 42 if the code was ExitFailure and with 43 if it was
    // another.
    SetProcessEndHook([](int code) { throw code; });
    try {
      StopWithError("Nothing to do!");
    } catch (int code) {
      ::_exit(code == ExitFailure ? 42 : 43);
    }
  });
  EXPECT_EQ(status, 42);
  // _exit flushes no stdio buffers, so the message can be in the file only if it was written out
  // before the hook threw.
  EXPECT_NE(testing::ReadFileBytes(dir.Path("out")).find("ERROR: Nothing to do!\n"),
            std::string::npos);
}

TEST(ProcessEndHook, AHookThatReturnsStillEndsTheProcess) {
  testing::TempDir dir;
  // Static storage lets the hook's lambda use it without a capture.
  static std::string marker;
  marker = dir.Path("called");
  int status = testing::ExitCodeInChild(dir.Path("out"), [] {
    SetProcessEndHook([](int) { testing::WriteFileBytes(marker, "yes"); });
    EndProcess(5);
  });
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(testing::FileExists(marker));
}

}  // namespace
}  // namespace zantu
