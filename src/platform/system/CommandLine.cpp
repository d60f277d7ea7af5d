#include "platform/system/CommandLine.h"

namespace zantu {

std::vector<std::string> CommandLineWords(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word;
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (static_cast<unsigned char>(*p) <= 32) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += *p;
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

}  // namespace zantu
