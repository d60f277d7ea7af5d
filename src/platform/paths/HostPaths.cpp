#include "platform/paths/HostPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/paths/PathRules.h"
#include "text/Text.h"

namespace zantu {

namespace {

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
    if (SameWithoutCase(name, component) && (!found || name < *found)) found = std::string(name);
  }
  ::closedir(directory);
  return found;
}

// forCreation: a last component that does not exist is named as typedName spells it.
std::optional<std::string> LookUp(std::string_view expandedPath, bool forCreation,
                                  std::string_view typedName = {}) {
  if (expandedPath.size() < 3 || expandedPath[1] != ':' || expandedPath[2] != '\\') {
    return std::nullopt;
  }
  if (UpperCasedByte(expandedPath[0]) != 'C') return std::nullopt;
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
      host += "/" + LastComponentAsTyped(expandedPath, typedName);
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

// Look-ups run on the scan's threads: whoever reads or changes the directories holds this.
std::mutex KnownDirectoriesLock;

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

// A path below a directory other than the root, at its last separator: the directory may be
// known already.
struct BelowDirectory {
  std::string_view Directory;
  std::string_view Name;
};
std::optional<BelowDirectory> SplitBelowDirectory(std::string_view expandedPath) {
  std::size_t lastSeparator = expandedPath.rfind('\\');
  if (lastSeparator == std::string_view::npos || lastSeparator <= 2) return std::nullopt;
  return BelowDirectory{expandedPath.substr(0, lastSeparator),
                        expandedPath.substr(lastSeparator + 1)};
}

// The host path of a known directory, copied while the lock is held.
std::optional<std::string> KnownHostOf(std::string_view expanded) {
  std::lock_guard<std::mutex> hold(KnownDirectoriesLock);
  const KnownDirectory* known = FindKnownDirectory(expanded);
  if (known == nullptr) return std::nullopt;
  return known->Host;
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

std::optional<std::string> ExactHostPathInKnownDirectory(std::string_view expandedPath) {
  std::optional<BelowDirectory> below = SplitBelowDirectory(expandedPath);
  if (!below || below->Name.empty() || below->Name == "." || below->Name == "..") {
    return std::nullopt;
  }
  std::optional<std::string> host = KnownHostOf(below->Directory);
  if (!host) return std::nullopt;
  return *host + "/" + std::string(below->Name);
}

std::optional<std::string> HostPathOfExisting(std::string_view expandedPath) {
  std::optional<BelowDirectory> below = SplitBelowDirectory(expandedPath);
  if (!below) return LookUp(expandedPath, false);
  auto [directory, name] = *below;
  std::optional<std::string> knownHost;
  if (!name.empty()) knownHost = KnownHostOf(directory);
  if (knownHost) {
    if (name != "." && name != "..") {
      if (std::optional<std::string> entry = FindEntry(*knownHost, name)) {
        return *knownHost + "/" + *entry;
      }
    }
    // Gone or renamed since: look again from the root.
    std::lock_guard<std::mutex> hold(KnownDirectoriesLock);
    ForgetKnownDirectory(directory);
  }
  std::optional<std::string> found = LookUp(expandedPath, false);
  if (found) {
    // found is the directory's host path followed by "/" and the entry's name, or by "/" alone.
    std::string host = found->substr(0, name.empty() ? found->size() - 1 : found->rfind('/'));
    std::lock_guard<std::mutex> hold(KnownDirectoriesLock);
    if (!host.empty() && !FindKnownDirectory(directory)) {
      RememberDirectory(directory, std::move(host));
    }
  }
  return found;
}

std::optional<std::string> HostPathForCreation(std::string_view expandedPath,
                                               std::string_view typedName) {
  return LookUp(expandedPath, true, typedName);
}

bool SearchDirectory(std::string_view expandedPattern, std::vector<std::string>& names) {
  names.clear();
  std::optional<std::string> hostDirectory = HostPathOfExisting(DirectoryPart(expandedPattern));
  if (!hostDirectory) return false;
  std::string pattern = NamePart(expandedPattern);
  DIR* directory = ::opendir(hostDirectory->c_str());
  if (directory == nullptr) return false;
  int directoryDescriptor = ::dirfd(directory);
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (!ListingTakes(pattern, name)) continue;
    // The entry's type, when the directory tells it, saves a look at the file itself.
    if (entry->d_type == DT_REG) {
      names.emplace_back(name);
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    struct stat info {};
    if (::fstatat(directoryDescriptor, entry->d_name, &info, 0) != 0) continue;
    if (S_ISREG(info.st_mode)) names.emplace_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end(), NaturallyBefore);
  return !names.empty();
}

}  // namespace zantu
