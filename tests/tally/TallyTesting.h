// Helpers of the tally tests: tables built from readable rows, captured progress output, and
// reference tallies worked out the plain way to compare the real one against.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "run/RunState.h"
#include "support/Collecting.h"

namespace zantu::testing {

struct Row {
  std::string Text;
  std::int32_t Count = 1;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* stream);

// A RunState with its tables, filled as a scan fills it; the tables are given back at the end.
struct TallyState {
  TallyState();
  ~TallyState();
  TallyState(const TallyState&) = delete;
  TallyState& operator=(const TallyState&) = delete;
  RunState State;
};

// Appends one entry per origin, as a plain table of origins would hold them: a blank, then the
// origin text, cut to 80, with Count 1.
void AddOrigins(RunState& state, const std::vector<std::string>& originTexts);
// Appends stored texts exactly as given (no blank in front), each with its count, one entry
// per row.
void AddRows(RunState& state, const std::vector<Row>& rows);
// Collects rows (a blank, then the origin text; Count 1) one by one through AppendOrigin:
// identical texts share an entry.
void CollectRows(RunState& state, const std::vector<Row>& rows);
std::vector<Row> RowsOf(const RunState& state);

// What the stages write to standard output while action runs.
std::string CapturedOutput(const std::function<void()>& action);

// Runs action in a child process with standard output in a file. Stopped is false when the
// action returned; otherwise ExitCode is the child's exit code.
struct ChildResult {
  bool Stopped = false;
  int ExitCode = -1;
  std::string Output;
};
ChildResult RunInChild(const std::function<void()>& action);

// The stages of a run after the scan, in the driver's order, from the end of collecting.
void RunTally(RunState& state);

// A tally worked out on its own copy of the collected rows.
struct ReferenceTally {
  std::vector<Row> Rows;  // the final table
  std::int32_t TotalOrigins = 0;
  std::string Output;  // progress text
};

// Every step exactly as written for a table of a few hundred entries: binary insertion sorts
// with keys upper-cased afresh for every comparison, the swap loop reversal, and the merge
// that compares each entry with the first one of its run.
ReferenceTally LiteralTally(const std::vector<Row>& collected, bool nodeNumbersOnly,
                            bool sortByOrigin, bool descending);
// The same result by the plainest means that still copes with a million entries: a library
// stable sort on upper-cased copies of the texts, then the literal merge.
ReferenceTally StraightforwardTally(const std::vector<Row>& collected, bool nodeNumbersOnly,
                                    bool sortByOrigin, bool descending);

// Stored texts (a blank and an origin text) drawn from `systems` distinct origins with a skew
// towards a few busy ones, in random letter case variants, with names that share long
// prefixes, bytes above 127, the characters between Z and a, and addresses with and without
// zone, point and domain. Counts are 1 unless randomCounts is set.
std::vector<Row> RandomCollection(std::mt19937& random, std::size_t count, std::size_t systems,
                                  bool randomCounts = false);

}  // namespace zantu::testing
