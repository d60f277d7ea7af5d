// The single-byte character sets' characters, as the C library's iconv converts them.
#pragma once

#include <string_view>

#include "text/Charset.h"

namespace zantu {

// Sets the upper half of a single-byte set (SetHighHalf) to what iconv makes of each byte; a
// byte that iconv does not convert stays U+FFFD. Each set is loaded once, when first asked
// for (loading one costs the C library a module): later calls only answer. False when iconv
// does not know the set (its bytes from 128 up then all stay U+FFFD). Not for several threads
// at once.
bool LoadCharsetTable(Charset charset);
// The same for every single-byte set; returns the iconv name of a set that iconv does not know,
// empty when it knows them all.
std::string_view LoadCharsetTables();

}  // namespace zantu
