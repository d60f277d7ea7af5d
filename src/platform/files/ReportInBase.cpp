#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files/ReportFile.h"
#include "platform/paths/ReachedPath.h"

namespace zantu {

namespace {

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether an entry of the base's directory whose name the base takes leads to target, links
// followed. Without everyEntry only entries that may lead elsewhere (links, and entries the
// directory tells no type of) are looked at: a regular entry is a file of a single name only
// under that name, which the caller has compared already.
bool DirectoryHoldsFile(const std::string& hostDirectory, const BaseNames& names,
                        const struct stat& target, bool everyEntry) {
  ReachedPath reached;
  if (!ReachPath(hostDirectory, reached)) return false;
  int descriptor =
      ::openat(reached.Directory, reached.Rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  DIR* directory = ::fdopendir(descriptor);
  if (directory == nullptr) {
    ::close(descriptor);
    return false;
  }
  bool held = false;
  while (const dirent* entry = ::readdir(directory)) {
    bool mayLeadElsewhere = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    if (!mayLeadElsewhere && !(everyEntry && entry->d_type == DT_REG)) continue;
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !IsNameOfBase(names, name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(directory), entry->d_name, &info, 0) == 0 && SameFile(info, target)) {
      held = true;
      break;
    }
  }
  ::closedir(directory);
  return held;
}

}  // namespace

bool ReportGoesIntoBase(const ReportWriter& writer, const std::string& hostBaseDirectory,
                        const BaseNames& names) {
  if (writer.Descriptor < 0) return false;
  struct stat base {};
  {
    ReachedPath reached;
    if (!ReachPath(hostBaseDirectory, reached) ||
        ::fstatat(reached.Directory, reached.Rest.c_str(), &base, 0) != 0 ||
        !S_ISDIR(base.st_mode)) {
      return false;
    }
  }
  struct stat target {};
  bool targetExists = false;
  bool nameCompared = false;
  if (writer.Placement == ReportPlacement::Replacing && writer.Directory >= 0) {
    // The report takes TargetName in Directory: a new file of the base when the directory is
    // the base's, whether a file of that name exists yet or not.
    struct stat directory {};
    if (::fstat(writer.Directory, &directory) == 0) {
      if (SameFile(directory, base) && IsNameOfBase(names, writer.TargetName)) return true;
      nameCompared = true;
    }
    targetExists = ::fstatat(writer.Directory, writer.TargetName.c_str(), &target, 0) == 0;
  } else {
    // Written directly or at the close: the descriptor is the file itself.
    targetExists = ::fstat(writer.Descriptor, &target) == 0;
  }
  if (!targetExists || !S_ISREG(target.st_mode)) return false;
  return DirectoryHoldsFile(hostBaseDirectory, names, target, !nameCompared || target.st_nlink > 1);
}

}  // namespace zantu
