#include "platform/files/ReportLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/HostFile.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

constexpr std::string_view LockPrefix = ".";
constexpr std::string_view LockSuffix = ".zantu-lock";

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether the directory still names the file that was locked (lockedInfo), looked up as it
// was opened (flags: AT_SYMLINK_NOFOLLOW or 0). Another run that held the lock may have
// removed the lock file or put a new report file in place while this one waited on the old.
bool StillNamed(int directory, const std::string& name, const struct stat& lockedInfo, int flags) {
  struct stat named {};
  return ::fstatat(directory, name.c_str(), &named, flags) == 0 && SameFile(named, lockedInfo);
}

bool Lock(int descriptor) {
  return RetriedOnInterrupt([&] { return ::flock(descriptor, LOCK_EX); }) == 0;
}

// The lock file, created when missing; -1 where it can be neither opened nor created.
int OpenLockFile(int directory, const std::string& name) {
  struct stat info {};
  int descriptor = OpenHostFileIn(directory, name, O_RDONLY | O_CREAT | O_NOFOLLOW, 0644, info);
  // A sticky directory (/tmp) refuses O_CREAT on another user's file, which opens without it.
  if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    descriptor = OpenHostFileIn(directory, name, O_RDONLY | O_NOFOLLOW, 0, info);
  }
  if (descriptor >= 0 && !S_ISREG(info.st_mode)) CloseQuietly(descriptor);
  return descriptor;
}

void TakeLockFile(ReportLock& lock) {
  for (;;) {
    lock.LockFile = OpenLockFile(lock.Directory, lock.LockName);
    if (lock.LockFile < 0) return;
    // Where the file system takes no locks there are no turns to take.
    if (!Lock(lock.LockFile)) {
      CloseQuietly(lock.LockFile);
      return;
    }
    struct stat held {};
    if (::fstat(lock.LockFile, &held) != 0 ||
        StillNamed(lock.Directory, lock.LockName, held, AT_SYMLINK_NOFOLLOW)) {
      SetHeldLockFile(lock.Directory, lock.LockName);
      return;
    }
    CloseQuietly(lock.LockFile);
  }
}

void TakeTarget(ReportLock& lock, const std::string& name, int targetFlags) {
  for (;;) {
    lock.Target = OpenHostFileIn(lock.Directory, name, targetFlags, 0, lock.TargetInfo);
    if (lock.Target < 0 && errno == EACCES) {
      lock.Target = OpenHostFileIn(lock.Directory, name, O_WRONLY, 0, lock.TargetInfo);
    }
    if (lock.Target < 0) {
      lock.TargetMissing = errno == ENOENT;
      return;
    }
    // A device or FIFO put there meanwhile is no report file to take turns on.
    if (!S_ISREG(lock.TargetInfo.st_mode)) return;
    if (!Lock(lock.Target)) return;
    if (StillNamed(lock.Directory, name, lock.TargetInfo, 0)) {
      // Its size and the rest as the run before left them, not as they were when opened.
      ::fstat(lock.Target, &lock.TargetInfo);
      return;
    }
    CloseQuietly(lock.Target);
  }
}

}  // namespace

std::string ReportLockName(std::string_view reportName, std::size_t nameLimit) {
  std::size_t room = LockPrefix.size() + LockSuffix.size();
  room = nameLimit > room ? nameLimit - room : 0;
  std::string name(LockPrefix);
  name += reportName.substr(0, room);
  name += LockSuffix;
  return name;
}

void TakeReportLock(ReportLock& lock, int directory, const std::string& name, int targetFlags) {
  ReleaseReportLock(lock);
  lock.Directory = directory;
  long limit = ::fpathconf(directory, _PC_NAME_MAX);
  lock.LockName = ReportLockName(name, limit > 0 ? static_cast<std::size_t>(limit) : 255);
  TakeLockFile(lock);
  TakeTarget(lock, name, targetFlags);
}

void ReleaseReportLock(ReportLock& lock) {
  CloseQuietly(lock.Target);
  if (lock.LockFile >= 0) {
    // Forgotten first: once the name is gone another run may create and hold a new lock file
    // under it, which a signal arriving here must not remove.
    ForgetHeldLockFile();
    ::unlinkat(lock.Directory, lock.LockName.c_str(), 0);
    CloseQuietly(lock.LockFile);
  }
  lock = ReportLock();
}

}  // namespace zantu
