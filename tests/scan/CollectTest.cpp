// Collecting origins: the table grows, identical texts share a counted entry, and a
// descending run keeps each entry's latest origin for the tally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/RunState.h"
#include "support/Collecting.h"
#include "tally/Tally.h"

namespace zantu {
namespace {

// Feeds origin texts straight into a RunState's tables, with no message base involved, and checks
// the entries that result. Each test works between AllocateTables and ReleaseTables; in between,
// AppendOrigin either adds an entry or raises the Count of the one that has the same text. Entries
// are numbered from 1, and their stored text begins with a blank that the caller did not pass. For
// a descending run OrderByLatestOrigin comes after the last AppendOrigin and leaves LastCollected
// null.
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
  // The stored blank takes the first of the 80 bytes kept, so 79 letters fill the entry and the x
  // or y would be byte 81. Both calls land on one entry with Count 2.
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

  // Ascending keeps no latest-origin record.
  EXPECT_EQ(state.LastCollected, nullptr);
  ReleaseTables(state);
}

TEST(RunStateTables, DescendingOrdersEntriesByTheirLatestOrigin) {
  struct Case {
    std::vector<std::string> Collected;
    std::vector<std::string> Order;  // after OrderByLatestOrigin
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
    // Set before the first AppendOrigin, because an ascending run keeps no latest-origin record to
    // order by.
    state.Descending = true;
    for (const std::string& text : row.Collected) AppendOrigin(state, text);
    OrderByLatestOrigin(state);
    EXPECT_EQ(state.LastCollected, nullptr);
    std::vector<std::string> order;
    std::int32_t origins = 0;
    for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
      order.emplace_back(state.OriginTable[number].Text.View());
      origins += state.OriginTable[number].Count;
    }
    // In the first row a is collected as origins 1 and 3, b as 2 and c as 4. The latest numbers
    // are thus 3, 2 and 4, which puts b first, then a, then c.
    EXPECT_EQ(order, row.Order) << row.Collected.size();
    EXPECT_EQ(origins, std::int32_t(row.Collected.size()));
    ReleaseTables(state);
  }
}

}  // namespace
}  // namespace zantu
