/*
 * Reads text through a window that HasNextByte refills once it is used up, so a line or a CR LF
 * pair may span several windows. The functions share Position and so continue where the last one
 * stopped; a Ctrl-Z ends the text for AtEndOfText and ReadMessageLine, which both leave it unread.
 */
#include "platform/files/MessageText.h"

#include <algorithm>
#include <cstring>

namespace zantu {

namespace {

constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char LineFeed = 10;

// True when the next byte is in the window; false at the end.
bool HasNextByte(MessageText& text) {
  if (text.Position < text.Filled) return true;
  // Position is tested again so that a refill bringing no bytes counts as the end.
  return text.Refill != nullptr && text.Refill(text) && text.Position < text.Filled;
}

}  // namespace

unsigned char ReadMessageByte(MessageText& text) {
  if (!HasNextByte(text)) return CtrlZ;
  return text.Bytes[text.Position++];
}

bool AtEndOfText(MessageText& text) {
  text.LastPassed = 0;
  while (HasNextByte(text)) {
    unsigned char byte = text.Bytes[text.Position];
    if (byte == CtrlZ) return true;
    if (byte > 32) return false;
    text.LastPassed = byte;
    ++text.Position;
  }
  return true;
}

void ReadMessageLine(MessageText& text, std::string& line, std::size_t capacity) {
  line.clear();
  while (HasNextByte(text)) {
    const unsigned char* start = text.Bytes + text.Position;
    const unsigned char* end = text.Bytes + text.Filled;
    const void* carriageReturn =
        std::memchr(start, CarriageReturn, static_cast<std::size_t>(end - start));
    const unsigned char* stop =
        carriageReturn != nullptr ? static_cast<const unsigned char*>(carriageReturn) : end;
    // Searched only up to the CR: a Ctrl-Z beyond it belongs to a later line.
    const void* ctrlZ = std::memchr(start, CtrlZ, static_cast<std::size_t>(stop - start));
    if (ctrlZ != nullptr) stop = static_cast<const unsigned char*>(ctrlZ);
    // With capacity 255 and 200 bytes in line, a piece of 100 adds 55, yet Position passes all
    // 100.
    std::size_t room = capacity - std::min(line.size(), capacity);
    line.append(reinterpret_cast<const char*>(start),
                std::min(static_cast<std::size_t>(stop - start), room));
    text.Position += static_cast<std::size_t>(stop - start);
    // Neither terminator was found, so the line goes on in the next window.
    if (stop == end) continue;
    if (*stop == CtrlZ) return;
    ++text.Position;
    if (HasNextByte(text) && text.Bytes[text.Position] == LineFeed) ++text.Position;
    return;
  }
}

}  // namespace zantu
