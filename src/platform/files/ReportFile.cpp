#include "platform/files/ReportFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/HostFile.h"
#include "platform/files/MessageText.h"
#include "platform/files/ReportLock.h"
#include "platform/paths/ReachedPath.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

constexpr std::size_t AppendScanLength = 128;
constexpr std::size_t ReportBufferLimit = 65536;
constexpr int LinkLimit = 40;  // the kernel's own

// The file that a host path leads to: a report replaces the file a symbolic link names, never
// the link. A dangling link leads to the file it would create. Nothing for a path that names
// an open file of the process rather than a place in a directory (/dev/stdout, /dev/fd/3: links
// into /proc), which is written directly.
std::optional<std::string> FollowLinks(std::string path) {
  std::vector<char> target(PATH_MAX);
  for (int step = 0; step < LinkLimit; ++step) {
    if (path.starts_with("/proc/")) return std::nullopt;
    struct stat info {};
    ReachedPath reached;
    if (!ReachPath(path, reached)) return path;
    const char* rest = reached.Rest.c_str();
    if (::fstatat(reached.Directory, rest, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return path;
    }
    ssize_t length = ::readlinkat(reached.Directory, rest, target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : path.substr(0, path.rfind('/') + 1) + next;
  }
  return path;  // a loop of links, which opening reports
}

std::string DirectoryOf(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
}

std::string NameOf(const std::string& hostPath) { return hostPath.substr(hostPath.rfind('/') + 1); }

int OpenDirectory(const std::string& hostPath) {
  struct stat info {};
  int directory = OpenHostFile(hostPath, O_RDONLY | O_DIRECTORY, 0, info);
  // A directory that may be written but not listed still takes the file; only its sync is lost.
  if (directory < 0 && errno == EACCES) {
    directory = OpenHostFile(hostPath, O_PATH | O_DIRECTORY, 0, info);
  }
  return directory;
}

// Plainly zantu's, hidden, and matched by no search for message or data files.
std::string NewTemporaryName() {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(random, &ticks, std::min(sizeof random, sizeof ticks));
  }
  std::string name = ".zantu-" + std::to_string(::getpid()) + "-";
  for (unsigned char byte : random) name += Letters[byte % 36];
  return name + ".tmp";
}

// Creates the temporary file in the writer's directory; -1 when the directory takes no new
// file. It is removed should the process end before the report is complete.
int CreateTemporaryFile(ReportWriter& writer, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    writer.TemporaryName = NewTemporaryName();
    SetUnfinishedFile(writer.Directory, writer.TemporaryName);
    struct stat info {};
    int descriptor = OpenHostFileIn(writer.Directory, writer.TemporaryName,
                                    O_WRONLY | O_CREAT | O_EXCL, mode, info);
    if (descriptor >= 0) return descriptor;
    int error = errno;
    ForgetUnfinishedFile();
    if (error != EEXIST) break;
  }
  writer.TemporaryName.clear();
  return -1;
}

// In a sticky directory (/tmp) only the owner of a file or of the directory may replace it.
bool MayReplace(int directory, const struct stat& target) {
  struct stat info {};
  if (::fstat(directory, &info) != 0) return false;
  if ((info.st_mode & S_ISVTX) == 0) return true;
  uid_t user = ::geteuid();
  return user == 0 || user == target.st_uid || user == info.st_uid;
}

bool NameFits(int directory, const std::string& name) {
  long limit = ::fpathconf(directory, _PC_NAME_MAX);
  return limit <= 0 || name.size() <= static_cast<std::size_t>(limit);
}

// The new file takes the old one's permission bits, and its owner and group as far as this
// process may give them.
void TakeOwnerAndMode(int descriptor, const struct stat& old) {
  if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] int groupOnly = ::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
  }
  ::fchmod(descriptor, old.st_mode & 07777);
}

void StartReport(ReportWriter& writer, ReportPlacement placement, int descriptor) {
  writer.Placement = placement;
  writer.Descriptor = descriptor;
  writer.Failed = false;
  writer.Pending.clear();
}

