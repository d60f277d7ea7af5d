/*
 * Splits an absolute path of PATH_MAX bytes or more into an open directory and a remainder short
 * enough for one call, walking down a long stretch at a time and holding one handle between steps.
 */
#include "platform/paths/ReachedPath.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace zantu {

int OpenWalkingDirectory(int directory, const char* name) {
  return ::openat(directory, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

ReachedPath::~ReachedPath() {
  int error = errno;  // what the call through the path failed with
  if (Directory >= 0) ::close(Directory);
  errno = error;
}

bool ReachPath(const std::string& hostPath, ReachedPath& reached) {
  if (reached.Directory >= 0) ::close(reached.Directory);
  reached.Directory = AT_FDCWD;
  // An empty path ends the test at its size, before front() is called. A relative path is handed
  // on whole, whatever its length.
  if (hostPath.size() < PATH_MAX || hostPath.front() != '/') {
    reached.Rest = hostPath;
    return true;
  }
  int directory = OpenWalkingDirectory(AT_FDCWD, "/");
  if (directory < 0) return false;
  std::string_view rest = std::string_view(hostPath).substr(1);
  while (rest.size() >= PATH_MAX) {
    // The cut is at PATH_MAX - 1 at most, which leaves room for the terminating null.
    std::size_t cut = rest.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos || cut == 0) {
      ::close(directory);
      errno = ENAMETOOLONG;
      return false;
    }
    int next = OpenWalkingDirectory(directory, std::string(rest.substr(0, cut)).c_str());
    // Saved because close may overwrite errno, which the caller reads.
    int error = errno;
    ::close(directory);
    if (next < 0) {
      errno = error;
      return false;
    }
    directory = next;
    rest = rest.substr(cut + 1);
  }
  reached.Directory = directory;
  reached.Rest = rest;
  return true;
}

}  // namespace zantu
