/*
 * Supplies what the tally tests share: filling and reading the origin table, capturing output,
 * running code that may end the process, and making random input. It also holds two reference
 * tallies that work on plain vectors of rows and return the rows, total and output to compare
 * with. Both number the rows, sort by text, reverse if asked, merge and perhaps sort by count, in
 * the same order as RunTally. The tables here keep slot 0 unused, as the real one does, until
 * Finish removes it.
 */
#include "tally/TallyTesting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

#include "platform/console/Console.h"
#include "platform/system/System.h"
#include "support/Collecting.h"
#include "support/TestSupport.h"
#include "tally/Tally.h"
#include "text/Text.h"

namespace zantu::testing {

namespace {
// Exit code of a child whose action returned. It must differ from any code the tested program ends
// with, or RunInChild would take that stop for a normal return.
constexpr int ReturnedCode = 99;
}

// GoogleTest finds this overload by argument lookup and uses it to print rows in failure messages.
void PrintTo(const Row& row, std::ostream* stream) {
  *stream << "{" << Escaped(row.Text) << ", " << row.Count << "}";
}

TallyState::TallyState() { AllocateTables(State); }
TallyState::~TallyState() { ReleaseTables(State); }

// The added blank counts towards the 80 bytes, so at most 79 bytes of the origin itself are kept.
void AddOrigins(RunState& state, const std::vector<std::string>& originTexts) {
  std::vector<Row> rows;
  for (const std::string& text : originTexts) rows.push_back({(" " + text).substr(0, 80), 1});
  AddRows(state, rows);
}

// Appends behind the entries already there. The table is sized before the loop because the loop
// itself checks no bounds; OriginCount is raised before it is used as an index, so the first row
// lands in slot 1.
void AddRows(RunState& state, const std::vector<Row>& rows) {
  std::size_t needed = std::size_t(state.OriginCount) + rows.size();
  if (needed > std::size_t(state.OriginTableSize)) SizeOriginTable(state, std::int32_t(needed));
  for (const Row& row : rows) {
    OriginEntry& entry = state.OriginTable[++state.OriginCount];
    entry.Text.Store(row.Text);
    entry.Count = row.Count;
  }
}

// Goes through AppendOrigin instead of writing slots. That call takes only a text, so a row with
// another count cannot be passed on. A failed ASSERT_TRUE leaves just this function; the caller
// runs on.
void CollectRows(RunState& state, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    ASSERT_TRUE(row.Text.starts_with(" ") && row.Count == 1) << row.Text;
    AppendOrigin(state, std::string_view(row.Text).substr(1));
  }
}

std::vector<Row> RowsOf(const RunState& state) {
  std::vector<Row> rows;
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    const OriginEntry& entry = state.OriginTable[number];
    rows.push_back({std::string(entry.Text.View()), entry.Count});
  }
  return rows;
}

// The console is started once per process, at the first call. Flushing before the capture keeps
// earlier buffered text out of the result, and flushing after the action brings its last text in.
std::string CapturedOutput(const std::function<void()>& action) {
  static bool started = [] {
    StartConsole();
    return true;
  }();
  (void)started;
  FlushConsole();
  ::testing::internal::CaptureStdout();
  action();
  FlushConsole();
  return ::testing::internal::GetCapturedStdout();
}

// Runs action in a forked copy, so it may end the process without ending the tests. Changes to
// variables and failed expectations stay in the child; only its output and exit code come back.
ChildResult RunInChild(const std::function<void()>& action) {
  TempDir directory;
  std::string path = directory.Path("output");
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Text still buffered at the fork would exist in both processes, and the child would write it
  // into its output file.
  FlushConsole();
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(file, STDOUT_FILENO);
    action();
    FlushConsole();
    std::fflush(stdout);
    // Leaves without destructors or exit handlers; the child's copy of directory would otherwise
    // be able to remove the files the parent is about to read.
    _exit(ReturnedCode);
  }
  close(file);
  int status = 0;
  waitpid(child, &status, 0);
  ChildResult result;
  // A child ended by a signal gets 128 plus its number, for example 139 for signal 11.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Stopped = code != ReturnedCode;
  result.ExitCode = code;
  result.Output = ReadFileBytes(path);
  return result;
}

// The order matters: extracting node numbers changes the texts, so it precedes the text sort;
// merging needs equal keys side by side, so it follows that sort; and counts are final only after
// merging, so the count sort comes last.
void RunTally(RunState& state) {
  if (state.Descending) OrderByLatestOrigin(state);
  if (state.NodeNumbersOnly) ExtractNetNodes(state);
  SortOrigins(state, "Origin_Sort");
  MergeDuplicates(state);
  if (!state.SortByOrigin) SortOrigins(state, "Activity_Sort");
}