// Opens the directory of the file at hostPath and a temporary file in it that is to replace
// the file (old: its state, when it exists). False, with nothing left behind and errno telling
// why, when the directory takes no new file (EACCES, EPERM) or no more data (a full disk).
// A report that keeps the old file's part leaves the file to be read as it is until then.
bool BeginReplacing(ReportWriter& writer, const std::string& hostPath, const struct stat* old,
                    bool keepsOldFile) {
  writer.Directory = OpenDirectory(DirectoryOf(hostPath));
  writer.TargetName = NameOf(hostPath);
  int descriptor = -1;
  if (writer.Directory >= 0) {
    if (old && !MayReplace(writer.Directory, *old)) {
      errno = EPERM;
    } else if (!old && !NameFits(writer.Directory, writer.TargetName)) {
      errno = ENAMETOOLONG;
    } else {
      descriptor = CreateTemporaryFile(writer, old ? 0600 : 0666);
    }
  }
  if (descriptor < 0) {
    int error = errno;
    CloseQuietly(writer.Directory);
    errno = error;
    return false;
  }
  if (old) TakeOwnerAndMode(descriptor, *old);
  StartReport(writer, ReportPlacement::Replacing, descriptor);
  writer.KeepsOldFile = keepsOldFile;
  return true;
}

// The file itself takes the report when it is complete; its directory is kept for the turns.
void BeginWritingAtClose(ReportWriter& writer, const std::string& hostPath, int descriptor,
                         bool keepsOldFile) {
  CloseQuietly(writer.Directory);
  writer.Directory = OpenDirectory(DirectoryOf(hostPath));
  writer.TargetName = NameOf(hostPath);
  StartReport(writer, ReportPlacement::WrittenAtClose, descriptor);
  writer.KeepsOldFile = keepsOldFile;
}

bool FlushReport(ReportWriter& writer) {
  if (writer.Pending.empty()) return !writer.Failed;
  if (writer.Failed || writer.Descriptor < 0 ||
      !WriteFully(writer.Descriptor, writer.Pending.data(), writer.Pending.size())) {
    writer.Failed = true;
  } else if (writer.Placement == ReportPlacement::Replacing) {
    // The bytes so far start on their way to the disk while the rest is made: the sync at the
    // close waits for less. Only a hint; the sync reports what goes wrong.
    ::sync_file_range(writer.Descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  writer.Pending.clear();
  return !writer.Failed;
}

// Where the report goes in a regular file of size bytes that is appended to: at the first
// Ctrl-Z among its last 128 bytes, or at its end. False when those bytes cannot be read.
bool AppendPosition(int descriptor, off_t size, off_t& position) {
  off_t start = size > off_t(AppendScanLength) ? size - off_t(AppendScanLength) : 0;
  unsigned char tail[AppendScanLength];
  std::size_t want = static_cast<std::size_t>(size - start);
  std::size_t got = 0;
  while (got < want) {
    ssize_t part = RetriedOnInterrupt(
        [&] { return ::pread(descriptor, tail + got, want - got, start + off_t(got)); });
    if (part < 0) return false;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  position = start + (std::find(tail, tail + got, CtrlZ) - tail);
  return true;
}

// Copies the first length bytes of one file to the other; false when reading or writing
// fails, and readFailed tells which.
bool CopyBytes(int from, int to, off_t length, bool& readFailed) {
  std::vector<char> buffer(ReportBufferLimit);
  for (off_t at = 0; at < length;) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(length - at, off_t(buffer.size())));
    ssize_t got = RetriedOnInterrupt([&] { return ::pread(from, buffer.data(), want, at); });
    readFailed = got <= 0;
    if (readFailed || !WriteFully(to, buffer.data(), static_cast<std::size_t>(got))) return false;
    at += got;
  }
  return true;
}

// Where the directory refuses a new file, the file itself gets the report when it is complete.
// Where anything else failed (a full disk), the report fails when written, as writing it would
// have, and the file stays as it was.
void WriteAtCloseOrFail(ReportWriter& writer, const std::string& hostPath, int descriptor,
                        bool keepsOldFile, int error) {
  BeginWritingAtClose(writer, hostPath, descriptor, keepsOldFile);
  writer.Failed = error != EACCES && error != EPERM;
}

// The whole report into the file itself, after its kept part (cutting what followed) or at
// its end when it cannot be read, or in place of all it held; in one go, in its turn.
bool WriteIntoFile(ReportWriter& writer) {
  if (writer.Failed) return false;
  ReportLock lock;
  int descriptor = writer.Descriptor;
  off_t size = 0;
  if (writer.Directory >= 0) {
    TakeReportLock(lock, writer.Directory, writer.TargetName, O_RDWR);
    // The file as the run before left it, which may have put a new one in its place.
    if (lock.Target >= 0 && S_ISREG(lock.TargetInfo.st_mode)) {
      descriptor = lock.Target;
      size = lock.TargetInfo.st_size;
    } else if (lock.Target >= 0 || lock.TargetMissing) {
      ReleaseReportLock(lock);
      return false;  // gone (or no file now), and the directory takes no new file
    }
  } else {
    // Without its directory the file cannot be looked up again: its own lock is all there is.
    if (RetriedOnInterrupt([&] { return ::flock(descriptor, LOCK_EX); }) != 0) return false;
  }
  if (descriptor == writer.Descriptor) {
    struct stat info {};
    size = ::fstat(descriptor, &info) == 0 ? info.st_size : 0;
  }
  // Opened for appending, which would put the report after the bytes it replaces.
  int status = ::fcntl(descriptor, F_GETFL);
  if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_APPEND) != 0) {
    ReleaseReportLock(lock);
    return false;
  }
  off_t at = 0;
  if (writer.KeepsOldFile && !AppendPosition(descriptor, size, at)) at = size;
  bool written = ::lseek(descriptor, at, SEEK_SET) == at &&
                 WriteFully(descriptor, writer.Pending.data(), writer.Pending.size()) &&
                 ::ftruncate(descriptor, at + off_t(writer.Pending.size())) == 0 &&
                 (::fdatasync(descriptor) == 0 || errno == EINVAL);
  ReleaseReportLock(lock);
  return written;
}

