/*
 * Feeds the message text rules from a file descriptor. Opening aims the text window at the
 * struct's own buffer and hands it a refill callback, which loads the next block once the window
 * runs dry. Closing empties the window and marks the end, so buffered bytes cannot be read
 * afterwards.
 */
#include "platform/files/MessageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/HostFile.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

bool RefillFromFile(MessageText& text) {
  MessageFile& file = *static_cast<MessageFile*>(text.Source);
  if (file.EndOfFile || file.Failed || file.Descriptor < 0) return false;
  // One read at a time: a message is mostly read only up to its origin line, and a file that
  // fits the buffer then costs no second call to learn where it ends.
  ssize_t got =
      RetriedOnInterrupt([&] { return ::read(file.Descriptor, file.Buffer, sizeof file.Buffer); });
  text.Bytes = file.Buffer;
  text.Position = 0;
  text.Filled = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got > 0) file.BytesRead += static_cast<std::uint64_t>(got);
  // A file of 10000 bytes cut to 8192 after opening yields 8192, then 0; as 8192 < 10000, Failed
  // is set.
  if (got < 0 || (got == 0 && file.BytesRead < file.Size)) file.Failed = true;
  if (got <= 0) file.EndOfFile = true;
  return text.Filled > 0;
}

}  // namespace

bool OpenMessageFile(MessageFile& file, const std::string& hostPath) {
  CloseMessageFile(file);
  file.Failed = false;
  file.Gone = false;
  // Undoes the end mark that CloseMessageFile has just set, which would stop every refill.
  file.EndOfFile = false;
  file.Text = MessageText{file.Buffer, 0, 0, RefillFromFile, &file};
  struct stat info {};
  file.Descriptor = OpenRegularFileForReading(hostPath, info);
  file.Gone = file.Descriptor < 0 && errno == ENOENT;
  file.Size = file.Descriptor >= 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  file.BytesRead = 0;
  return file.Descriptor >= 0;
}

unsigned char ReadMessageByte(MessageFile& file) { return ReadMessageByte(file.Text); }

bool AtEndOfText(MessageFile& file) { return AtEndOfText(file.Text); }

void ReadMessageLine(MessageFile& file, std::string& line, std::size_t capacity) {
  ReadMessageLine(file.Text, line, capacity);
}

// Valid right after AtEndOfText: bytes 1, 32, 65 leave 32 here, so no kludge.
bool NextLineIsKludge(const MessageFile& file) { return file.Text.LastPassed == 1; }

void CloseMessageFile(MessageFile& file) {
  CloseQuietly(file.Descriptor);
  file.Text.Position = 0;
  file.Text.Filled = 0;
  file.EndOfFile = true;
}

void ReadMessageHeader(MessageFile& file, unsigned char* header) {
  // A 100-byte file leaves 26 in positions 100 to 189 without setting Failed.
  for (std::size_t position = 0; position < MessageHeaderSize; ++position) {
    header[position] = ReadMessageByte(file);
  }
}

}  // namespace zantu
