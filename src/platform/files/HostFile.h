// What the file readers and the report writer share: opening a host file safely, and the
// report file being replaced, which a reader finds as the report has it so far. Used inside
// platform/files only.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantu {

// Opens a host file (its path of any length) without waiting on FIFOs or terminals, then makes
// anything but a regular file blocking again; never at a standard stream's number. info tells what
// was opened (its st_mode 0 when that cannot be told). -1 when it cannot be opened.
int OpenHostFile(const std::string& hostPath, int flags, mode_t mode, struct stat& info);
// The same for a path relative to the directory open as directory (or AT_FDCWD).
int OpenHostFileIn(int directory, const std::string& path, int flags, mode_t mode,
                   struct stat& info);

// Opens the regular file at a host path (of any length), read-only; -1 for a missing file (errno
// ENOENT), a directory or any other special file. info tells the state of what was opened.
int OpenRegularFileForReading(const std::string& hostPath, struct stat& info);

// OpenRegularFileForReading for a file read in order from start to end (the kernel is told so);
// size is its size when opened.
int OpenFileForScanning(const std::string& hostPath, std::uint64_t& size);

// Closes a descriptor that is open and marks it closed.
void CloseQuietly(int& descriptor);

// Writes every byte; false when a write fails.
bool WriteFully(int descriptor, const char* bytes, std::size_t size);

}  // namespace zantu
