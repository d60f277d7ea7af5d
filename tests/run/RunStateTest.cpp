// The two tables, and the out-of-memory stop when memory runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/System.h"
#include "run/ChildOutput.h"
#include "run/Options.h"
#include "run/RunState.h"
#include "scan/Collect.h"
#include "support/MemoryLimit.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::LimitMemory;
using testing::ReadFileBytes;
using testing::TempDir;

TEST(RunStateTables, HoldTheirFullCapacityAndOriginsKeepTheirText) {
  RunState state;
  AllocateTables(state);
  ASSERT_GE(state.OriginTableSize, InitialOriginTableSize);
  state.MsgFileList[MsgFileListSlots] = std::string(300, 'p');  // slots are never cut
  EXPECT_EQ(state.MsgFileList[MsgFileListSlots].size(), 300u);

  AppendOrigin(state, "Somewhere BBS (2:5020/1)");
  AppendOrigin(state, std::string(100, 'o'));
  AppendOrigin(state, "");
  ASSERT_EQ(state.OriginCount, 3);
  EXPECT_EQ(state.OriginTable[1].Text.View(), " Somewhere BBS (2:5020/1)");
  EXPECT_EQ(state.OriginTable[2].Text.View(), " " + std::string(79, 'o'));
  EXPECT_EQ(state.OriginTable[3].Text.View(), " ");
  for (int entry = 1; entry <= 3; ++entry) EXPECT_EQ(state.OriginTable[entry].Count, 1);
  ReleaseTables(state);
  EXPECT_EQ(state.OriginTable, nullptr);
  EXPECT_EQ(state.MsgFileList, nullptr);
}

class OutOfMemoryStop : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    FlushConsole();  // the child must not repeat what earlier tests wrote
  }
  TempDir Directory;
  std::string OutputPath = Directory.Path("stdout");
};

TEST_F(OutOfMemoryStop, TablesThatCannotBeHadStopBeforeAnyArgumentIsExamined) {
  // The tables take tens of kilobytes; below that every run stops for memory, whatever its
  // words, and the first budget that holds both runs on to the words' own verdict.
  const std::vector<std::string> rows[] = {{}, {"/nonsense", "/X"}, {"/X"}};
  for (const std::vector<std::string>& words : rows) {
    std::size_t budget = 0;
    for (;; budget += 4096) {
      EXPECT_EXIT(RunWithOutputTo(OutputPath,
                                  [&] {
                                    LimitMemory(budget);
                                    RunState state;
                                    ParseOptions(state, words);
                                  }),
                  ::testing::ExitedWithCode(ExitFailure), "")
          << budget;
      std::string shown = ReadFileBytes(OutputPath);
      if (shown != "\r\nNot enough memory!") {
        EXPECT_TRUE(shown.starts_with("\r\n\r\nERROR: ")) << budget << ": " << shown;
        break;
      }
    }
    EXPECT_GE(budget, sizeof(OriginEntry) * InitialOriginTableSize) << words.size();
  }
}

TEST_F(OutOfMemoryStop, FailedGrowthOfTheOriginTableStops) {
  EXPECT_EXIT(RunWithOutputTo(OutputPath,
                              [] {
                                RunState state;
                                AllocateTables(state);
                                for (int origin = 0; origin < InitialOriginTableSize; ++origin) {
                                  AppendOrigin(state, "fits " + std::to_string(origin));
                                  AppendOrigin(state, "fits " + std::to_string(origin));
                                }
                                WriteText("Scanning");
                                LimitMemory(0);
                                AppendOrigin(state, "one too many");
                                WriteText("not reached");
                              }),
              ::testing::ExitedWithCode(ExitFailure), "");
  EXPECT_EQ(ReadFileBytes(OutputPath), "Scanning\r\nNot enough memory!");
}

}  // namespace
}  // namespace zantu
