/*
 * Gives the scan tests their tables and three ways to fill them from Squish bytes: cut into chosen
 * pieces, by the plain reference rule, or in parts on several threads. The piecewise and threaded
 * ways count into part tables and merge these into the run state, while the reference appends
 * origins directly. CollectedOrigins then flattens any of the results into a list that tests can
 * compare.
 */
#include "ScanTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/console/Console.h"
#include "scan/Parts.h"
#include "scan/SquishRule.h"
#include "scan/SquishStream.h"
#include "support/Collecting.h"
#include "support/SquishFramesModel.h"

namespace zantu::testing {

namespace {

struct ConsoleEnvironment : ::testing::Environment {
  void SetUp() override { StartConsole(); }
};

// Registered during static initialization, so the console starts before the first test runs.
// GoogleTest owns the object and deletes it.
const ::testing::Environment* const Console =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

}  // namespace

TableState::TableState() { AllocateTables(State); }
TableState::~TableState() { ReleaseTables(State); }

std::vector<std::string> CollectedOrigins(const RunState& state) {
  std::vector<std::string> texts;
  for (std::int32_t k = 1; k <= state.OriginCount; ++k) {
    EXPECT_GE(state.OriginTable[k].Count, 1) << "entry " << k;
    for (std::int32_t copy = 0; copy < state.OriginTable[k].Count; ++copy) {
      texts.emplace_back(state.OriginTable[k].Text.View());
    }
  }
  // Ties the sum of the entries' counts to the separately kept total.
  EXPECT_EQ(std::int32_t(texts.size()), state.OriginsCollected);
  return texts;
}

void ScanSquishPieces(RunState& state, std::string_view bytes,
                      const std::vector<std::size_t>& cuts) {
  std::vector<PartTable> tables(1);
  PartScan scan{&tables[0]};
  auto work = std::make_unique<SquishScanWork>();
  StartSquishScan(*work, state, scan);
  std::size_t start = 0;
  // One pass more than there are cuts, the last running to the end: 10 bytes cut at 3 and 7 give
  // pieces 0-3, 3-7 and 7-10. The same work object carries the scan across them.
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    std::size_t end = k < cuts.size() ? cuts[k] : bytes.size();
    std::vector<unsigned char> piece(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    ScanSquishPiece(state, piece.data(), piece.size(), *work);
    start = end;
  }
  std::uint64_t origins[] = {scan.Counted};
  StoreMergedOrigins(state, MergePartTables(state, tables, origins));
}

void CollectSquishRule(RunState& state, std::string_view bytes) {
  StreamSetAt setAt;
  // Without decoding, setAt stays empty.
  if (state.DecodeCharsets) setAt = SquishFrameSets(bytes, state.DefaultCharset);
  for (const std::string& origin : SquishRuleOrigins(state, bytes, setAt)) {
    AppendOrigin(state, origin);
  }
}

void ScanSquishParts(RunState& state, std::string_view bytes, std::uint64_t partSize,
                     unsigned threads, std::size_t pieceSize) {
  SetScanSizes({partSize, pieceSize, threads});
  ScannedParts scanned = ScanSquishStream(state, SquishSource{nullptr, bytes}, bytes.size());
  // The sizes outlast the call, so the defaults are put back before a later scan can pick them up.
  SetScanSizes({});
  EXPECT_EQ(scanned.Failure, ScanFailure::None);
  StoreMergedOrigins(state, MergePartTables(state, scanned.Tables, scanned.PartOrigins));
}

}  // namespace zantu::testing
