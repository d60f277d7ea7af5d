// The single-byte character sets' characters, as the C library's iconv converts them.
#pragma once

#include <string_view>

namespace zantu {

// Sets the upper halves of every single-byte set (SetHighHalf) to what iconv makes of each
// byte; a byte that iconv does not convert stays U+FFFD. The work is done once; later calls
// only answer. Returns the iconv name of a set that iconv does not know (its bytes from 128 up
// then all stay U+FFFD), empty when it knows them all.
std::string_view LoadCharsetTables();

}  // namespace zantu