namespace {

// Rows numbered from 1, as the table is.
using Table = std::vector<Row>;

Table Numbered(const std::vector<Row>& collected, bool nodeNumbersOnly) {
  Table table{Row{}};
  for (const Row& row : collected) {
    // The text is cut before the address is looked for, so an address beyond the capacity is not
    // found.
    Row stored{row.Text.substr(0, OriginTextCapacity), row.Count};
    if (nodeNumbersOnly) stored.Text = std::string(NetNodeAddress(stored.Text).View());
    table.push_back(stored);
  }
  return table;
}

std::string Dots(std::size_t count) { return std::string(count / 25, '.'); }

// An entry stands for Count origins; the text sort shows a dot per 25 origins.
std::string OriginDots(const Table& table) {
  std::int64_t origins = 0;
  for (std::size_t entry = 1; entry < table.size(); ++entry) origins += table[entry].Count;
  // Counts may be negative in random input; a negative sum turned into std::size_t would ask for
  // an enormous string.
  return origins > 0 ? Dots(std::size_t(origins)) : "";
}

bool TextSmaller(const Row& left, const Row& right) {
  // std::string compares its bytes as unsigned values, a prefix before the longer text.
  return UpperCased(left.Text) < UpperCased(right.Text);
}

// Binary insertion: the search finds the place behind all rows not larger than spare, which keeps
// ties in order. Inserting count 1 into 1, 2 compares with slot 1 (not smaller, low = 2), then
// slot 2 (smaller, high = 1), and puts it in slot 2.
void InsertionSort(Table& table, const std::function<bool(const Row&, const Row&)>& smaller,
                   std::string& output) {
  long count = long(table.size()) - 1;
  if (count < 2) return;
  for (long entry = 2; entry <= count; ++entry) {
    Row spare = table[std::size_t(entry)];
    long low = 1;
    long high = entry - 1;
    while (low <= high) {
      long middle = (low + high) / 2;
      if (smaller(spare, table[std::size_t(middle)])) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    // Runs downwards, so each row is moved before its slot is overwritten.
    for (long shift = entry - 1; shift >= low; --shift) {
      table[std::size_t(shift + 1)] = std::move(table[std::size_t(shift)]);
    }
    table[std::size_t(low)] = spare;
    if (entry % 25 == 0) output += ".";
  }
}

void Reverse(Table& table) {
  std::size_t count = table.size() - 1;
  // With 5 rows this swaps 1 with 5 and 2 with 4; slot 3 stays.
  for (std::size_t entry = 1; entry <= count / 2; ++entry) {
    std::swap(table[entry], table[count + 1 - entry]);
  }
}

std::string KeyOf(const Row& row) { return UpperCased(row.Text).substr(0, 20); }

// spare holds the current run: the text of its first row and the sum so far. It is written when
// another key appears, and written never passes entry - 1, so no unread row is overwritten.
void Merge(Table& table, std::int32_t& total) {
  std::size_t count = table.size() - 1;
  total = 0;
  for (std::size_t entry = 1; entry <= count; ++entry) total += table[entry].Count;
  if (count == 0) return;
  std::size_t written = 0;
  Row spare = table[1];
  for (std::size_t entry = 2; entry <= count; ++entry) {
    if (KeyOf(table[entry]) == KeyOf(spare)) {
      spare.Count += table[entry].Count;
    } else {
      table[++written] = spare;
      spare = table[entry];
    }
  }
  // The last run has no following key to end it, so it is written here; the resize then drops the
  // rows left over behind it.
  table[++written] = spare;
  table.resize(written + 1);
}

ReferenceTally Finish(Table& table, std::int32_t total, std::string output) {
  table.erase(table.begin());
  return {table, total, output};
}

}  // namespace

ReferenceTally LiteralTally(const std::vector<Row>& collected, bool nodeNumbersOnly,
                            bool sortByOrigin, bool descending) {
  Table table = Numbered(collected, nodeNumbersOnly);
  std::string output = "Sorting, please wait" + OriginDots(table);
  // Takes the dots per entry of the text sort and is thrown away, because that sort shows dots per
  // origin, already added by OriginDots.
  std::string entryDots;
  InsertionSort(table, TextSmaller, entryDots);
  if (descending) Reverse(table);
  std::int32_t total = 0;
  Merge(table, total);
  if (!sortByOrigin) {
    InsertionSort(
        table, [](const Row& left, const Row& right) { return left.Count < right.Count; }, output);
    if (descending) Reverse(table);
  }
  return Finish(table, total, output);
}

// Must give the same result as LiteralTally; only sorting and reversing are done differently, with
// the standard algorithms. The text sort orders row numbers by keys made once, instead of
// upper-casing at each comparison.
ReferenceTally StraightforwardTally(const std::vector<Row>& collected, bool nodeNumbersOnly,
                                    bool sortByOrigin, bool descending) {
  Table table = Numbered(collected, nodeNumbersOnly);
  std::string output = "Sorting, please wait" + OriginDots(table);
  std::vector<std::string> keys;
  std::vector<std::size_t> order;
  for (std::size_t entry = 1; entry < table.size(); ++entry) {
    keys.push_back(UpperCased(table[entry].Text));
    order.push_back(entry);
  }
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t left, std::size_t right) {
    // Rows count from 1 but keys from 0, hence the - 1.
    return keys[left - 1] < keys[right - 1];
  });
  Table sorted{Row{}};
  for (std::size_t entry : order) sorted.push_back(std::move(table[entry]));
  table = std::move(sorted);
  if (descending) std::reverse(table.begin() + 1, table.end());
  std::int32_t total = 0;
  Merge(table, total);
  if (!sortByOrigin) {
    std::stable_sort(table.begin() + 1, table.end(),
                     [](const Row& left, const Row& right) { return left.Count < right.Count; });
    if (descending) std::reverse(table.begin() + 1, table.end());
    output += Dots(table.size() - 1);
  }
  return Finish(table, total, output);
}

