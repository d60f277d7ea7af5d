// The tally against references worked out the plain way, on random collections full of
// duplicates, case variants and shared prefixes.
#include <gtest/gtest.h>

#include "tally/TallyTesting.h"

namespace zantu::testing {
namespace {

// The tests fill this by position, so the order of the fields matters: Options{true, true, false}
// means node numbers, by origin, ascending.
struct Options {
  bool NodeNumbersOnly, SortByOrigin, Descending;
};

// Names a combination for failure messages: node numbers only, by activity, descending gives "/N
// /Sa-".
std::string Describe(const Options& options) {
  return std::string(options.NodeNumbersOnly ? "/N " : "") +
         (options.SortByOrigin ? "/So" : "/Sa") + (options.Descending ? "-" : "+");
}

std::vector<Options> EveryOption() {
  std::vector<Options> all;
  for (bool nodeNumbers : {false, true}) {
    for (bool byOrigin : {true, false}) {
      for (bool descending : {false, true}) all.push_back({nodeNumbers, byOrigin, descending});
    }
  }
  return all;
}

// The run's table is filled afresh; one run may serve several tallies.
ReferenceTally RealTally(TallyState& run, const std::vector<Row>& collected,
                         const Options& options) {
  // AddRows appends behind OriginCount, so zeroing it puts the first row in entry 1 again. Without
  // it a second tally would also count the rows left by the first.
  run.State.OriginCount = 0;
  run.State.NodeNumbersOnly = options.NodeNumbersOnly;
  run.State.SortByOrigin = options.SortByOrigin;
  run.State.Descending = options.Descending;
  AddRows(run.State, collected);
  ReferenceTally result;
  result.Output = CapturedOutput([&] { RunTally(run.State); });
  // The stages work on the table in place, so rows and total are read only after RunTally has
  // returned.
  result.Rows = RowsOf(run.State);
  result.TotalOrigins = run.State.TotalOrigins;
  return result;
}

// The run's own way: the origins collected as a scan collects them, identical ones counted on
// one entry.
ReferenceTally CollectedTally(const std::vector<Row>& collected, const Options& options) {
  TallyState run;
  run.State.NodeNumbersOnly = options.NodeNumbersOnly;
  run.State.SortByOrigin = options.SortByOrigin;
  run.State.Descending = options.Descending;
  CollectRows(run.State, collected);
  // Identical texts share an entry, yet each line collected counts here. Three equal rows give one
  // entry with Count 3 and OriginsCollected 3.
  EXPECT_EQ(run.State.OriginsCollected, std::int32_t(collected.size()));
  ReferenceTally result;
  result.Output = CapturedOutput([&] { RunTally(run.State); });
  result.Rows = RowsOf(run.State);
  result.TotalOrigins = run.State.TotalOrigins;
  return result;
}

void ExpectSameTally(const ReferenceTally& actual, const ReferenceTally& expected,
                     const std::string& what) {
  EXPECT_EQ(actual.TotalOrigins, expected.TotalOrigins) << what;
  EXPECT_EQ(actual.Output, expected.Output) << what;
  // The loop below indexes both tables by the same number, so a difference in size has to end the
  // comparison here. The assertion leaves only this function; the calling test goes on with its
  // next options.
  ASSERT_EQ(actual.Rows.size(), expected.Rows.size()) << what;
  for (std::size_t at = 0; at < actual.Rows.size(); ++at) {
    ASSERT_EQ(actual.Rows[at], expected.Rows[at]) << what << ", entry " << at + 1;
  }
}

// Three tallies are held against the literal one: the real stages on one entry per row, the real
// stages on collected entries, and the straightforward reference. The last comparison also
// justifies using that reference alone for the million entries below. Sizes 24, 25 and 26 lie
// around the first progress dot.
TEST(TallyReference, MatchesTheLiteralStepsOnRandomCollections) {
  struct Shape {
    std::size_t Entries, Systems;
    bool RandomCounts;
  } shapes[] = {{0, 1, false},
                {1, 1, false},
                {2, 2, false},
                {24, 5, false},
                {25, 5, false},
                {26, 30, true},
                {200, 3, false},
                {777, 60, false},
                {1500, 1500, true},
                {2500, 400, false},
                {3000, 40, true},
                // Repeats enough for the sort to keep copies of each group's open run.
                {5000, 20, true},
                {5000, 300, false}};
  // The fixed seed makes a failing shape come up again on the next run.
  std::mt19937 random(20260516);
  for (const Shape& shape : shapes) {
    std::vector<Row> collected =
        RandomCollection(random, shape.Entries, shape.Systems, shape.RandomCounts);
    for (const Options& options : EveryOption()) {
      std::string what = std::to_string(shape.Entries) + " entries from " +
                         std::to_string(shape.Systems) + " systems, " + Describe(options);
      ReferenceTally literal = LiteralTally(collected, options.NodeNumbersOnly,
                                            options.SortByOrigin, options.Descending);
      TallyState run;
      ExpectSameTally(RealTally(run, collected, options), literal, what);
      // CollectRows accepts only rows with Count 1, so shapes with random counts skip this
      // comparison.
      if (!shape.RandomCounts) {
        ExpectSameTally(CollectedTally(collected, options), literal, "collected, " + what);
      }
      ExpectSameTally(StraightforwardTally(collected, options.NodeNumbersOnly, options.SortByOrigin,
                                           options.Descending),
                      literal, "straightforward reference, " + what);
    }
  }
}

// LiteralTally is left out because its insertion sort shifts entries one by one, work that grows
// with the square of the table size. The two option sets differ in all three settings, so each
// setting is still tried both ways.
TEST(TallyReference, AMillionOriginLinesComeOutAsTheStraightforwardTallySays) {
  std::mt19937 random(1994);
  std::vector<Row> collected = RandomCollection(random, 1'000'000, 20'000);
  // One run serves both option sets, which also checks that nothing left from the first tally
  // changes the second.
  TallyState run;
  for (const Options& options : {Options{false, false, true}, Options{true, true, false}}) {
    ReferenceTally expected = StraightforwardTally(collected, options.NodeNumbersOnly,
                                                   options.SortByOrigin, options.Descending);
    ExpectSameTally(RealTally(run, collected, options), expected,
                    "a million entries, " + Describe(options));
    ExpectSameTally(CollectedTally(collected, options), expected,
                    "a million entries collected, " + Describe(options));
  }
}

}  // namespace
}  // namespace zantu::testing
