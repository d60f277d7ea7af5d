// Names looked up on the host: the working directory, the host path that a typed name leads
// to, and the directory search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths/PathRules.h"

namespace zantu {

// ExpandNameFrom with the process's working directory.
ExpandedName ExpandName(std::string_view name);

enum class HostPathState {
  Found,       // every component exists
  Missing,     // a component does not exist (or one above the last is no directory)
  Unreadable,  // a directory on the way may not be searched (UnreadableDirectory)
  OffHost,     // another drive than C:
};

// Where a typed name leads on the host.
struct HostPath {
  HostPathState State = HostPathState::Found;
  // The absolute host path: each component that exists as the directory spells it, the rest as
  // typed (a file about to be created gets the name it will have). A trailing separator stays.
  // OffHost: the name's DOS form.
  std::string Path;
  std::string UnreadableDirectory;  // Unreadable: its host path
};

// Expands name (DOS forms, drive letters and backslashes, or host paths) and looks each
// component up in its directory without regard to the case of a-z: an exact match wins,
// otherwise the first match in byte order. Works for paths of any length.
HostPath FindHostPath(std::string_view name);

enum class DirectoryListing {
  Listed,      // names holds the matches, perhaps none
  Missing,     // no such directory
  Unreadable,  // it exists but may not be read
};
// Directory search with attribute 0 in a host directory for a DOS-style name pattern ("*.MSG",
// see MatchesPattern). Lists regular files (links followed, read-only ones included); names
// beginning with "." never match; directories and special files never match. Names come as
// the host stores them, in natural order (2.MSG before 10.MSG).
DirectoryListing SearchDirectory(const std::string& hostDirectory, std::string_view pattern,
                                 std::vector<std::string>& names);

}  // namespace zantu
