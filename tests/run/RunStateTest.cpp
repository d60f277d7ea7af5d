// The two tables, the origin table's growth, and the out-of-memory stop through the
// allocation seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(RunStateTables, IdenticalOriginsShareOneCountedEntry) {
  RunState state;
  AllocateTables(state);
  // Differing only in case or in a byte past the 80 kept are different, and the same texts.
  const char* collected[] = {"Alpha (1:2/3)", "Beta",  "alpha (1:2/3)", "Alpha (1:2/3)",
                             "Beta",          "Gamma", "Alpha (1:2/3)"};
  for (const char* text : collected) AppendOrigin(state, text);
  AppendOrigin(state, std::string(79, 'o') + "x");
  AppendOrigin(state, std::string(79, 'o') + "y");
  EXPECT_EQ(state.OriginsCollected, 9);
  struct Expected {
    std::string Text;
    std::int32_t Count;
  } entries[] = {{" Alpha (1:2/3)", 3},
                 {" Beta", 2},
                 {" alpha (1:2/3)", 1},
                 {" Gamma", 1},
                 {" " + std::string(79, 'o'), 2}};
  ASSERT_EQ(state.OriginCount, 5);
  for (std::int32_t number = 1; number <= 5; ++number) {
    EXPECT_EQ(state.OriginTable[number].Text.View(), entries[number - 1].Text) << number;
    EXPECT_EQ(state.OriginTable[number].Count, entries[number - 1].Count) << number;
  }

  // Ascending keeps the order of first collection; the index is given back either way.
  FinishCollecting(state);
  EXPECT_EQ(state.OriginTable[1].Text.View(), " Alpha (1:2/3)");
  EXPECT_EQ(state.OriginTable[5].Count, 2);
  EXPECT_EQ(state.OriginSlots, nullptr);
  EXPECT_EQ(state.LastCollected, nullptr);
  ReleaseTables(state);
}

TEST(RunStateTables, DescendingOrdersEntriesByTheirLatestOrigin) {
  struct Case {
    std::vector<std::string> Collected;
    std::vector<std::string> Order;  // after FinishCollecting
  } cases[] = {
      {{"a", "b", "a", "c"}, {" b", " a", " c"}},
      {{"a", "b", "c"}, {" a", " b", " c"}},
      {{"c", "b", "a", "b", "c"}, {" a", " b", " c"}},
      {{"x"}, {" x"}},
      {{"1", "2", "3", "4", "5", "1", "3", "5", "2"}, {" 4", " 1", " 3", " 5", " 2"}},
  };
  for (const Case& row : cases) {
    RunState state;
    AllocateTables(state);
    state.Descending = true;
    for (const std::string& text : row.Collected) AppendOrigin(state, text);
    FinishCollecting(state);
    std::vector<std::string> order;
    std::int32_t origins = 0;
    for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
      order.emplace_back(state.OriginTable[number].Text.View());
      origins += state.OriginTable[number].Count;
    }
    EXPECT_EQ(order, row.Order) << row.Collected.size();
    EXPECT_EQ(origins, std::int32_t(row.Collected.size()));
    ReleaseTables(state);
  }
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
                                  AppendOrigin(state, "fits " + std::to_string(origin));
                                  AppendOrigin(state, "fits " + std::to_string(origin));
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
