// What the scans' line rules share: the origin markers and the lengths of a line.
#pragma once

#include <cstddef>
#include <string_view>

namespace zantu {

constexpr std::size_t ScanLineCapacity = 255;
constexpr std::size_t UncutOriginLineLength = 79;  // the cut of a line without /N
// With /C a line holds 255 characters, of up to four bytes each as read.
constexpr std::size_t ReadLineCapacity = ScanLineCapacity * 4;

// The two markers an origin line begins with; the origin's text follows.
constexpr std::string_view HashOriginMarker = "# Origin: ";
constexpr std::string_view StarOriginMarker = "* Origin: ";
static_assert(HashOriginMarker.size() == StarOriginMarker.size());

}  // namespace zantu
