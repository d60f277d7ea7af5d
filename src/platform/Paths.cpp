#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zantu {

namespace {

char CapitalOf(char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 32) : byte;
}

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Adds the pieces of path, split at any of separators, to components, resolving "." and "..".
void AddComponents(std::vector<std::string>& components, std::string_view path,
                   std::string_view separators) {
  std::size_t start = 0;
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

bool SameIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (CapitalOf(left[i]) != CapitalOf(right[i])) return false;
  }
  return true;
}

// The entry of hostDirectory that component names: itself when it exists exactly, otherwise
// the first entry in byte order that equals it without regard to the case of a-z.
std::optional<std::string> FindEntry(const std::string& hostDirectory, std::string_view component) {
  std::string exact = hostDirectory + "/" + std::string(component);
  struct stat info {};
  if (::fstatat(AT_FDCWD, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(component);
  }
  DIR* directory = ::opendir(hostDirectory.empty() ? "/" : hostDirectory.c_str());
  if (directory == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (SameIgnoringCase(name, component) && (!found || name < *found)) found = std::string(name);
  }
  ::closedir(directory);
  return found;
}

std::optional<std::string> LookUp(std::string_view expandedPath, bool forCreation) {
  if (expandedPath.size() < 3 || expandedPath[1] != ':' || expandedPath[2] != '\\') {
    return std::nullopt;
  }
  if (CapitalOf(expandedPath[0]) != 'C') return std::nullopt;
  std::vector<std::string_view> components;
  std::string_view rest = expandedPath.substr(3);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  // host never ends with "/" inside the loop, so "" stands for the root.
  std::string host;
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    bool last = i + 1 == components.size();
    if (component.empty()) {
      if (!last) continue;
      if (forCreation) return std::nullopt;
      host += "/";
      return host;
    }
    if (component == "." || component == "..") return std::nullopt;
    std::optional<std::string> entry = FindEntry(host, component);
    if (entry) {
      host += "/" + *entry;
    } else if (forCreation && last) {
      host += "/" + std::string(component);
    } else {
      return std::nullopt;
    }
  }
  if (host.empty()) host = "/";
  return host;
}

// Directories found by earlier look-ups, so that the files of one directory cost one look-up
// each rather than a search of every directory above them.
struct KnownDirectory {
  std::string Expanded;  // without the trailing backslash
  std::string Host;
};
constexpr std::size_t KnownDirectoryLimit = 16;

std::vector<KnownDirectory>& KnownDirectories() {
  static std::vector<KnownDirectory> known;
  return known;
}

const KnownDirectory* FindKnownDirectory(std::string_view expanded) {
  for (const KnownDirectory& known : KnownDirectories()) {
    if (known.Expanded == expanded) return &known;
  }
  return nullptr;
}

void ForgetKnownDirectory(std::string_view expanded) {
  std::erase_if(KnownDirectories(),
                [&](const KnownDirectory& known) { return known.Expanded == expanded; });
}

void RememberDirectory(std::string_view expanded, std::string host) {
  std::vector<KnownDirectory>& known = KnownDirectories();
  if (known.size() >= KnownDirectoryLimit) known.erase(known.begin());
  known.push_back({std::string(expanded), std::move(host)});
}

}  // namespace

std::string ExpandPathFrom(std::string_view name, std::string_view hostCurrentDirectory) {
  char drive = 'C';
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = CapitalOf(name[0]);
    rest = name.substr(2);
  }
  std::vector<std::string> components;
  bool absolute = !rest.empty() && IsSeparator(rest.front());
  if (!absolute && drive == 'C') AddComponents(components, hostCurrentDirectory, "/");
  AddComponents(components, rest, "\\/");
  bool trailingSeparator = rest.empty() || IsSeparator(rest.back());

  std::string expanded;
  expanded += drive;
  expanded += ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) expanded += '\\';
    expanded += components[i];
  }
  if (trailingSeparator && !components.empty()) expanded += '\\';
  for (char& byte : expanded) byte = CapitalOf(byte);
  return expanded;
}

std::string ExpandPath(std::string_view name) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // A working directory that was removed (or cannot be named) must not turn a relative
    // name into one under another directory: keep naming it through the kernel's link.
    if (errno != ERANGE) return ExpandPathFrom(name, "/proc/self/cwd");
    buffer.resize(buffer.size() * 2);
  }
  return ExpandPathFrom(name, buffer.data());
}

std::string DirectoryPart(std::string_view path) {
  std::size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string NamePart(std::string_view path) {
  std::size_t at = path.find_last_of("\\:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::optional<std::string> HostPathOfExisting(std::string_view expandedPath) {
  std::size_t lastSeparator = expandedPath.rfind('\\');
  // Below a directory other than the root: the directory may be known already.
  if (lastSeparator == std::string_view::npos || lastSeparator <= 2) {
    return LookUp(expandedPath, false);
  }
  std::string_view directory = expandedPath.substr(0, lastSeparator);
  std::string_view name = expandedPath.substr(lastSeparator + 1);
  if (const KnownDirectory* known = FindKnownDirectory(directory); known && !name.empty()) {
    if (name != "." && name != "..") {
      if (std::optional<std::string> entry = FindEntry(known->Host, name)) {
        return known->Host + "/" + *entry;
      }
    }
    // Gone or renamed since: look again from the root.
    ForgetKnownDirectory(directory);
  }
  std::optional<std::string> found = LookUp(expandedPath, false);
  if (found && !FindKnownDirectory(directory)) {
    // found is the directory's host path followed by "/" and the entry's name, or by "/" alone.
    std::string host = found->substr(0, name.empty() ? found->size() - 1 : found->rfind('/'));
    if (!host.empty()) RememberDirectory(directory, std::move(host));
  }
  return found;
}

std::optional<std::string> HostPathForCreation(std::string_view expandedPath) {
  return LookUp(expandedPath, true);
}

}  // namespace zantu
