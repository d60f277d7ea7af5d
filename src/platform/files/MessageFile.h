// A message file read as text, with the rules of MessageText.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/MessageText.h"
#include "platform/system/System.h"

namespace zantu {

struct MessageFile {
  MessageFile() = default;
  MessageFile(const MessageFile&) = delete;  // its text refers back to it
  MessageFile& operator=(const MessageFile&) = delete;

  int Descriptor = -1;
  // A read error happened, or the file ended before the size it had when opened (cut while
  // read: what was lost may have held the origin line); the reader then acts as at the end.
  bool Failed = false;
  bool EndOfFile = false;
  std::uint64_t Size = 0;       // when opened
  std::uint64_t BytesRead = 0;  // so far
  bool Gone = false;            // the last open found no file of that name
  MessageText Text;
  alignas(ReadBufferAlignment) unsigned char Buffer[8192] = {};
};

// Opens the regular file at a host path read-only, by that name alone; false when there is none
// (Gone is then set) or it is a directory, FIFO ...
bool OpenMessageFile(MessageFile& file, const std::string& hostPath);
// The rules of MessageText.h on the file's bytes.
unsigned char ReadMessageByte(MessageFile& file);
bool AtEndOfText(MessageFile& file);
void ReadMessageLine(MessageFile& file, std::string& line,
                     std::size_t capacity = MaxMessageLineLength);
// Whether the line read next is a kludge: the end-of-text test passed over a byte 1 right
// before it.
bool NextLineIsKludge(const MessageFile& file);
void CloseMessageFile(MessageFile& file);

constexpr std::size_t MessageHeaderSize = 190;
// Reads the 190 header bytes of an open message file one at a time into header[0..189]; past
// the end of the file they read as Ctrl-Z.
void ReadMessageHeader(MessageFile& file, unsigned char* header);

}  // namespace zantu
