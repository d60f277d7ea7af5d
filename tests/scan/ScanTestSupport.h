// Shared by the scan tests: a run state with its tables, and its collected entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"

namespace zantu::testing {

// A RunState with both tables allocated, given back at the end.
struct TableState {
  TableState();
  ~TableState();
  TableState(const TableState&) = delete;
  TableState& operator=(const TableState&) = delete;
  RunState State;
};

// The collected origins: the texts of entries 1 to OriginCount, each as often as its Count says
// (identical origins share an entry, so they stand together, in order of first collection).
std::vector<std::string> CollectedOrigins(const RunState& state);

// The Squish scan of bytes given piece by piece, cut at the given positions (ascending), as one
// part; its origins then go to the state's table as the run's scan leaves them. Each piece lies
// in a buffer of its own, exactly as long as the piece, so that a read past its end shows under
// a sanitizer.
void ScanSquishPieces(RunState& state, std::string_view bytes,
                      const std::vector<std::size_t>& cuts = {});

// The reference the fast Squish scan is held to: the origins of bytes by the stream's plain rule
// (SquishRuleOrigins, with the state's settings), collected one by one into the state's table.
void CollectSquishRule(RunState& state, std::string_view bytes);

// The run's Squish scan of bytes in memory, in parts of partSize bytes on threads threads, read
// in pieces of pieceSize bytes (0: the program's own).
void ScanSquishParts(RunState& state, std::string_view bytes, std::uint64_t partSize,
                     unsigned threads, std::size_t pieceSize = 0);

}  // namespace zantu::testing
