// The tally alone (text sort, merge, and for /Sa- the activity sort with both reversals) on a
// table of one entry per origin line, and the same lines collected as a run collects them
// (identical texts counted on one entry) and then tallied; on collections of origin lines like
// those of a busy echo area: a Zipf-like spread over about 20,000 systems, a few systems seen in
// several letter cases, fixed seed.
//
// The stages write their progress to standard output, so this program sends it to /dev/null
// and reports on standard error (or to --benchmark_out). Build and run with a plain -O2 build:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTU_BENCH=ON
//   cmake --build build-bench --target tally_benchmark
//   build-bench/bench/tally_benchmark --benchmark_repetitions=10 --benchmark_report_aggregates_only
// The targets: 1,000,000 lines in 0.25 s at most, 10,000,000 in 2 s (wall time, "Time").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/System.h"
#include "run/RunState.h"
#include "scan/Parts.h"
#include "tally/Tally.h"

namespace {

using zantu::OriginEntry;
using zantu::RunState;

constexpr std::size_t Systems = 20'000;

std::string SystemOrigin(std::mt19937& random, std::size_t system) {
  static const char* Words[] = {"Station", "BBS",   "Point",  "Node",  "Board",  "Online",
                                "Club",    "Net",   "Line",   "Hub",   "Moscow", "Kiev",
                                "Minsk",   "Riga",  "Berlin", "Wien",  "Praha",  "Oslo",
                                "Dark",    "Night", "Sky",    "River", "Stone",  "Wolf"};
  std::uniform_int_distribution<std::size_t> word(0, std::size(Words) - 1);
  std::string name;
  std::size_t words = 1 + system % 4;
  for (std::size_t at = 0; at < words; ++at) {
    if (!name.empty()) name += ' ';
    name += Words[word(random)];
  }
  std::string address = std::to_string(1 + system % 6) + ":" + std::to_string(5000 + system % 97) +
                        "/" + std::to_string(system);
  if (system % 5 == 0) address += '.' + std::to_string(system % 37);
  if (system % 9 == 0) address += "@fidonet";
  return name + " (" + address + ")";
}

// Stored texts as the scans leave them: a blank, then the origin text, cut to 80.
std::vector<OriginEntry> Collection(std::size_t lines) {
  std::mt19937 random(7);
  std::vector<std::string> origins;
  for (std::size_t system = 0; system < Systems; ++system) {
    origins.push_back(SystemOrigin(random, system));
  }
  // Zipf-like: system k is picked with weight 1 / (k + 1).
  std::vector<double> weights;
  for (std::size_t system = 0; system < Systems; ++system)
    weights.push_back(1.0 / double(system + 1));
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<OriginEntry> entries(lines);
  for (OriginEntry& entry : entries) {
    std::string text = " " + origins[pick(random)];
    if (percent(random) < 3) {
      for (char& byte : text) {
        if (byte >= 'a' && byte <= 'z' && percent(random) < 30) byte = char(byte - 32);
      }
    }
    entry.Text.Store(text);
    entry.Count = 1;
  }
  return entries;
}

struct Table {
  std::vector<OriginEntry> Collected;
  RunState State;
};

Table& TableOf(std::size_t lines) {
  static std::size_t madeFor = 0;
  static Table table;
  if (madeFor != lines) {
    zantu::ReleaseTables(table.State);
    table.Collected = Collection(lines);
    zantu::AllocateTables(table.State);
    // One entry per line, as a table that never counted identical origins together.
    zantu::SizeOriginTable(table.State, std::int32_t(lines));
    table.State.OriginCount = 0;
    madeFor = lines;
  }
  return table;
}

void Restore(Table& table) {
  std::memcpy(static_cast<void*>(table.State.OriginTable + 1), table.Collected.data(),
              sizeof(OriginEntry) * table.Collected.size());
  table.State.OriginCount = std::int32_t(table.Collected.size());
}

void RunTally(benchmark::State& benchmarkState, bool sortByOrigin, bool descending) {
  std::size_t lines = std::size_t(benchmarkState.range(0));
  Table& table = TableOf(lines);
  table.State.SortByOrigin = sortByOrigin;
  table.State.Descending = descending;
  std::int32_t distinct = 0;
  for (auto _ : benchmarkState) {
    benchmarkState.PauseTiming();
    Restore(table);
    benchmarkState.ResumeTiming();
    zantu::SortOrigins(table.State, "Origin_Sort");
    zantu::MergeDuplicates(table.State);
    if (!sortByOrigin) zantu::SortOrigins(table.State, "Activity_Sort");
    distinct = table.State.OriginCount;
  }
  benchmarkState.SetItemsProcessed(std::int64_t(benchmarkState.iterations()) * std::int64_t(lines));
  benchmarkState.counters["distinct"] = double(distinct);
}

// As a run does it: each line counted in a table of its own (identical texts on one key),
// merged into the origin table, then the tally.
void RunCollectedTally(benchmark::State& benchmarkState, bool sortByOrigin, bool descending) {
  std::size_t lines = std::size_t(benchmarkState.range(0));
  const std::vector<OriginEntry>& collected = TableOf(lines).Collected;
  std::int32_t distinct = 0;
  for (auto _ : benchmarkState) {
    RunState state;
    zantu::AllocateTables(state);
    state.SortByOrigin = sortByOrigin;
    state.Descending = descending;
    std::vector<zantu::PartTable> tables(1);
    std::uint64_t place = 0;
    for (const OriginEntry& line : collected) {
      zantu::CountKey(tables[0], zantu::OriginKey{line.Text.View()}, zantu::PlaceOf(0, ++place));
    }
    std::uint64_t origins[] = {place};
    zantu::StoreMergedOrigins(state, zantu::MergePartTables(state, tables, origins));
    if (descending) zantu::OrderByLatestOrigin(state);
    zantu::SortOrigins(state, "Origin_Sort");
    zantu::MergeDuplicates(state);
    if (!sortByOrigin) zantu::SortOrigins(state, "Activity_Sort");
    distinct = state.OriginCount;
    zantu::ReleaseTables(state);
  }
  benchmarkState.SetItemsProcessed(std::int64_t(benchmarkState.iterations()) * std::int64_t(lines));
  benchmarkState.counters["distinct"] = double(distinct);
}

void OriginAscending(benchmark::State& state) { RunTally(state, true, false); }
void ActivityDescending(benchmark::State& state) { RunTally(state, false, true); }
void CollectedOriginAscending(benchmark::State& state) { RunCollectedTally(state, true, false); }
void CollectedActivityDescending(benchmark::State& state) { RunCollectedTally(state, false, true); }

double Smallest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}
double Largest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// With --benchmark_repetitions=N the machine's noise shows as min, median and max.
void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
  benchmark->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
}

BENCHMARK(OriginAscending)->Apply(Sizes);
BENCHMARK(ActivityDescending)->Apply(Sizes);
BENCHMARK(CollectedOriginAscending)->Apply(Sizes);
BENCHMARK(CollectedActivityDescending)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
  zantu::StartConsole();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only for a terminal, so that saved output reads cleanly.
  benchmark::ConsoleReporter reporter(isatty(STDERR_FILENO) == 1
                                          ? benchmark::ConsoleReporter::OO_Defaults
                                          : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
