// Collecting origins one at a time into a run's origin table, for tests that build a table by
// hand and for the byte-by-byte Squish reference. The scans count into tables of their own and
// merge them (scan/PartTable.h); this keeps its own index, so that it can check them.
#pragma once

#include <string_view>

#include "run/RunState.h"

namespace zantu {

// Collects one origin whose text is a blank followed by originText, cut to 80 characters (as
// the run measures them): the entry of that exact text counts one more, or a new entry with
// Count 1 is appended (the table grows as the run's does; StopOutOfMemory when it cannot).
// Raises OriginsCollected; when Descending, records the entry's latest origin in LastCollected.
void AppendOrigin(RunState& state, std::string_view originText);

}  // namespace zantu
