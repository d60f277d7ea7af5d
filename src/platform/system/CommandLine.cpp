/*
 * Copies the arguments into strings of their own, starting after argv[0], the program's name.
 */
#include "platform/system/CommandLine.h"

namespace zantu {

std::vector<std::string> CommandLineWords(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') words.emplace_back(argv[i]);
  }
  return words;
}

}  // namespace zantu
