// Placeholder; replaced by the real tally.
#include "tally/Tally.h"

namespace zantu {

void ExtractNetNodes(RunState&) {}
void SortOrigins(RunState&, std::string_view) {}
void MergeDuplicates(RunState& state) { state.TotalOrigins = state.OriginCount; }

}  // namespace zantu
