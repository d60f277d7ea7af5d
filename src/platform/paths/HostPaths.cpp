#include "platform/paths/HostPaths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/paths/PathRules.h"
#include "platform/paths/ReachedPath.h"

namespace zantu {

namespace {

// The entry of the directory open as directory that component names: itself when it exists
// exactly, otherwise the first entry in byte order that equals it without regard to the case
// of a-z. Nothing, with error telling why (EACCES: the directory may not be searched).
std::optional<std::string> FindEntry(int directory, const std::string& component, int& error) {
  struct stat info {};
  if (::fstatat(directory, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return component;
  error = errno;
  if (error != ENOENT) return std::nullopt;
  int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    error = errno;
    return std::nullopt;
  }
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    error = errno;
    ::close(listed);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (SameWithoutCase(name, component) && (!found || name < *found)) found = std::string(name);
  }
  ::closedir(entries);
  if (!found) error = ENOENT;
  return found;
}

std::vector<std::string> ComponentsOf(std::string_view hostPath) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < hostPath.size()) {
    std::size_t end = hostPath.find('/', start);
    if (end == std::string_view::npos) end = hostPath.size();
    if (end > start) components.emplace_back(hostPath.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// Walks the components from the root, a directory handle at a time, so that no path handed to
// the kernel grows with the depth.
HostPath LookUp(const std::string& expanded) {
  HostPath result;
  std::vector<std::string> components = ComponentsOf(expanded);
  int directory = OpenWalkingDirectory(AT_FDCWD, "/");
  if (directory < 0) result.State = HostPathState::Missing;
  std::string host;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    if (result.State != HostPathState::Found) {
      host += "/" + component;
      continue;
    }
    int error = 0;
    std::optional<std::string> entry = FindEntry(directory, component, error);
    if (!entry) {
      result.State = error == EACCES ? HostPathState::Unreadable : HostPathState::Missing;
      if (error == EACCES) result.UnreadableDirectory = host.empty() ? "/" : host;
      host += "/" + component;
      continue;
    }
    host += "/" + *entry;
    if (i + 1 == components.size()) break;
    int next = OpenWalkingDirectory(directory, entry->c_str());
    if (next < 0) {
      result.State = HostPathState::Missing;
      continue;
    }
    ::close(directory);
    directory = next;
  }
  if (directory >= 0) ::close(directory);
  if (host.empty() || expanded.back() == '/') host += "/";
  result.Path = std::move(host);
  return result;
}

}  // namespace

ExpandedName ExpandName(std::string_view name) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // A working directory that was removed (or cannot be named) must not turn a relative
    // name into one under another directory: keep naming it through the kernel's link.
    if (errno != ERANGE) return ExpandNameFrom(name, "/proc/self/cwd");
    buffer.resize(buffer.size() * 2);
  }
  return ExpandNameFrom(name, buffer.data());
}

HostPath FindHostPath(std::string_view name) {
  ExpandedName expanded = ExpandName(name);
  if (!expanded.OnHost) return HostPath{HostPathState::OffHost, expanded.Path, {}};
  return LookUp(expanded.Path);
}

DirectoryListing SearchDirectory(const std::string& hostDirectory, std::string_view pattern,
                                 std::vector<std::string>& names) {
  names.clear();
  ReachedPath reached;
  int descriptor = -1;
  if (ReachPath(hostDirectory, reached)) {
    descriptor =
        ::openat(reached.Directory, reached.Rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (descriptor < 0) {
    return errno == EACCES ? DirectoryListing::Unreadable : DirectoryListing::Missing;
  }
  DIR* directory = ::fdopendir(descriptor);
  if (directory == nullptr) {
    ::close(descriptor);
    return DirectoryListing::Unreadable;
  }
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
    if (::fstatat(descriptor, entry->d_name, &info, 0) != 0) continue;
    if (S_ISREG(info.st_mode)) names.emplace_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end(), NaturallyBefore);
  return DirectoryListing::Listed;
}

}  // namespace zantu
