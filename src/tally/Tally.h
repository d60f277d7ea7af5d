// The origin tally: net/node extraction, sorting and duplicate merging.
#pragma once

#include <string_view>

#include "run/RunState.h"

namespace zantu {

// Rewrites every entry's text to its zone:net/node.point address.
void ExtractNetNodes(RunState& state);
// "Origin_Sort" or "Activity_Sort"; a reversal follows when Descending is set.
void SortOrigins(RunState& state, std::string_view selector);
// Runs of equal MergeKey become one counted entry; sets TotalOrigins and OriginCount.
void MergeDuplicates(RunState& state);

}  // namespace zantu
