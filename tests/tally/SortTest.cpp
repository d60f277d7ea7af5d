/*
 * Checks the table sort: the order by text and by count, the handling of ties, the reversal, the
 * progress output and the stop when memory runs out. Most tests hand rows to SortedRows, which
 * fills a fresh table, sorts it with the given selector and returns the rows in their new order.
 * Ties keep their order of collection, and descending order is the finished ascending table turned
 * round, so ties come out last collected first. The memory test needs a child process, because a
 * failed allocation ends the program.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/console/Console.h"
#include "platform/system/System.h"
#include "support/MemoryLimit.h"
#include "support/TestSupport.h"
#include "tally/Tally.h"
#include "tally/TallyTesting.h"

namespace zantu::testing {
namespace {

// When output is given it is overwritten, not appended to, with what the sort wrote; a test can
// therefore pass the same string again and again.
std::vector<Row> SortedRows(const std::vector<Row>& rows, std::string_view selector,
                            bool descending = false, std::string* output = nullptr) {
  TallyState run;
  run.State.Descending = descending;
  AddRows(run.State, rows);
  std::string written = CapturedOutput([&] { SortOrigins(run.State, selector); });
  if (output != nullptr) *output = written;
  return RowsOf(run.State);
}

// Every row gets the count 1, so a difference between two results can only come from the texts.
std::vector<Row> RowsOfTexts(const std::vector<std::string>& texts) {
  std::vector<Row> rows;
  for (const std::string& text : texts) rows.push_back({text, 1});
  return rows;
}

TEST(SortByOriginText, OrdersUpperCasedTextsAsUnsignedBytes) {
  struct Pair {
    std::string Smaller, Larger;
  } pairs[] = {
      {"apple", "BANANA"}, {"APPLE", "banana"}, {"apple", "Zebra"}, {"Zebra", "zebrA1"},
      {" Z", "0"},         {"0", "9"},          {"9", "A"},         {"zzz", "["},
      {"z", "\\"},         {"]", "^"},          {"^", "_"},         {"_", "`"},
      {"`", "{"},          {"Zzz", "_start"},   {"`", "\x80"},      {"~", "\x80"},
      {"\x80", "\xFF"},    {"ABC", "ABCD"},     {"abc", "ABCD"},    {"", " "},
      {" ", "!"},          {"A B", "AB"},       {"a\x7f", "A\x80"}, {"\xE0", "\xE1"},
  };
  // Each pair goes in both ways round, so a sort that never moves anything fails as surely as one
  // that always swaps. "zzz" before "[" holds only in upper case (Z is 0x5A, [ is 0x5B, z is
  // 0x7A), and "~" before 0x80 only when bytes compare as unsigned.
  for (const Pair& pair : pairs) {
    std::vector<Row> sorted = SortedRows(RowsOfTexts({pair.Larger, pair.Smaller}), "Origin_Sort");
    EXPECT_EQ(sorted, RowsOfTexts({pair.Smaller, pair.Larger}))
        << Escaped(pair.Smaller) << " < " << Escaped(pair.Larger);
    sorted = SortedRows(RowsOfTexts({pair.Smaller, pair.Larger}), "Origin_Sort");
    EXPECT_EQ(sorted, RowsOfTexts({pair.Smaller, pair.Larger}))
        << Escaped(pair.Smaller) << " < " << Escaped(pair.Larger);
  }
}

TEST(SortByOriginText, SortsAWholeTableAndMovesCountsWithTexts) {
  std::vector<Row> expected = {{"", 3},     {" ", -1},      {" 12", 1}, {"0", 2},   {"a", 9},
                               {"ab", 1},   {"AB", 2},      {"aB", 3},  {"abc", 1}, {"Z", 4},
                               {"zz_", 5},  {"[", 6},       {"_", 7},   {"`x", 8},  {"\x80", 1},
                               {"\xFF", 1}, {"\xFF\x01", 1}};
  // Built from the sorted result, so both hold the same rows and each count can be checked against
  // its own text.
  std::vector<Row> collected = expected;
  // Shuffle while the case variants "ab", "AB", "aB" keep their relative order.
  std::reverse(collected.begin(), collected.end());
  std::stable_partition(collected.begin(), collected.end(),
                        [](const Row& row) { return UpperCased(row.Text) != "AB"; });
  std::rotate(collected.begin(), collected.begin() + 5, collected.end());
  // The rotation by 5 has carried the three variants from the end to the middle; this gathers them
  // at the end again, and ab marks the first of them.
  auto ab = std::stable_partition(collected.begin(), collected.end(),
                                  [](const Row& row) { return UpperCased(row.Text) != "AB"; });
  std::vector<Row> variants(ab, collected.end());
  // The reversal left the variants as 3, 2, 1. Their counts number them in the order expected, so
  // sorting by count restores it; a stable text sort cannot do that by itself.
  std::sort(variants.begin(), variants.end(),
            [](const Row& left, const Row& right) { return left.Count < right.Count; });
  std::copy(variants.begin(), variants.end(), ab);
  EXPECT_EQ(SortedRows(collected, "Origin_Sort"), expected);
}

TEST(SortByOriginText, KeepsCaseVariantsInOrderOfCollection) {
  std::vector<Row> collected = {{"Gamma", 1}, {"alpha", 1}, {"ALPHA", 2}, {"beta", 1},
                                {"Alpha", 3}, {"aLpHa", 4}, {"GAMMA", 2}, {"alpha", 5}};
  std::vector<Row> ascending = {{"alpha", 1}, {"ALPHA", 2}, {"Alpha", 3}, {"aLpHa", 4},
                                {"alpha", 5}, {"beta", 1},  {"Gamma", 1}, {"GAMMA", 2}};
  EXPECT_EQ(SortedRows(collected, "Origin_Sort"), ascending);
  std::vector<Row> descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(SortedRows(collected, "Origin_Sort", true), descending);
}

TEST(SortByOriginText, TextsThatDifferOnlyInStaleBytesAreEqual) {
  TallyState run;
  AddRows(run.State, {{"b", 1}, {"abc", 1}, {"abc", 2}, {"abc", 3}});
  // Entries count from 1, so this is the row {"abc", 2}. Storing the longer text and then cutting
  // Length leaves "def" behind the end; a comparison that read past Length could move the row away
  // from between its equals.
  run.State.OriginTable[3].Text.Store("abcdef");
  run.State.OriginTable[3].Text.Length = 3;
  CapturedOutput([&] { SortOrigins(run.State, "Origin_Sort"); });
  EXPECT_EQ(RowsOf(run.State), (std::vector<Row>{{"abc", 1}, {"abc", 2}, {"abc", 3}, {"b", 1}}));
}

TEST(SortByActivity, OrdersSignedCountsAndKeepsTiesInPlace) {
  // The large counts need more than 16 bits: cut to a signed 16-bit value, 100000 would become
  // -31072 and -70000 would become -4464, which swaps their order.
  std::vector<Row> collected = {{"e", 2}, {"d", -1}, {"c", 2}, {"b", 100000},
                                {"a", 0}, {"f", -1}, {"g", 2}, {"h", -70000}};
  std::vector<Row> ascending = {{"h", -70000}, {"d", -1}, {"f", -1}, {"a", 0},
                                {"e", 2},      {"c", 2},  {"g", 2},  {"b", 100000}};
  std::string output;
  EXPECT_EQ(SortedRows(collected, "Activity_Sort", false, &output), ascending);
  EXPECT_EQ(output, "");
  std::vector<Row> descending(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(SortedRows(collected, "Activity_Sort", true), descending);
}

TEST(SortOrigins, WritesTheMessageAndOneDotPerTwentyFiveEntries) {
  struct Case {
    int Entries;
    int Dots;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {24, 0}, {25, 1}, {49, 1}, {50, 2}, {1000, 40}, {1024, 40}};
  // The number of dots is rounded down: 49 entries give 1, 50 give 2, 1024 give 40. Each row has
  // the count 1, so counting origins and counting entries come to the same. The reversal adds no
  // output.
  for (const Case& row : cases) {
    std::vector<Row> rows;
    for (int entry = 0; entry < row.Entries; ++entry)
      rows.push_back({std::to_string(entry % 7), 1});
    for (bool descending : {false, true}) {
      std::string output;
      SortedRows(rows, "Origin_Sort", descending, &output);
      EXPECT_EQ(output, "Sorting, please wait" + std::string(std::size_t(row.Dots), '.'))
          << row.Entries << " entries";
      SortedRows(rows, "Activity_Sort", descending, &output);
      EXPECT_EQ(output, std::string(std::size_t(row.Dots), '.')) << row.Entries << " entries";
    }
  }
}

TEST(SortOrigins, OneOrTwoEntries) {
  std::string output;
  EXPECT_EQ(SortedRows({{"b", 1}}, "Origin_Sort", true, &output), (std::vector<Row>{{"b", 1}}));
  EXPECT_EQ(output, "Sorting, please wait");
  EXPECT_EQ(SortedRows({{"b", 1}}, "Activity_Sort", true, &output), (std::vector<Row>{{"b", 1}}));
  EXPECT_EQ(output, "");
  EXPECT_EQ(SortedRows({{"a", 1}, {"b", 2}}, "Origin_Sort", true),
            (std::vector<Row>{{"b", 2}, {"a", 1}}));
  EXPECT_EQ(SortedRows({{"b", 1}, {"a", 1}}, "Origin_Sort", false),
            (std::vector<Row>{{"a", 1}, {"b", 1}}));
}

TEST(SortOrigins, AnUnknownSelectorSortsNothingButStillReverses) {
  std::vector<Row> collected = {{"c", 1}, {"a", 3}, {"b", 2}};
  std::vector<Row> reversed = {{"b", 2}, {"a", 3}, {"c", 1}};
  // A selector must match in case and length; even a trailing blank makes it unknown. The reversal
  // depends on Descending alone, so c, a, b becomes b, a, c without any sort or message.
  for (std::string_view selector :
       {"origin_sort", "ORIGIN_SORT", "Activity_sort", "Origin_Sort ", "", "Origin", "x"}) {
    std::string output;
    EXPECT_EQ(SortedRows(collected, selector, false, &output), collected) << selector;
    EXPECT_EQ(output, "") << selector;
    EXPECT_EQ(SortedRows(collected, selector, true, &output), reversed) << selector;
    EXPECT_EQ(output, "") << selector;
  }
}

TEST(SortOrigins, ReversesOddAndEvenTables) {
  for (int count : {0, 1, 2, 3, 4, 5, 26}) {
    std::vector<Row> rows;
    // The texts are all equal and the counts number the rows, so each position can be told apart.
    // With 5 rows the middle one, 2, stays where it is.
    for (int entry = 0; entry < count; ++entry) rows.push_back({"x", entry});
    std::vector<Row> reversed(rows.rbegin(), rows.rend());
    EXPECT_EQ(SortedRows(rows, "none", true), reversed) << count;
  }
}

TEST(SortOrigins, MemoryRunningOutAtAnyPointStopsCleanly) {
  struct Case {
    std::string_view Selector;
    std::string ProgressBeforeWork;
    std::vector<Row> Sorted;
  } cases[] = {
      {"Origin_Sort", "Sorting, please wait", {{"c", 3}, {"b", 2}, {"A", 1}, {"a", 1}}},
      {"Activity_Sort", "", {{"c", 3}, {"b", 2}, {"A", 1}, {"a", 1}}},
  };
  for (const Case& row : cases) {
    std::size_t budget = 0;
    // The budget grows by 4 until a child sorts to the end, so the failure moves on through the
    // allocations of the sort. Every child before that must stop with code 2 and the message.
    for (;; budget += 4) {
      ChildResult child = RunInChild([&] {
        TallyState run;
        run.State.Descending = true;
        AddRows(run.State, {{"b", 2}, {"a", 1}, {"c", 3}, {"A", 1}});
        LimitMemory(budget);
        SortOrigins(run.State, row.Selector);
        // Reading the rows back and comparing them allocates too, so the limit has to be lifted
        // first.
        UnlimitMemory();
        // Sorted in full: the child says so the only way it can, by its output.
        if (RowsOf(run.State) != row.Sorted) WriteText("wrong order");
      });
      if (!child.Stopped) {
        EXPECT_EQ(child.Output, row.ProgressBeforeWork) << row.Selector << ", budget " << budget;
        break;
      }
      EXPECT_EQ(child.ExitCode, 2);
      EXPECT_EQ(child.Output, row.ProgressBeforeWork + "\nNot enough memory!")
          << row.Selector << ", budget " << budget;
    }
    // A sort that succeeded at budget 0 would have left the loop at once, with no failure tested.
    EXPECT_GT(budget, 0u) << row.Selector << ": sorting needs working memory";
  }
}

}  // namespace
}  // namespace zantu::testing
