#include "platform/files/JamFile.h"

#include <unistd.h>

#include <algorithm>

#include "platform/files/HostFile.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

// Fills the window from offset on: as much of the file as it holds.
void FillWindow(JamFile& file, std::uint64_t offset) {
  file.WindowStart = offset;
  file.WindowFilled = 0;
  std::uint64_t wanted = file.Size - offset;
  std::size_t size = wanted < file.WindowSize ? static_cast<std::size_t>(wanted) : file.WindowSize;
  while (file.WindowFilled < size) {
    ssize_t part = RetriedOnInterrupt([&] {
      return ::pread(file.Descriptor, file.Window + file.WindowFilled, size - file.WindowFilled,
                     static_cast<off_t>(offset + file.WindowFilled));
    });
    // A file cut while read is a read error: its messages beyond the cut would be lost unseen,
    // or pass for damaged ones.
    if (part <= 0) {
      file.Failed = true;
      file.WindowFilled = 0;
      return;
    }
    file.WindowFilled += static_cast<std::size_t>(part);
  }
}

}  // namespace

bool OpenJamFile(JamFile& file, const std::string& hostPath, unsigned char* window,
                 std::size_t windowSize) {
  CloseJamFile(file);
  file.Size = 0;
  file.Failed = false;
  file.Window = window;
  file.WindowSize = windowSize;
  file.WindowStart = 0;
  file.WindowFilled = 0;
  file.Descriptor = OpenFileForScanning(hostPath, file.Size);
  file.Owned = true;
  return file.Descriptor >= 0;
}

void ShareJamFile(JamFile& view, const JamFile& open, unsigned char* window,
                  std::size_t windowSize) {
  CloseJamFile(view);
  view.Descriptor = open.Descriptor;
  view.Owned = false;
  view.Size = open.Size;
  view.Failed = false;
  view.Window = window;
  view.WindowSize = windowSize;
  view.WindowStart = 0;
  view.WindowFilled = 0;
}

const unsigned char* JamFileBytesRead(JamFile& file, std::uint64_t offset, std::size_t length) {
  if (file.Failed || file.Descriptor < 0) return nullptr;
  // Compared by subtraction because offset + length could wrap around.
  if (offset > file.Size || length > file.Size - offset) return nullptr;
  bool inWindow = offset >= file.WindowStart && offset - file.WindowStart <= file.WindowFilled &&
                  length <= file.WindowFilled - (offset - file.WindowStart);
  if (!inWindow) {
    // The window starts at a whole multiple of ReadBufferAlignment where the request leaves
    // room before it (the window itself is aligned).
    std::size_t before =
        std::min<std::size_t>(offset % ReadBufferAlignment, file.WindowSize - length);
    // With an alignment of 4096 and ample room, a request at 10000 has before = 1808 and the
    // window starts at 8192.
    FillWindow(file, offset - before);
    // Checked again because the fill may have found the file shorter than Size said.
    if (file.Failed || before + length > file.WindowFilled) return nullptr;
  }
  return file.Window + (offset - file.WindowStart);
}

void CloseJamFile(JamFile& file) {
  if (file.Owned) {
    CloseQuietly(file.Descriptor);
  } else {
    file.Descriptor = -1;
  }
}

JamFile::~JamFile() { CloseJamFile(*this); }

}  // namespace zantu
