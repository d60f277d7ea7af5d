// Collecting origins into the origin table: the index that finds a text's entry, so that an
// entry stands for every origin of its exact text, and the record of each entry's latest
// origin that a descending tally orders by.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/RunState.h"
#include "text/Text.h"

namespace zantu {

// Collects one origin whose text is a blank followed by originText, cut to 80 characters (as
// the run measures them: originText is UTF-8 with /C): the entry of that exact text counts one
// more, or a new entry with Count 1 is appended (the table grows when it is full;
// StopOutOfMemory when growth fails). Raises OriginsCollected.
void AppendOrigin(RunState& state, std::string_view originText);

// The text an entry stores for an origin: a blank followed by originText, cut to 80 characters.
OriginText StoredOriginText(std::string_view originText, TextMeasure measure = TextMeasure::Bytes);
// The same stored into text in place; its bytes past the new length stay as they were.
void StoreOriginText(OriginText& text, std::string_view originText,
                     TextMeasure measure = TextMeasure::Bytes);

// Ends collecting: the index is given back (the latest-origin record stays for the tally).
void FinishCollecting(RunState& state);

}  // namespace zantu
