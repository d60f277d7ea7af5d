// The words of the command line. Pure: tested with strings.
#pragma once

#include <string>
#include <vector>

namespace zantu {

// Each argument split again at bytes 0 to 32, empty words dropped (no quoting, as on DOS).
std::vector<std::string> CommandLineWords(int argc, const char* const* argv);

}  // namespace zantu
