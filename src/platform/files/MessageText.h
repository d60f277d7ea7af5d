// The text rules of a stored message, pure: they work on a window of its bytes that the
// reader refills, so that tests feed them strings, whole or in pieces.
#pragma once

#include <cstddef>
#include <string>

namespace zantu {

// A window of the message's bytes: Bytes[Position] to Bytes[Filled - 1] are next. Refill, when
// set, brings the next bytes into the window (Position 0) and returns false at the end; Source
// is the reader's own.
struct MessageText {
  const unsigned char* Bytes = nullptr;
  std::size_t Position = 0;
  std::size_t Filled = 0;
  bool (*Refill)(MessageText& text) = nullptr;
  void* Source = nullptr;
  // The last byte the end-of-text test passed over in its latest call, 0 when it passed none:
  // a line whose first byte came straight after a byte 1 is a kludge.
  unsigned char LastPassed = 0;
};

constexpr unsigned char CtrlZ = 26;
constexpr std::size_t MaxMessageLineLength = 255;

// The next byte whatever its value; Ctrl-Z (26) at the end, without moving.
unsigned char ReadMessageByte(MessageText& text);
// Passes over bytes 0-32 except 26 (the last of them kept in LastPassed), then: true at the end
// or at a Ctrl-Z (not consumed), false at any other byte.
bool AtEndOfText(MessageText& text);
// The bytes up to the next CR or Ctrl-Z, at most capacity of them, into line; then moves past
// the rest of the line, its CR and one LF right after it. Stops before a Ctrl-Z and at the end.
void ReadMessageLine(MessageText& text, std::string& line,
                     std::size_t capacity = MaxMessageLineLength);

}  // namespace zantu
