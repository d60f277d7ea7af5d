// Paths too long for the kernel to take whole. Used inside the platform only.
#pragma once

#include <fcntl.h>

#include <string>

namespace zantu {

// A host path as the kernel takes it: Rest relative to Directory, shorter than PATH_MAX. A
// longer path is reached by opening directories along it, so that it has no length limit.
struct ReachedPath {
  int Directory = AT_FDCWD;  // closed at destruction when it is a directory opened for this
  std::string Rest;

  ReachedPath() = default;
  ReachedPath(const ReachedPath&) = delete;
  ReachedPath& operator=(const ReachedPath&) = delete;
  ~ReachedPath();
};
// False, with errno telling why, when a directory on the way cannot be reached.
bool ReachPath(const std::string& hostPath, ReachedPath& reached);

// Opens the directory name (relative to directory) only to walk through it, which needs no
// right to read it; -1 with errno when it cannot be.
int OpenWalkingDirectory(int directory, const char* name);

}  // namespace zantu
