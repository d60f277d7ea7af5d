/*
 * Opens host files by way of ReachPath and openat, and gives the close and write helpers used on
 * the descriptors. The openers build on each other: scanning adds a size and a read hint to the
 * regular-file check, which itself rests on OpenHostFile. Failure comes back as -1 with no
 * descriptor left open.
 */
#include "platform/files/HostFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths/ReachedPath.h"
#include "platform/system/System.h"

namespace zantu {

int OpenHostFile(const std::string& hostPath, int flags, mode_t mode, struct stat& info) {
  ReachedPath reached;
  if (!ReachPath(hostPath, reached)) return -1;
  return OpenHostFileIn(reached.Directory, reached.Rest, flags, mode, info);
}

int OpenHostFileIn(int directory, const std::string& path, int flags, mode_t mode,
                   struct stat& info) {
  int descriptor = RetriedOnInterrupt([&] {
    return ::openat(directory, path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  });
  if (descriptor < 0) return -1;
  if (descriptor <= STDERR_FILENO) {
    // A file must never take the place of a closed standard stream: console text would go
    // into it.
    int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(descriptor);
    if (moved < 0) return -1;
    descriptor = moved;
  }
  // With st_mode 0 the file does not count as regular, so the next step makes it blocking again.
  if (::fstat(descriptor, &info) != 0) info.st_mode = 0;
  if (!S_ISREG(info.st_mode)) {
    int status = ::fcntl(descriptor, F_GETFL);
    if (status >= 0) ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK);
  }
  return descriptor;
}

int OpenRegularFileForReading(const std::string& hostPath, struct stat& info) {
  int descriptor = OpenHostFile(hostPath, O_RDONLY, 0, info);
  if (descriptor < 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    CloseQuietly(descriptor);
    // Set after the close, which could change errno itself.
    errno = EINVAL;  // there, but no file to read
    return -1;
  }
  return descriptor;
}

int OpenFileForScanning(const std::string& hostPath, std::uint64_t& size) {
  struct stat info {};
  int descriptor = OpenRegularFileForReading(hostPath, info);
  if (descriptor < 0) return -1;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  size = static_cast<std::uint64_t>(info.st_size);
  return descriptor;
}

void CloseQuietly(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

bool WriteFully(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t part = RetriedOnInterrupt([&] { return ::write(descriptor, bytes, size); });
    // A write may take only part of the bytes, so the loop goes on with the rest; a result of 0
    // counts as failure, or the loop might never end.
    if (part <= 0) return false;
    bytes += part;
    size -= static_cast<std::size_t>(part);
  }
  return true;
}

}  // namespace zantu