// First makes a pool of systems origins, then draws count rows from it, so texts repeat and
// merging has work to do. systems must be at least 1 when rows are wanted. random advances with
// each draw, so a second call gives another collection.
std::vector<Row> RandomCollection(std::mt19937& random, std::size_t count, std::size_t systems,
                                  bool randomCounts) {
  auto below = [&random](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  static const std::string Letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const std::string Others = " 0123456789-.,!'&[\\]^_`{|}~";
  static const std::vector<std::string> Prefixes = {
      "", "", "", "Some Bulletin Board ", "The ", "BBS", "Station Zantu Zed ", "zz"};
  static const std::vector<std::string> Domains = {"", "", "@fidonet", "@FidoNet", "@fido.net"};

  std::vector<std::string> origins;
  for (std::size_t system = 0; system < systems; ++system) {
    std::string name = Prefixes[below(Prefixes.size())];
    std::size_t length = below(30);
    for (std::size_t at = 0; at < length; ++at) {
      // Of 20 draws, on average 14 give a letter, 5 a digit, blank or sign, and 1 a byte from 128
      // to 255.
      std::size_t kind = below(20);
      if (kind < 14) {
        name += Letters[below(Letters.size())];
      } else if (kind < 19) {
        name += Others[below(Others.size())];
      } else {
        name += char(128 + below(128));
      }
    }
    std::string address = std::to_string(below(1000)) + "/" + std::to_string(below(1000));
    if (below(4) != 0) address = std::to_string(1 + below(7)) + ":" + address;
    if (below(3) == 0) address += '.' + std::to_string(below(100));
    address += Domains[below(Domains.size())];
    switch (below(6)) {
      case 0:
        origins.push_back(name);  // no address at all
        break;
      case 1:
        origins.push_back(name + " " + address);
        break;
      case 2:
        origins.push_back(name + " (" + address + ") Region " + std::to_string(below(90)));
        break;
      default:
        origins.push_back(name + " (" + address + ")");
    }
    if (below(10) == 0) origins.back() += std::string(60, 'x');  // beyond the 80 kept
  }

  std::vector<Row> rows;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::size_t entry = 0; entry < count; ++entry) {
    // Cubing crowds the draws towards the start of the pool: with 100 systems, 0.5 becomes 0.125
    // and picks number 12, so about half the rows come from the first 13.
    double skew = unit(random);
    std::string text =
        " " + origins[std::min(systems - 1, std::size_t(double(systems) * skew * skew * skew))];
    if (below(4) == 0) {
      for (char& byte : text) {
        // Flipping 0x20 switches the case of an ASCII letter, which yields spellings that differ
        // only in case. The cast is needed because isalpha does not accept negative values.
        if (std::isalpha(static_cast<unsigned char>(byte)) && below(3) == 0) byte ^= 0x20;
      }
    }
    // Random counts run from -2 to 4, so zero and negative ones occur.
    std::int32_t countValue = randomCounts ? std::int32_t(below(7)) - 2 : 1;
    rows.push_back({text.substr(0, OriginTextCapacity), countValue});
  }
  return rows;
}

}  // namespace zantu::testing
