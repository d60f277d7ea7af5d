// Runs code as the program runs it, in a death-test child: standard output to a file, no
// terminal, the console started.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/console/Console.h"

namespace zantu {

inline void RunWithOutputTo(const std::string& path, const std::function<void()>& body) {
  ::setsid();
  int output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(output, 1);
  StartConsole();
  body();
}

}  // namespace zantu
