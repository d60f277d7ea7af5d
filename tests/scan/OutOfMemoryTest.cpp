// The scans when memory runs out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ScanTestSupport.h"
#include "fixtures/Fixtures.h"
#include "platform/console/Console.h"
#include "platform/paths/PathRules.h"
#include "platform/system/System.h"
#include "scan/Parts.h"
#include "scan/Scan.h"
#include "support/MemoryLimit.h"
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

// Memory running out at any point of a scan stops the run with exactly "Not enough memory!",
// after whatever the scan had shown; with enough memory the same scan runs to its end.
TEST(ScanOutOfMemory, MemoryRunningOutAtAnyPointStopsCleanly) {
  GTEST_FLAG_SET(death_test_style, "fast");
  FlushConsole();  // the children must not repeat what earlier tests wrote
  TempDir base;
  // Enough distinct origins that the table and the index must grow.
  std::vector<FidoMessage> messages;
  std::vector<JamMessage> jam;
  std::string squish;
  for (int k = 0; k < 700; ++k) {
    std::string origin =
        "* Origin: Station " + std::to_string(k) + " (1:2/" + std::to_string(k) + ")";
    FidoMessage message;
    message.Body = origin + "\r";
    messages.push_back(message);
    JamMessage row;
    row.Text = origin + "\r";
    jam.push_back(row);
    for (int copy = 0; copy < 4; ++copy) squish += origin + std::to_string(copy) + "\r";
  }
  WriteFidoArea(base.Path("area"), messages);
  WriteFileBytes(base.Path("echo.sqd"), squish);
  WriteJamBase(base.Path("jam"), JamBaseBytes(jam));
  const std::string output = base.Path("stdout");

  const struct {
    const char* Name;
    std::function<void(RunState&)> Scan;
    std::string Started;  // what the scan shows once its buffers are had
  } scans[] = {
      {"fido",
       [&](RunState& state) {
         state.MsgFileList[1] = base.Path("area") + "/*.MSG";
         ListMessageFiles(state);
         ScanFidoMessages(state);
       },
       "Processing message"},
      {"squish",
       [&](RunState& state) {
         state.SquishMode = true;
         state.MsgPath = base.Path("echo");
         state.SquishDataPath = base.Path("echo.sqd");
         SetScanSizes({16384, 0, 2});  // memory runs out on either thread
         ScanSquishData(state);
       },
       "Processing origin "},
      {"jam",
       [&](RunState& state) {
         state.JamMode = true;
         state.MsgPath = base.Path("jam");
         state.JamHeaderPath = base.Path("jam.jhr");
         state.JamIndexPath = base.Path("jam.jdx");
         state.JamTextPath = base.Path("jam.jdt");
         SetScanSizes({64, 0, 2});
         ScanJamBase(state);
       },
       "Processing message "},
  };
  for (const auto& scan : scans) {
    for (bool descending : {false, true}) {
      std::size_t budget = 0;
      int stops = 0;
      for (;; budget = budget < 4096 ? budget + 64 : budget * 5 / 4) {
        auto run = [&] {
          InChildWithOutputTo(output, [&] {
            TableState table;
            table.State.Descending = descending;
            LimitMemory(budget);
            scan.Scan(table.State);
          });
        };
        std::string where = std::string(scan.Name) + (descending ? " descending" : "") +
                            ", budget " + std::to_string(budget);
        if (budget > (std::size_t(64) << 20)) FAIL() << where << ": never completed";
        auto stoppedOrReturned = [](int status) {
          return WIFEXITED(status) && (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 99);
        };
        EXPECT_EXIT(run(), stoppedOrReturned, "") << where;
        std::string shown = ReadFileBytes(output);
        if (!shown.ends_with("\nNot enough memory!")) {
          // The scan returned: every origin was collected and nothing was said of memory.
          EXPECT_NE(shown.find(scan.Started), std::string::npos) << where;
          EXPECT_EQ(shown.find("memory"), std::string::npos) << where;
          break;
        }
        ++stops;
        // Either before the progress line or after it, never in the middle of anything else.
        EXPECT_TRUE(shown == "\nNot enough memory!" || shown.starts_with(scan.Started))
            << where << ": " << Escaped(shown);
      }
      EXPECT_GT(stops, 2) << scan.Name;
    }
  }
}

}  // namespace
}  // namespace zantu::testing
