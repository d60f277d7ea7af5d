/*
 * Reads a file by position through one descriptor, which ReadDataAt leaves unchanged, gathering
 * short reads until the request is met or the file ends.
 */
#include "platform/files/DataFile.h"

#include <unistd.h>

#include "platform/files/HostFile.h"
#include "platform/system/System.h"

namespace zantu {

bool OpenDataFile(DataFile& file, const std::string& hostPath) {
  CloseDataFile(file);
  file.Size = 0;
  file.Descriptor = OpenFileForScanning(hostPath, file.Size);
  return file.Descriptor >= 0;
}

bool ReadDataAt(const DataFile& file, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t& got) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  got = 0;
  if (file.Descriptor < 0) return false;
  // pread takes its own offset and leaves the descriptor's position alone, so concurrent reads do
  // not disturb each other.
  while (got < size) {
    ssize_t part = RetriedOnInterrupt([&] {
      return ::pread(file.Descriptor, bytes + got, size - got, static_cast<off_t>(offset + got));
    });
    if (part < 0) return false;
    // With Size 100, an end met at byte 80 fails, while one at 100 succeeds.
    if (part == 0) return offset + got >= file.Size;
    got += static_cast<std::size_t>(part);
  }
  return true;
}

void CloseDataFile(DataFile& file) { CloseQuietly(file.Descriptor); }

DataFile::~DataFile() { CloseDataFile(*this); }

}  // namespace zantu
