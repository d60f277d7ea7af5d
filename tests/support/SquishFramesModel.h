// With /C: where a Squish stream's set changes, from its frames read whole, for the plain rule
// (SquishRuleOrigins) that the fast scan is held to.
#pragma once

#include <string_view>

#include "scan/SquishRule.h"
#include "text/Charset.h"

namespace zantu::testing {

// The set of the stream at each offset: the frames followed from the end of the base header;
// from a frame header's end to the end of its control information the /C default, from there on
// the set that its control information names (its first 8 KiB); a frame header whose lengths do
// not fit one another (the message longer than the frame, or shorter than its header and control
// information) is none, and the next signature after its first byte is searched for. Before the
// first frame, the default. The stream must outlive the function.
StreamSetAt SquishFrameSets(std::string_view stream, Charset fallback);

}  // namespace zantu::testing
