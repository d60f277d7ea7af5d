// A data file read in blocks from start to end, read-only, of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zantu {

struct DataFile {
  int Descriptor = -1;
  std::uint64_t Size = 0;
  std::uint64_t Position = 0;  // bytes read so far
  bool Failed = false;

  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();
};

// Opens a regular file read-only (never for writing: a read-only base must scan); false for
// a missing file, a directory or any other special file.
bool OpenDataFile(DataFile& file, std::string_view expandedPath);
// Reads up to size bytes at offset into buffer, leaving the position as it is; any number of
// threads may read one file at once. got is the number read, fewer only at the end of the file.
// False on a read error.
bool ReadDataAt(const DataFile& file, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t& got);
// Reads up to size bytes at the current position; returns the number read, fewer only at the
// end of the file. On a read error sets Failed and returns 0.
std::size_t ReadDataBlock(DataFile& file, void* buffer, std::size_t size);
// True once Position reached Size (a file that shrank while read ends early), after a read
// error, and for a file that is not open.
bool AtEndOfDataFile(const DataFile& file);
// Nothing happens for a file that is not open.
void CloseDataFile(DataFile& file);

}  // namespace zantu
