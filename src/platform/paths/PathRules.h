// The path rules, pure string work tested with strings: expansion, splitting, wildcard
// matching and the natural order of file names.
//
// Names are typed the DOS way or the host's: the current drive is C:, its root is the host's
// "/" and its current directory is the process's working directory (C:\HOME\SYSOP\FIDO and
// /home/sysop/fido name the same directory). Any other drive holds no files and its current
// directory is its root. "\" and "/" both separate components; empty components are dropped.
// Paths are never cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantu {

// A name expanded to a full path.
struct ExpandedName {
  // Drive C: (or none given): Path is an absolute host path ("/home/sysop/fido"). Another
  // drive: Path is its DOS form ("D:\OUT.TXT"), which names nothing on the host.
  bool OnHost = true;
  std::string Path;
};
// Expands name, given the host's current directory (an absolute host path such as
// "/home/sysop"): the current directory for a relative path, "." and ".." resolved (never
// above the root), every component in the letter case typed; only another drive's letter
// becomes a capital. An empty name gives the current directory with a trailing separator; a
// name that ends in a separator keeps one. A drive is any character but a separator followed by
// a colon.
ExpandedName ExpandNameFrom(std::string_view name, std::string_view hostCurrentDirectory);

// Everything up to and including the last separator ("\" or "/") or drive colon (empty when
// there is none).
std::string DirectoryPart(std::string_view path);
// What follows DirectoryPart.
std::string NamePart(std::string_view path);

// Whether name matches pattern: "*" any run of bytes, "?" exactly one, other bytes without
// regard to the case of a-z.
bool MatchesPattern(std::string_view pattern, std::string_view name);
// Whether a directory search for pattern lists name: it matches, and it does not begin with "."
// (hidden files, and the report's own temporary files, are never messages).
bool ListingTakes(std::string_view pattern, std::string_view name);

// The names that the files of a message base take in its directory: those a listing for
// Pattern takes (the *.MSG files of an area; no pattern when empty), and each of Names without
// regard to the case of a-z (the files of a Squish or JAM base), whether they exist or not.
struct BaseNames {
  std::string Pattern;
  std::vector<std::string> Names;
};
bool IsNameOfBase(const BaseNames& base, std::string_view name);

// Natural order (2.MSG before 10.MSG): digit runs by value (the shorter run first on equal
// value), other bytes by their capital form, and names still equal by their plain bytes.
bool NaturallyBefore(const std::string& left, const std::string& right);
// Equal without regard to the case of a-z.
bool SameWithoutCase(std::string_view left, std::string_view right);

}  // namespace zantu
