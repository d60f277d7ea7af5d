// A data file read at any offset, read-only, of any size, by any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zantu {

struct DataFile {
  int Descriptor = -1;
  std::uint64_t Size = 0;  // when opened

  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();
};

// Opens a regular file read-only (never for writing: a read-only base must scan); false for
// a missing file, a directory or any other special file.
bool OpenDataFile(DataFile& file, const std::string& hostPath);
// Reads up to size bytes at offset into buffer; got is the number read, fewer only where the
// file ends at or past Size. False on a read error, for a file that is not open, and for one
// that ends before Size: a file cut while read would otherwise pass for a whole one.
bool ReadDataAt(const DataFile& file, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t& got);
// Nothing happens for a file that is not open.
void CloseDataFile(DataFile& file);

}  // namespace zantu
