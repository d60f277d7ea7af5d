// The words of the command line. Pure: tested with strings.
#pragma once

#include <string>
#include <vector>

namespace zantu {

// The arguments as the shell handed them over, one word each, blanks and all; empty arguments
// are dropped.
std::vector<std::string> CommandLineWords(int argc, const char* const* argv);

}  // namespace zantu
