/*
 * Checks how a tally folds neighbouring entries with the same key into one, and what the whole
 * tally leaves in the table. The merge tests write rows straight into the table, merge without
 * sorting and read the rows back, so the order given in a test is the order the merge sees. The
 * last two tests go through RunTally, where sorting first brings equal keys together and the
 * direction decides which spelling survives. Running out of memory ends the process, so that case
 * runs in a child.
 */
#include <gtest/gtest.h>

#include "platform/system/System.h"
#include "support/MemoryLimit.h"
#include "support/TestSupport.h"
#include "tally/Tally.h"
#include "tally/TallyTesting.h"

namespace zantu::testing {
namespace {

// TotalOrigins is a sum of origins, not a number of rows, so folding rows together leaves it
// unchanged.
struct Merged {
  std::vector<Row> Rows;
  std::int32_t TotalOrigins;
};

// Nothing is sorted here: equal keys that stand apart in rows stay apart. The result holds copies,
// made before run releases its tables at the end of the function.
Merged MergedRows(const std::vector<Row>& rows) {
  TallyState run;
  AddRows(run.State, rows);
  MergeDuplicates(run.State);
  return {RowsOf(run.State), run.State.TotalOrigins};
}

TEST(MergeKey, IsTheFirstTwentyUpperCasedBytes) {
  struct Case {
    std::string Text, Key;
  } cases[] = {
      {"", ""},
      {" abc", " ABC"},
      {" Some Bulletin Board One (1:2/3)", " SOME BULLETIN BOARD"},
      {"1:2/3.0", "1:2/3.0"},
      {std::string(19, 'q'), std::string(19, 'Q')},
      {std::string(20, 'q'), std::string(20, 'Q')},
      {std::string(21, 'q'), std::string(20, 'Q')},
      {" \xE4_`[z\x7f", " \xE4_`[Z\x7f"},
  };
  // The leading blank is one of the twenty bytes: blank, "Some", blank, "Bulletin", blank, "Board"
  // is 1 + 4 + 1 + 8 + 1 + 5 = 20, so " One" falls outside the key. In the last case only the z
  // changes; the byte 0xE4 and the signs around the letters keep their values.
  for (const Case& row : cases) {
    OriginEntry entry;
    entry.Text.Store(row.Text);
    EXPECT_EQ(std::string(MergeKey(entry).View()), row.Key) << Escaped(row.Text);
  }
}

TEST(MergeDuplicates, TheWorkedExampleInBothDirections) {
  std::vector<Row> ascending = {{" Alpha BBS (1:1/1)", 1},
                                {" alpha bbs (1:1/1)", 1},
                                {" Some Bulletin Board One (1:2/3)", 1},
                                {" Some Bulletin Board Two (1:2/4)", 1},
                                {" Zeta (1:3/4)", 1}};
  Merged merged = MergedRows(ascending);
  EXPECT_EQ(merged.Rows, (std::vector<Row>{{" Alpha BBS (1:1/1)", 2},
                                           {" Some Bulletin Board One (1:2/3)", 2},
                                           {" Zeta (1:3/4)", 1}}));
  EXPECT_EQ(merged.TotalOrigins, 5);

  // The first entry of a run gives the merged row its text. Fed backwards, the run of Some
  // Bulletin Board starts with Two, so Two survives here where One did above.
  std::vector<Row> descending(ascending.rbegin(), ascending.rend());
  merged = MergedRows(descending);
  EXPECT_EQ(merged.Rows, (std::vector<Row>{{" Zeta (1:3/4)", 1},
                                           {" Some Bulletin Board Two (1:2/4)", 2},
                                           {" alpha bbs (1:1/1)", 2}}));
  EXPECT_EQ(merged.TotalOrigins, 5);
}

TEST(MergeDuplicates, EdgeCases) {
  struct Case {
    const char* Name;
    std::vector<Row> Input, Output;
  } cases[] = {
      {"one entry", {{" Solo", 1}}, {{" Solo", 1}}},
      {"all one key", {{" same", 1}, {" SAME", 1}, {" Same", 1}, {" sAME", 1}}, {{" same", 4}}},
      {"no shared key", {{" a", 1}, {" b", 1}, {" c", 1}}, {{" a", 1}, {" b", 1}, {" c", 1}}},
      {"differ after the twentieth byte",
       {{" 1234567890123456789A", 1}, {" 1234567890123456789b", 1}, {" 123456789012345678", 1}},
       {{" 1234567890123456789A", 2}, {" 123456789012345678", 1}}},
      {"a text of twenty bytes is the key of longer ones",
       {{" 1234567890123456789", 1}, {" 1234567890123456789xyz", 1}},
       {{" 1234567890123456789", 2}}},
      {"short texts merge only when equal but for case",
       {{" ab", 1}, {" AB", 1}, {" abc", 1}, {" ab ", 1}},
       {{" ab", 2}, {" abc", 1}, {" ab ", 1}}},
      {"an entry stands for its count of origins: a run's count is their sum",
       {{" x", 5}, {" X", 7}, {" x", 1}, {" y", 2}, {" Y", 9}},
       {{" x", 13}, {" y", 11}}},
      {"addresses",
       {{"1:2/3.0", 1}, {"1:2/3.0", 1}, {"1:2/3.1", 1}},
       {{"1:2/3.0", 2}, {"1:2/3.1", 1}}},
      {"runs only, not the whole table",
       {{" a", 1}, {" b", 1}, {" A", 1}},
       {{" a", 1}, {" b", 1}, {" A", 1}}},
  };
  // A blank and 19 digits fill the twenty bytes of the key, so a letter after them is ignored,
  // while one digit fewer makes a different key. The run of x adds up to 5 + 7 + 1 = 13.
  for (const Case& row : cases) {
    Merged merged = MergedRows(row.Input);
    EXPECT_EQ(merged.Rows, row.Output) << row.Name;
    std::int32_t origins = 0;
    for (const Row& entry : row.Input) origins += entry.Count;
    EXPECT_EQ(merged.TotalOrigins, origins) << row.Name;
  }
}

TEST(MergeDuplicates, AnEmptyTableStaysEmpty) {
  Merged merged = MergedRows({});
  EXPECT_TRUE(merged.Rows.empty());
  EXPECT_EQ(merged.TotalOrigins, 0);
}

TEST(MergeDuplicates, StopsWhenItsSpareCannotBeHad) {
  ChildResult child = RunInChild([] {
    TallyState run;
    AddRows(run.State, {{" a", 1}, {" A", 1}});
    // Set only after AddRows, so that the table can still be allocated and the merge's own request
    // is the one that fails.
    LimitMemory(0);
    MergeDuplicates(run.State);
  });
  EXPECT_TRUE(child.Stopped);
  EXPECT_EQ(child.ExitCode, 2);
  EXPECT_EQ(child.Output, "\nNot enough memory!");
}

// One collection through the whole tally for each sort option.
TEST(Tally, FinalOrderAndSurvivingTextForEverySortOption) {
  std::vector<std::string> collected = {"Alpha BBS (1:1/1)",
                                        "mu (1:5/5)",
                                        "Zeta (1:3/4)",
                                        "Some Bulletin Board Two (1:2/4)",
                                        "Mu (1:5/5)",
                                        "alpha bbs (1:1/1)",
                                        "Some Bulletin Board One (1:2/3)",
                                        "MU (1:5/5)"};
  struct Case {
    const char* Option;
    bool SortByOrigin, Descending;
    std::vector<Row> Final;
  } cases[] = {
      {"/So+",
       true,
       false,
       {{" Alpha BBS (1:1/1)", 2},
        {" mu (1:5/5)", 3},
        {" Some Bulletin Board One (1:2/3)", 2},
        {" Zeta (1:3/4)", 1}}},
      {"/So-",
       true,
       true,
       {{" Zeta (1:3/4)", 1},
        {" Some Bulletin Board Two (1:2/4)", 2},
        {" MU (1:5/5)", 3},
        {" alpha bbs (1:1/1)", 2}}},
      {"/Sa+",
       false,
       false,
       {{" Zeta (1:3/4)", 1},
        {" Alpha BBS (1:1/1)", 2},
        {" Some Bulletin Board One (1:2/3)", 2},
        {" mu (1:5/5)", 3}}},
      {"/Sa-",
       false,
       true,
       {{" MU (1:5/5)", 3},
        {" alpha bbs (1:1/1)", 2},
        {" Some Bulletin Board Two (1:2/4)", 2},
        {" Zeta (1:3/4)", 1}}},
  };
  for (const Case& row : cases) {
    TallyState run;
    run.State.SortByOrigin = row.SortByOrigin;
    run.State.Descending = row.Descending;
    AddOrigins(run.State, collected);
    std::string output = CapturedOutput([&] { RunTally(run.State); });
    // For "/Sa-" the text sort and merge leave Zeta 1, Two 2, MU 3, alpha bbs 2. The count sort
    // keeps ties in place and gives Zeta, Two, alpha bbs, MU; the reversal then puts alpha bbs
    // before Two.
    EXPECT_EQ(RowsOf(run.State), row.Final) << row.Option;
    EXPECT_EQ(run.State.TotalOrigins, 8) << row.Option;
    EXPECT_EQ(run.State.OriginCount, 4) << row.Option;
    // Eight origins stay below the 25 that earn a dot, and the count sort has no message of its
    // own, so the output is the same for each option.
    EXPECT_EQ(output, "Sorting, please wait") << row.Option;
  }
}

TEST(Tally, NodeNumbersMergeAddressesAndPlaceholders) {
  TallyState run;
  run.State.NodeNumbersOnly = true;
  run.State.SortByOrigin = false;
  run.State.Descending = true;
  AddOrigins(run.State, {"One (1:2/3)", "No address", "Two (1:2/3@fidonet)", "Three (2:5/6.1)",
                         "Also none", "Four 1:2/3", "Five (2:5/6.1)", "Six (2:5/6.1)"});
  CapturedOutput([&] { RunTally(run.State); });
  // The two addresses tie at 3. The descending text sort puts 2:5/6.1 first, and reversing after
  // the count sort turns the tie round again, so 1:2/3.0 leads. Texts without an address share one
  // placeholder and merge like the others.
  EXPECT_EQ(RowsOf(run.State),
            (std::vector<Row>{{"1:2/3.0", 3}, {"2:5/6.1", 3}, {"0:[UnKnown].0", 2}}));
  EXPECT_EQ(run.State.TotalOrigins, 8);
}

}  // namespace
}  // namespace zantu::testing
