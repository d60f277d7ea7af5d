/*
 * Turns typed names into full paths and compares file names by string work alone. ExpandNameFrom
 * takes off the drive, gathers components in one vector and joins them again with the separator
 * that suits the drive; for a relative name on C: the current directory's components go in first,
 * so a ".." in the name can take them back. The matching functions build on each other:
 * IsNameOfBase asks ListingTakes, which asks MatchesPattern. No state is kept between calls.
 */
#include "platform/paths/PathRules.h"

#include <vector>

#include "text/Text.h"

namespace zantu {

namespace {

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Adds the pieces of path, split at any of separators, to components, resolving "." and "..".
void AddComponents(std::vector<std::string>& components, std::string_view path,
                   std::string_view separators) {
  std::size_t start = 0;
  // With start equal to the size, one last empty piece is read and dropped, so an empty path or a
  // trailing separator needs no case of its own.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    if (piece == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!piece.empty() && piece != ".") {
      components.emplace_back(piece);
    }
    start = end + 1;
  }
}

}  // namespace

ExpandedName ExpandNameFrom(std::string_view name, std::string_view hostCurrentDirectory) {
  char drive = 'C';
  std::string_view rest = name;
  // A separator is never a drive letter: the host path "/:x" names a file ":x" in the root.
  if (name.size() >= 2 && name[1] == ':' && !IsSeparator(name[0])) {
    drive = UpperCasedByte(name[0]);
    rest = name.substr(2);
  }
  std::vector<std::string> components;
  bool absolute = !rest.empty() && IsSeparator(rest.front());
  // The host's directory is split at "/" alone, because a backslash can be part of a host file
  // name. On another drive a relative name starts from nothing: "D:X" becomes "D:\X".
  if (!absolute && drive == 'C') AddComponents(components, hostCurrentDirectory, "/");
  AddComponents(components, rest, "\\/");
  bool trailingSeparator = rest.empty() || IsSeparator(rest.back());

  ExpandedName expanded;
  expanded.OnHost = drive == 'C';
  char separator = expanded.OnHost ? '/' : '\\';
  if (!expanded.OnHost) {
    expanded.Path += drive;
    expanded.Path += ':';
  }
  for (const std::string& component : components) {
    expanded.Path += separator;
    expanded.Path += component;
  }
  // Without components the separator is the root itself: "/.." gives "/".
  if (trailingSeparator || components.empty()) expanded.Path += separator;
  return expanded;
}

std::string DirectoryPart(std::string_view path) {
  std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string NamePart(std::string_view path) {
  std::size_t at = path.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

bool SameWithoutCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (UpperCasedByte(left[i]) != UpperCasedByte(right[i])) return false;
  }
  return true;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  // Only the latest "*" is remembered; on a mismatch it takes one more byte and matching resumes
  // behind it. "*.MSG" on "A.B.MSG" first tries the "." at 1, fails at "B", and succeeds from the
  // "." at 3.
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpperCasedByte(pattern[p]) == UpperCasedByte(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ListingTakes(std::string_view pattern, std::string_view name) {
  return !name.empty() && name.front() != '.' && MatchesPattern(pattern, name);
}

bool IsNameOfBase(const BaseNames& base, std::string_view name) {
  if (!base.Pattern.empty() && ListingTakes(base.Pattern, name)) return true;
  // Names given outright are compared without ListingTakes, so one that begins with "." can match
  // here.
  for (const std::string& baseName : base.Names) {
    if (SameWithoutCase(baseName, name)) return true;
  }
  return false;
}

bool NaturallyBefore(const std::string& left, const std::string& right) {
  std::size_t l = 0, r = 0;
  while (l < left.size() && r < right.size()) {
    unsigned char a = left[l], b = right[r];
    if (IsDigit(a) && IsDigit(b)) {
      std::size_t lEnd = l, rEnd = r;
      while (lEnd < left.size() && IsDigit(left[lEnd])) ++lEnd;
      while (rEnd < right.size() && IsDigit(right[rEnd])) ++rEnd;
      // Leading zeros are skipped but the last digit stays, so "000" compares as "0".
      std::size_t lValue = l, rValue = r;
      while (lValue + 1 < lEnd && left[lValue] == '0') ++lValue;
      while (rValue + 1 < rEnd && right[rValue] == '0') ++rValue;
      std::string_view lDigits(left.data() + lValue, lEnd - lValue);
      std::string_view rDigits(right.data() + rValue, rEnd - rValue);
      // Without leading zeros the longer run is the greater number, and equal lengths compare as
      // text, so no run is converted and none can overflow.
      if (lDigits.size() != rDigits.size()) return lDigits.size() < rDigits.size();
      if (lDigits != rDigits) return lDigits < rDigits;
      if (lEnd - l != rEnd - r) return lEnd - l < rEnd - r;
      l = lEnd;
      r = rEnd;
    } else {
      if (UpperCasedByte(a) != UpperCasedByte(b)) return UpperCasedByte(a) < UpperCasedByte(b);
      ++l;
      ++r;
    }
  }
  // A name that is the beginning of the other goes first. Equal names give false both ways, as
  // std::sort requires.
  if (l < left.size() || r < right.size()) return r < right.size();
  return left < right;
}

}  // namespace zantu
