// The two tables, and the out-of-memory stop when memory runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/System.h"
#include "run/ChildOutput.h"
#include "run/Options.h"
#include "run/RunState.h"
#include "support/Collecting.h"
#include "support/MemoryLimit.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::LimitMemory;
using testing::ReadFileBytes;
using testing::TempDir;

// AppendOrigin and SizeMessageFileList do all the filling here, and both tables are read by entry
// number from 1, so a table's size is also the number of its last entry.
TEST(RunStateTables, HoldTheirFullCapacityAndOriginsKeepTheirText) {
  RunState state;
  AllocateTables(state);
  ASSERT_GE(state.OriginTableSize, InitialOriginTableSize);
  ASSERT_GE(state.MsgFileListSize, 1);
  // The message file list grows and shrinks keeping its paths, short ones (held inside the
  // string) and long ones alike; paths are never cut.
  state.MsgFileList[1] = "*.Msg";
  SizeMessageFileList(state, 5000);
  ASSERT_EQ(state.MsgFileListSize, 5000);
  EXPECT_EQ(state.MsgFileList[1], "*.Msg");
  // Entry 5000 is the last one, and a slot gained by growing must read as an empty string.
  EXPECT_EQ(state.MsgFileList[5000], "");
  state.MsgFileList[2] = "C:\\FIDO\\1.MSG";
  state.MsgFileList[3000] = std::string(300, 'p');
  SizeMessageFileList(state, 100000);
  // Shrinking to 3000 makes entry 3000 the last one left, so its 300-character path has to survive
  // both the growth and the cut right behind it.
  SizeMessageFileList(state, 3000);
  ASSERT_EQ(state.MsgFileListSize, 3000);
  EXPECT_EQ(state.MsgFileList[1], "*.Msg");
  EXPECT_EQ(state.MsgFileList[2], "C:\\FIDO\\1.MSG");
  EXPECT_EQ(state.MsgFileList[3000], std::string(300, 'p'));

  AppendOrigin(state, "Somewhere BBS (2:5020/1)");
  AppendOrigin(state, std::string(100, 'o'));
  AppendOrigin(state, "");
  ASSERT_EQ(state.OriginCount, 3);
  EXPECT_EQ(state.OriginTable[1].Text.View(), " Somewhere BBS (2:5020/1)");
  // A stored text is one blank plus at most 79 characters of the origin: of the 100 given here, 79
  // stay, which makes 80 with the blank.
  EXPECT_EQ(state.OriginTable[2].Text.View(), " " + std::string(79, 'o'));
  EXPECT_EQ(state.OriginTable[3].Text.View(), " ");
  for (int entry = 1; entry <= 3; ++entry) EXPECT_EQ(state.OriginTable[entry].Count, 1);
  ReleaseTables(state);
  EXPECT_EQ(state.OriginTable, nullptr);
  EXPECT_EQ(state.MsgFileList, nullptr);
  EXPECT_EQ(state.MsgFileListSize, 0);
}

class OutOfMemoryStop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fast style forks and runs the statement at once, so the child shares this fixture's
    // OutputPath and the loop's budget; the threadsafe style would start the test program again
    // and build the fixture anew.
    GTEST_FLAG_SET(death_test_style, "fast");
    FlushConsole();  // the child must not repeat what earlier tests wrote
  }
  TempDir Directory;
  // Declared after Directory because members are initialised in order and this one needs the
  // directory's path.
  std::string OutputPath = Directory.Path("stdout");
};

TEST_F(OutOfMemoryStop, TablesThatCannotBeHadStopBeforeAnyArgumentIsExamined) {
  // The tables take tens of kilobytes; below that every run stops for memory, whatever its
  // words, and the first budget that holds both runs on to the words' own verdict.
  const std::vector<std::string> rows[] = {{}, {"/nonsense", "/X"}, {"/X"}};
  for (const std::vector<std::string>& words : rows) {
    std::size_t budget = 0;
    for (;; budget += 4096) {
      // Both ends of the run give ExitFailure, so the exit code can't tell them apart; the
      // captured output does.
      EXPECT_EXIT(RunWithOutputTo(OutputPath,
                                  [&] {
                                    LimitMemory(budget);
                                    RunState state;
                                    ParseOptions(state, words);
                                  }),
                  ::testing::ExitedWithCode(ExitFailure), "")
          << budget;
      std::string shown = ReadFileBytes(OutputPath);
      if (shown != "\nNot enough memory!") {
        EXPECT_TRUE(shown.starts_with("\n\nERROR: ")) << budget << ": " << shown;
        break;
      }
    }
    // A run that got through on less than the origin table's own size would mean that the limit
    // was not in force.
    EXPECT_GE(budget, sizeof(OriginEntry) * InitialOriginTableSize) << words.size();
  }
}

TEST_F(OutOfMemoryStop, FailedGrowthOfATableStops) {
  const struct {
    const char* Table;
    void (*Grow)(RunState& state);
  } cases[] = {
      {"origins",
       [](RunState& state) {
         // All these calls come before the limit and must succeed; only the one after it may fail.
         for (int origin = 0; origin < InitialOriginTableSize; ++origin) {
           AppendOrigin(state, "fits " + std::to_string(origin));
           AppendOrigin(state, "fits " + std::to_string(origin));
         }
         // Text without a line end, to show that the stop message starts on a new row.
         WriteText("Scanning");
         LimitMemory(0);
         AppendOrigin(state, "one too many");
       }},
      {"message files",
       [](RunState& state) {
         SizeMessageFileList(state, 1000);
         WriteText("Scanning");
         LimitMemory(0);
         // One entry more than the list holds is enough to need memory.
         SizeMessageFileList(state, 1001);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(RunWithOutputTo(OutputPath,
                                [&] {
                                  RunState state;
                                  AllocateTables(state);
                                  c.Grow(state);
                                  // If the growth returned, this text would spoil the exact output
                                  // compared below.
                                  WriteText("not reached");
                                }),
                ::testing::ExitedWithCode(ExitFailure), "")
        << c.Table;
    EXPECT_EQ(ReadFileBytes(OutputPath), "Scanning\nNot enough memory!") << c.Table;
  }
}

}  // namespace
}  // namespace zantu
