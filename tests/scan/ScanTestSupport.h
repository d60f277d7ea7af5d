// Shared by the scan tests: a run state with its tables, and its collected entries.
#pragma once

#include <string>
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

}  // namespace zantu::testing
