// The Squish stream rules taken byte by byte: the reference the real scan is checked against.
#pragma once

#include <string>
#include <string_view>

#include "run/RunState.h"
#include "scan/SquishStream.h"

namespace zantu::testing {

// Bytes 10, 13 and 32-126 are taken into line (at most 255 kept), every other byte is
// dropped; a taken 10 or 13 completes the line, whose origins (SquishLineOrigins) are
// collected, and empties it. line carries over between calls, so a line may span pieces.
void ScanSquishBytes(RunState& state, std::string_view bytes, std::string& line);

}  // namespace zantu::testing
