/*
 * Lets scan tests run the Squish scan over bytes in memory and read back what it collected. A
 * TableState owns the tables for one test; a scan fills its RunState, and CollectedOrigins then
 * lists the result.
 */
#include "ScanTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/console/Console.h"
#include "scan/PartTable.h"
#include "scan/Scan.h"
#include "scan/SquishStream.h"

namespace zantu::testing {

namespace {

struct ConsoleEnvironment : ::testing::Environment {
  void SetUp() override { StartConsole(); }
};

// Registered during static initialization, so the console starts before the first test; googletest
// owns the object.
const ::testing::Environment* const Console =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

}  // namespace

TableState::TableState() { AllocateTables(State); }
TableState::~TableState() { ReleaseTables(State); }

// Repeats each entry by its count: counts of 2 and 1 give three texts, which must equal the
// collected total. Entries are numbered from 1.
std::vector<std::string> CollectedOrigins(const RunState& state) {
  std::vector<std::string> texts;
  for (std::int32_t k = 1; k <= state.OriginCount; ++k) {
    EXPECT_GE(state.OriginTable[k].Count, 1) << "entry " << k;
    for (std::int32_t copy = 0; copy < state.OriginTable[k].Count; ++copy) {
      texts.emplace_back(state.OriginTable[k].Text.View());
    }
  }
  EXPECT_EQ(std::int32_t(texts.size()), state.OriginsCollected);
  return texts;
}

// Cuts are ascending offsets: 10 and 25 in 40 bytes give pieces of 10, 15 and 15.
void ScanSquishPieces(RunState& state, std::string_view bytes,
                      const std::vector<std::size_t>& cuts) {
  PartTable table;
  auto work = std::make_unique<SquishScanWork>();
  StartSquishScan(*work, state, table);
  std::size_t start = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    std::size_t end = k < cuts.size() ? cuts[k] : bytes.size();
    // Freed before the next piece, so anything carried across a cut must be kept in the work
    // object.
    std::vector<unsigned char> piece(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    ScanSquishPiece(state, piece.data(), piece.size(), *work);
    start = end;
  }
  const PartTable* tables[] = {&table};
  std::uint64_t origins = work->Counter.Counted;
  MergePartTables(state, tables, 1, &origins, 1);
}

void ScanSquishParts(RunState& state, std::string_view bytes, std::uint64_t partSize,
                     unsigned threads) {
  SetSquishParts(partSize, threads);
  bool read = CollectSquishStream(state, SquishSource{nullptr, bytes}, bytes.size());
  // The part settings lie outside the state and would otherwise carry over into later scans.
  SetSquishParts(0, 0);
  EXPECT_TRUE(read);
}

}  // namespace zantu::testing