// Under the lock: makes the temporary file the report it is to be in place of the file there
// now (target, when it exists): that file's owner and permission bits, and after /F+ its kept
// part, followed by the report. False when the file may not be replaced or read.
bool PrepareInTurn(ReportWriter& writer, const ReportLock& lock, bool& changed) {
  if (lock.Target < 0 && !lock.TargetMissing) return false;
  if (lock.Target >= 0) {
    const struct stat& target = lock.TargetInfo;
    if (!S_ISREG(target.st_mode) || !MayReplace(writer.Directory, target)) return false;
    struct stat temporary {};
    if (::fstat(writer.Descriptor, &temporary) != 0) return false;
    if (temporary.st_uid != target.st_uid || temporary.st_gid != target.st_gid ||
        (temporary.st_mode & 07777) != (target.st_mode & 07777)) {
      TakeOwnerAndMode(writer.Descriptor, target);
      changed = true;
    }
    if (writer.KeepsOldFile) {
      off_t position = 0;
      bool readFailed = false;
      if (!AppendPosition(lock.Target, target.st_size, position) ||
          !CopyBytes(lock.Target, writer.Descriptor, position, readFailed)) {
        return false;
      }
    }
  }
  if (writer.KeepsOldFile) {
    changed = true;
    return FlushReport(writer);
  }
  return true;
}

// Puts the complete temporary file in the target's place; removes it when anything failed.
bool CompleteReplacement(ReportWriter& writer, bool written) {
  int directory = writer.Directory;
  bool replaced = written && ::renameat(directory, writer.TemporaryName.c_str(), directory,
                                        writer.TargetName.c_str()) == 0;
  if (replaced) {
    // So that the new name, too, survives a crash; a directory opened only as a path cannot.
    ::fsync(directory);
  } else {
    ::unlinkat(directory, writer.TemporaryName.c_str(), 0);
  }
  ForgetUnfinishedFile();
  return replaced;
}

// The report written and synced, then in its turn made whole and put in place. The report
// alone is written before the turn; a report after a kept part waits for it in memory.
bool ReplaceInTurn(ReportWriter& writer) {
  // Disks that report trouble only when the data reaches them do so at the sync.
  bool written = writer.KeepsOldFile || (FlushReport(writer) && ::fsync(writer.Descriptor) == 0);
  ReportLock lock;
  if (written) {
    TakeReportLock(lock, writer.Directory, writer.TargetName, O_RDONLY);
    bool changed = false;
    written = PrepareInTurn(writer, lock, changed) && (!changed || ::fsync(writer.Descriptor) == 0);
  }
  if (::close(writer.Descriptor) != 0 && errno != EINTR) written = false;
  writer.Descriptor = -1;
  written = CompleteReplacement(writer, written);
  ReleaseReportLock(lock);
  return written;
}

}  // namespace

