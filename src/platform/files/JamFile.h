// One file of a JAM base, read-only, at any offset, through a window of its bytes: a base
// whose records follow each other in the file is read in about one read per window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zantu {

struct JamFile {
  int Descriptor = -1;
  bool Owned = true;                // closed by CloseJamFile; a shared one is not
  std::uint64_t Size = 0;           // when opened
  bool Failed = false;              // a read error happened, or the file ended before Size
  unsigned char* Window = nullptr;  // the caller's, WindowSize bytes
  std::size_t WindowSize = 0;
  std::uint64_t WindowStart = 0;  // the file offset of Window[0]
  std::size_t WindowFilled = 0;

  JamFile() = default;
  JamFile(const JamFile&) = delete;
  JamFile& operator=(const JamFile&) = delete;
  ~JamFile();
};

// Opens a regular file read-only, its window the caller's windowSize bytes at window; false for
// a missing file, a directory or any other special file.
bool OpenJamFile(JamFile& file, const std::string& hostPath, unsigned char* window,
                 std::size_t windowSize);
// A second view of an open file, through a window of its own, for another thread: it shares the
// open file, which must stay open while the view is used.
void ShareJamFile(JamFile& view, const JamFile& open, unsigned char* window,
                  std::size_t windowSize);
// JamFileBytes where the bytes are not in the window yet.
const unsigned char* JamFileBytesRead(JamFile& file, std::uint64_t offset, std::size_t length);
// The bytes from offset to offset + length, in the window, valid until the next call for the
// file; nullptr when they do not all lie within the file (of Size bytes), or on a read error
// (Failed is then set; a file that turns out to end before Size is one). REQUIRES: length <=
// WindowSize. Inline: a scan asks for three pieces of every message, and most lie in the window
// already (which holds only bytes of the file).
inline const unsigned char* JamFileBytes(JamFile& file, std::uint64_t offset, std::size_t length) {
  std::uint64_t into = offset - file.WindowStart;
  if (offset >= file.WindowStart && into < file.WindowFilled &&
      length <= file.WindowFilled - into && !file.Failed && file.Descriptor >= 0) {
    return file.Window + into;
  }
  return JamFileBytesRead(file, offset, length);
}
// Nothing happens for a file that is not open; a shared view only forgets the file.
void CloseJamFile(JamFile& file);

}  // namespace zantu
