// The scans' working buffers: a failed allocation stops the run before the progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ScanTestSupport.h"
#include "fixtures/Fixtures.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "scan/Scan.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Runs body in a death-test child with standard output going to path and no terminal.
void InChildWithOutputTo(const std::string& path, const std::function<void()>& body) {
  ::setsid();
  int output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(output, 1);
  StartConsole();
  body();
  FlushConsole();
  std::_Exit(99);  // the scan returned
}

TEST(ScanOutOfMemory, EachWorkingBufferIsTested) {
  GTEST_FLAG_SET(death_test_style, "fast");
  FlushConsole();  // the children must not repeat what earlier tests wrote
  TempDir base;
  FidoMessage message;
  message.Body = "* Origin: Somewhere (1:2/3)\r";
  WriteFidoArea(base.Path("area"), {message});
  WriteFileBytes(base.Path("echo.sqd"), "* Origin: Somewhere (1:2/3)\r");
  const std::string output = base.Path("stdout");

  // A descending run also records each entry's latest origin, in a block of its own.
  bool descending = true;
  auto fido = [&](int allocationsToPass) {
    InChildWithOutputTo(output, [&] {
      TableState table;
      table.State.Descending = descending;
      table.State.MsgFileList[1] = base.Path("area") + "/*.MSG";
      ListMessageFiles(table.State);
      FailAllocationAfter(allocationsToPass);
      ScanFidoMessages(table.State);
    });
  };
  for (int allocationsToPass : {0, 1, 2}) {  // line buffer, origin-taken flag, header buffer
    EXPECT_EXIT(fido(allocationsToPass), ::testing::ExitedWithCode(2), "") << allocationsToPass;
    EXPECT_EQ(ReadFileBytes(output), "\r\nNot enough memory!") << allocationsToPass;
  }
  // The collecting index: the latest collected origin of each entry (descending only), then
  // its slots.
  for (bool each : {true, false}) {
    descending = each;
    int blocks = descending ? 5 : 4;
    for (int allocationsToPass = 3; allocationsToPass < blocks; ++allocationsToPass) {
      EXPECT_EXIT(fido(allocationsToPass), ::testing::ExitedWithCode(2), "") << allocationsToPass;
      std::string shown = ReadFileBytes(output);
      EXPECT_NE(shown.find("Processing message"), std::string::npos) << allocationsToPass;
      EXPECT_TRUE(shown.ends_with("\r\nNot enough memory!")) << allocationsToPass;
    }
    EXPECT_EXIT(fido(blocks), ::testing::ExitedWithCode(99), "") << descending;
    EXPECT_NE(ReadFileBytes(output).find("Processing message"), std::string::npos);
  }

  auto squish = [&](int allocationsToPass) {
    InChildWithOutputTo(output, [&] {
      TableState table;
      table.State.Descending = true;
      table.State.SquishMode = true;
      table.State.MsgPath = base.Path("echo");
      table.State.SquishDataPath = ExpandPath(base.Path("echo.sqd"));
      FailAllocationAfter(allocationsToPass);
      ScanSquishData(table.State);
    });
  };
  EXPECT_EXIT(squish(0), ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(ReadFileBytes(output), "\r\nNot enough memory!");
  for (int allocationsToPass : {1, 2}) {
    EXPECT_EXIT(squish(allocationsToPass), ::testing::ExitedWithCode(2), "") << allocationsToPass;
    EXPECT_EQ(ReadFileBytes(output), "Processing origin 0    in " + ExpandPath(base.Path("echo")) +
                                         "\r\nNot enough memory!")
        << allocationsToPass;
  }
  EXPECT_EXIT(squish(3), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(ReadFileBytes(output),
            "Processing origin 0    in " + ExpandPath(base.Path("echo")) + "1");
}

}  // namespace
}  // namespace zantu::testing
