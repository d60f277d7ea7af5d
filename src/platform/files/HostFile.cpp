/*
 * Opens files by path and hands out plain descriptors that the caller must close. Reading goes
 * through layers: OpenFileForScanning calls OpenRegularFileForReading, which finds the path,
 * refuses anything but a regular file and swaps in a report's temporary file; the open itself is
 * made by OpenHostFileIn.
 */
#include "platform/files/HostFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/paths/HostPaths.h"
#include "platform/system/System.h"

namespace zantu {

int OpenHostFile(const std::string& hostPath, int flags, mode_t mode, struct stat& info) {
  return OpenHostFileIn(AT_FDCWD, hostPath, flags, mode, info);
}

int OpenHostFileIn(int directory, const std::string& path, int flags, mode_t mode,
                   struct stat& info) {
  int descriptor = RetriedOnInterrupt([&] {
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a terminal
    // opened here from becoming the controlling one.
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
  // Mode 0 is not a regular file, so a file whose state can't be read is refused by callers that
  // test for one.
  if (::fstat(descriptor, &info) != 0) info.st_mode = 0;
  if (!S_ISREG(info.st_mode)) {
    int status = ::fcntl(descriptor, F_GETFL);
    if (status >= 0) ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK);
  }
  return descriptor;
}

int OpenRegularFileForReading(std::string_view expandedPath, struct stat& info) {
  // The files of a message area are opened by the names the directory gave, without a look
  // first; only a name that is not there is looked for without regard to case.
  int descriptor = -1;
  if (std::optional<std::string> exact = ExactHostPathInKnownDirectory(expandedPath)) {
    descriptor = OpenHostFile(*exact, O_RDONLY, 0, info);
    // Only a missing name leads on to the search without regard to case; a file that is there but
    // can't be opened, for lack of permission say, ends here.
    if (descriptor < 0 && errno != ENOENT) return -1;
  }
  if (descriptor < 0) {
    std::optional<std::string> hostPath = HostPathOfExisting(expandedPath);
    if (!hostPath) return -1;
    descriptor = OpenHostFile(*hostPath, O_RDONLY, 0, info);
    if (descriptor < 0) return -1;
  }
  // The type is taken from the open descriptor, not from the path, so it is that of the file
  // actually opened.
  if (!S_ISREG(info.st_mode)) {
    CloseQuietly(descriptor);
    return -1;
  }
  // Device and inode identify the file however its path was spelled. info is read again after the
  // swap so that the size is the temporary file's.
  int report = OpenReportInPlaceOf(info.st_dev, info.st_ino);
  if (report >= 0) {
    CloseQuietly(descriptor);
    descriptor = report;
    if (::fstat(descriptor, &info) != 0) info.st_size = 0;
  }
  return descriptor;
}

int OpenFileForScanning(std::string_view expandedPath, std::uint64_t& size) {
  struct stat info {};
  int descriptor = OpenRegularFileForReading(expandedPath, info);
  if (descriptor < 0) return -1;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  size = static_cast<std::uint64_t>(info.st_size);
  return descriptor;
}

// Setting the caller's variable to -1 makes a second call harmless, as when a DataFile is closed
// and then destroyed.
void CloseQuietly(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

bool WriteFully(int descriptor, const char* bytes, std::size_t size) {
  // A write may take only part: of 10 bytes with 4 taken, the next pass sends the other 6. A
  // result of 0 counts as failure, since repeating it might never end.
  while (size > 0) {
    ssize_t part = RetriedOnInterrupt([&] { return ::write(descriptor, bytes, size); });
    if (part <= 0) return false;
    bytes += part;
    size -= static_cast<std::size_t>(part);
  }
  return true;
}

}  // namespace zantu