bool CreateReportFile(ReportWriter& writer, const std::string& hostPath,
                      CreatedMeanwhile meanwhile) {
  DiscardReportFile(writer);
  std::optional<std::string> linked = FollowLinks(hostPath);
  const std::string& path = linked ? *linked : hostPath;
  // Opening tells whether the file may be written at all, whatever replaces it later.
  struct stat info {};
  int descriptor = OpenHostFile(path, O_WRONLY, 0, info);
  if (descriptor < 0 && (errno != ENOENT || !linked)) return false;
  if (descriptor >= 0 && (!S_ISREG(info.st_mode) || !linked)) {
    StartReport(writer, ReportPlacement::Direct, descriptor);
    return true;
  }
  bool exists = descriptor >= 0;
  bool keepsOldFile = meanwhile == CreatedMeanwhile::AppendedTo;
  if (BeginReplacing(writer, path, exists ? &info : nullptr, keepsOldFile)) {
    CloseQuietly(descriptor);
    return true;
  }
  if (!exists) return false;
  WriteAtCloseOrFail(writer, path, descriptor, keepsOldFile, errno);
  return true;
}

bool AppendReportFile(ReportWriter& writer, const std::string& hostPath) {
  DiscardReportFile(writer);
  std::optional<std::string> linked = FollowLinks(hostPath);
  const std::string& path = linked ? *linked : hostPath;
  struct stat info {};
  int descriptor = OpenHostFile(path, O_RDWR | O_APPEND, 0, info);
  if (descriptor < 0 && errno == EACCES) {
    // A file we may write but not read: the report goes at its end, without looking for a
    // Ctrl-Z, rather than have the caller replace the file by creating it anew.
    descriptor = OpenHostFile(path, O_WRONLY | O_APPEND, 0, info);
    if (descriptor < 0) return false;
    // One reached through /proc (/dev/stdout) has no directory of its own to take turns in.
    if (S_ISREG(info.st_mode) && linked) {
      BeginWritingAtClose(writer, path, descriptor, true);
    } else {
      StartReport(writer, ReportPlacement::Direct, descriptor);
    }
    return true;
  }
  if (descriptor < 0) return false;
  // Opened for reading and writing, a FIFO would be its own reader and writes would block.
  if (info.st_mode == 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    CloseQuietly(descriptor);
    return false;
  }
  if (!S_ISREG(info.st_mode) || !linked) {
    StartReport(writer, ReportPlacement::Direct, descriptor);
    return true;
  }
  // Whether the old bytes can be read; they are read when the report is complete, in its turn.
  off_t position = 0;
  if (!AppendPosition(descriptor, info.st_size, position)) {
    // They cannot after all: the report goes at the file's end, when complete.
    BeginWritingAtClose(writer, path, descriptor, true);
    return true;
  }
  if (!BeginReplacing(writer, path, &info, true)) {
    WriteAtCloseOrFail(writer, path, descriptor, true, errno);
    return true;
  }
  CloseQuietly(descriptor);
  return true;
}

bool WriteReportText(ReportWriter& writer, std::string_view bytes) {
  if (writer.Failed) return false;
  if (writer.Descriptor < 0) {
    writer.Failed = true;
    return false;
  }
  writer.Pending.append(bytes);
  bool heldToTheEnd = writer.Placement == ReportPlacement::WrittenAtClose || writer.KeepsOldFile;
  if (!heldToTheEnd && writer.Pending.size() >= ReportBufferLimit) return FlushReport(writer);
  return true;
}

bool CloseReportFile(ReportWriter& writer) {
  if (writer.Descriptor < 0) {
    writer.Pending.clear();
    return false;
  }
  bool written = false;
  switch (writer.Placement) {
    case ReportPlacement::Direct:
      written = FlushReport(writer);
      break;
    case ReportPlacement::Replacing:
      written = ReplaceInTurn(writer);
      break;
    case ReportPlacement::WrittenAtClose:
      written = WriteIntoFile(writer);
      break;
  }
  if (writer.Descriptor >= 0 && ::close(writer.Descriptor) != 0 && errno != EINTR) {
    written = false;
  }
  writer.Descriptor = -1;
  CloseQuietly(writer.Directory);
  writer.Pending.clear();
  if (!written) writer.Failed = true;
  return !writer.Failed;
}

void DiscardReportFile(ReportWriter& writer) {
  CloseQuietly(writer.Descriptor);
  if (writer.Placement == ReportPlacement::Replacing && writer.Directory >= 0) {
    CompleteReplacement(writer, false);
  }
  CloseQuietly(writer.Directory);
  writer = ReportWriter();
}

bool IsReportFileOpen(const ReportWriter& writer) { return writer.Descriptor >= 0; }

}  // namespace zantu
