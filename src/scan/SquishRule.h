// The Squish stream's rule in its plain form, byte by byte over the whole stream at once: what
// the fast scan (SquishStream.h, in parts on threads) must give for every stream, however it is
// cut into pieces and parts. The tests and the fuzz target hold the fast scan to it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"
#include "text/Charset.h"

namespace zantu {

// With /C: the set of the stream at an offset (where the frames say it is).
using StreamSetAt = std::function<Charset(std::size_t offset)>;

// The origins of a Squish stream read with the run's /N and /C settings: the texts after their
// markers, in the order of the stream (an entry keeps a blank and the first 79 characters of
// each). Bytes 10, 13 and 32 to 126 are taken into the line, with /C bytes 128 to 255 as well;
// every other byte is dropped. A line keeps at most 255 bytes (with /C ReadLineCapacity bytes,
// read as at most 255 characters). A taken 10 or 13 completes the line, and a line the stream
// ends in gives nothing. A completed line is cut to 79 characters without /N, loses one leading
// blank, and gives the text after "# Origin: " at its front, then, of what is left, the text
// after "* Origin: ". With /C the line is read in setAt of its first kept byte after at most
// one blank (the /C default when setAt is empty).
std::vector<std::string> SquishRuleOrigins(const RunState& state, std::string_view stream,
                                           const StreamSetAt& setAt = {});

}  // namespace zantu
