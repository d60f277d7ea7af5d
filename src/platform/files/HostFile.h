// What the file readers and the report writer share: opening a host file safely, and the
// report being written over, which a reader must find empty. Used inside platform/files only.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zantu {

// Opens a host file without waiting on FIFOs or terminals, then makes anything but a regular
// file blocking again; never at a standard stream's number. info tells what was opened (its
// st_mode 0 when that cannot be told). -1 when it cannot be opened.
int OpenHostFile(const std::string& hostPath, int flags, mode_t mode, struct stat& info);

// Opens the regular file that an expanded path names, read-only; -1 for a missing file, a
// directory or any other special file. The report being written over reads as empty (it is
// cut first), as if emptied when it was opened. info tells its state.
int OpenRegularFileForReading(std::string_view expandedPath, struct stat& info);

// Whether the file of this device and inode is the report being written over; it is then cut
// after what has been written to it. Kept by the report writer.
bool EmptyIfBeingWrittenOver(dev_t device, ino_t inode);

// Closes a descriptor that is open and marks it closed.
void CloseQuietly(int& descriptor);

// Writes every byte; false when a write fails.
bool WriteFully(int descriptor, const char* bytes, std::size_t size);

}  // namespace zantu
