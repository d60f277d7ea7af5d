// Path expansion (pure string rules) and the host look-up of expanded paths.
//
// The current drive is C:. Its root is the host's "/" and its current directory is the
// process's working directory (/home/sysop/fido expands to C:\HOME\SYSOP\FIDO). Any other
// drive holds no files and its current directory is its root. "/" is accepted as a separator
// and becomes "\"; empty components are dropped. Paths are never cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zantu {

// Expands name to a full path, given the host's current directory (an absolute host path such
// as "/home/sysop"): drive letter, current directory for a relative path, "." and ".."
// resolved (never above the root), a-z to capitals, no other byte changed. An empty name
// gives the current directory with a trailing backslash; a name that ends in a separator
// keeps one trailing backslash.
std::string ExpandPathFrom(std::string_view name, std::string_view hostCurrentDirectory);
// ExpandPathFrom with the process's working directory.
std::string ExpandPath(std::string_view name);

// Everything up to and including the last backslash or colon (empty when there is none).
std::string DirectoryPart(std::string_view path);
// What follows DirectoryPart.
std::string NamePart(std::string_view path);

// The host path of an existing file or directory named by an expanded path. Each component
// matches the host directory's entries without regard to the case of a-z: an exact match
// wins, otherwise the first match in byte order. Nothing for another drive or no match.
std::optional<std::string> HostPathOfExisting(std::string_view expandedPath);
// The host path at which a file named by an expanded path is created: existing components
// as HostPathOfExisting finds them, a last component that does not exist under its expanded
// name (capitals). Nothing for another drive or when the directory does not exist.
std::optional<std::string> HostPathForCreation(std::string_view expandedPath);

}  // namespace zantu
