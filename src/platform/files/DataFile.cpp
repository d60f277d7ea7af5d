#include "platform/files/DataFile.h"

#include <unistd.h>

#include "platform/files/HostFile.h"
#include "platform/system/System.h"

namespace zantu {

bool OpenDataFile(DataFile& file, std::string_view expandedPath) {
  CloseDataFile(file);
  file.Size = 0;
  file.Position = 0;
  file.Failed = false;
  file.Descriptor = OpenFileForScanning(expandedPath, file.Size);
  return file.Descriptor >= 0;
}

std::size_t ReadDataBlock(DataFile& file, void* buffer, std::size_t size) {
  if (file.Failed || file.Descriptor < 0) return 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    ssize_t part =
        RetriedOnInterrupt([&] { return ::read(file.Descriptor, bytes + got, size - got); });
    if (part < 0) {
      file.Failed = true;
      return 0;
    }
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  file.Position += got;
  // A file that shrank while being read ends where its bytes end.
  if (got < size && file.Position < file.Size) file.Size = file.Position;
  return got;
}

bool ReadDataAt(const DataFile& file, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t& got) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  got = 0;
  if (file.Descriptor < 0) return false;
  while (got < size) {
    ssize_t part = RetriedOnInterrupt([&] {
      return ::pread(file.Descriptor, bytes + got, size - got, static_cast<off_t>(offset + got));
    });
    if (part < 0) return false;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return true;
}

bool AtEndOfDataFile(const DataFile& file) {
  return file.Failed || file.Descriptor < 0 || file.Position >= file.Size;
}

void CloseDataFile(DataFile& file) { CloseQuietly(file.Descriptor); }

DataFile::~DataFile() { CloseDataFile(*this); }

}  // namespace zantu
