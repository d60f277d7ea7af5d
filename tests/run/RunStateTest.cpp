// The two tables, the origin table's growth, and the out-of-memory stop through the
// allocation seam.
#include <gtest/gtest.h>

#include <string>

#include "platform/Console.h"
#include "platform/System.h"
#include "run/ChildOutput.h"
#include "run/Options.h"
#include "run/RunState.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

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

TEST(RunStateTables, OriginTableGrowsWithoutLosingEntries) {
  RunState state;
  AllocateTables(state);
  constexpr std::int32_t Origins = 100000;
  for (std::int32_t origin = 1; origin <= Origins; ++origin) {
    AppendOrigin(state, "Node " + std::to_string(origin));
  }
  ASSERT_EQ(state.OriginCount, Origins);
  ASSERT_GE(state.OriginTableSize, Origins);
  for (std::int32_t origin = 1; origin <= Origins; ++origin) {
    ASSERT_EQ(state.OriginTable[origin].Text.View(), " Node " + std::to_string(origin));
    ASSERT_EQ(state.OriginTable[origin].Count, 1);
  }
  ReleaseTables(state);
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

TEST_F(OutOfMemoryStop, EitherTableFailingStopsBeforeAnyArgumentIsExamined) {
  struct Row {
    int allocationsToPass;
    std::vector<std::string> words;
  } rows[] = {
      {0, {}},  // the origin table, even with no arguments
      {0, {"/nonsense", "/X"}},
      {1, {}},  // the message file list
      {1, {"/X"}},
  };
  for (const Row& row : rows) {
    EXPECT_EXIT(RunWithOutputTo(OutputPath,
                                [&] {
                                  FailAllocationAfter(row.allocationsToPass);
                                  RunState state;
                                  ParseOptions(state, row.words);
                                }),
                ::testing::ExitedWithCode(ExitFailure), "")
        << row.allocationsToPass;
    EXPECT_EQ(ReadFileBytes(OutputPath), "\r\nNot enough memory!") << row.allocationsToPass;
  }
}

TEST_F(OutOfMemoryStop, FailedGrowthOfTheOriginTableStops) {
  EXPECT_EXIT(RunWithOutputTo(OutputPath,
                              [] {
                                RunState state;
                                AllocateTables(state);
                                for (int origin = 0; origin < InitialOriginTableSize; ++origin) {
                                  AppendOrigin(state, "fits");
                                }
                                WriteText("Scanning");
                                FailAllocationAfter(0);
                                AppendOrigin(state, "one too many");
                                WriteText("not reached");
                              }),
              ::testing::ExitedWithCode(ExitFailure), "");
  EXPECT_EQ(ReadFileBytes(OutputPath), "Scanning\r\nNot enough memory!");
}

}  // namespace
}  // namespace zantu
