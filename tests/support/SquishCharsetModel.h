// The Squish stream under /C taken byte by byte, its frames walked over the whole stream at
// once: the reference the real scan (which meets the frames piece by piece) is checked
// against. Free of the test framework, so that the fuzz targets use it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/Charset.h"

namespace zantu::testing {

// The entries a /C scan of bytes collects: each distinct stored text (UTF-8, a blank in front)
// with the number of its origins, in order of first collection.
std::vector<std::pair<std::string, std::int32_t>> DecodedSquishOrigins(std::string_view bytes,
                                                                       bool nodeNumbersOnly,
                                                                       Charset fallback);

}  // namespace zantu::testing
