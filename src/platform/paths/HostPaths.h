// Expanded paths (see PathRules.h) looked up on the host: the working directory, the host
// path of a file, and the directory search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantu {

// ExpandPathFrom with the process's working directory.
std::string ExpandPath(std::string_view name);

// The host path of an existing file or directory named by an expanded path. Each component
// matches the host directory's entries without regard to the case of a-z: an exact match
// wins, otherwise the first match in byte order. Nothing for another drive or no match.
std::optional<std::string> HostPathOfExisting(std::string_view expandedPath);
// The host path that HostPathOfExisting finds when the file exists with exactly the name given,
// in a directory looked up before; not looked at, so it may not exist. Nothing when the
// directory is not known.
std::optional<std::string> ExactHostPathInKnownDirectory(std::string_view expandedPath);
// The host path at which a file named by an expanded path is created, given the name it was
// expanded from: existing components as HostPathOfExisting finds them, a last component that
// does not exist as typedName spells it (LastComponentAsTyped). Nothing for another drive or
// when the directory does not exist.
std::optional<std::string> HostPathForCreation(std::string_view expandedPath,
                                               std::string_view typedName);

// Directory search with attribute 0 for an expanded pattern ("C:\FIDO\*.MSG", see
// MatchesPattern). Lists regular files (links followed, read-only ones included); names
// beginning with "." never match; directories and special files never match. Names come as
// the host stores them, in natural order (2.MSG before 10.MSG). Returns false when nothing
// matches or the directory does not exist.
bool SearchDirectory(std::string_view expandedPattern, std::vector<std::string>& names);

}  // namespace zantu
