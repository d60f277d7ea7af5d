// What the scans of stored messages (*.MSG files, JAM messages) share: the origins of a
// message's origin line, counted.
#pragma once

#include <string_view>

#include "run/RunState.h"
#include "scan/OriginLine.h"
#include "scan/Parts.h"
#include "text/Charset.h"

namespace zantu {

// Counts the origins of a stored message's origin line (read in set with /C) as the part's
// next: without /C their texts, with /C the line as read, each origin a key of its own (which
// origin of the line it is) decoded at the merge. origins is room to work in. Nothing more is
// counted once memory runs out.
void CountMessageOrigins(const RunState& state, std::string_view line, Charset set, PartScan& scan,
                         MessageOrigins& origins);

}  // namespace zantu
