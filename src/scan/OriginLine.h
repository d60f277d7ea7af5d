// The origin line of a stored message's text (a *.MSG file's or a JAM message's): the search
// for it and the origins it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/RunState.h"
#include "scan/Lines.h"
#include "text/Charset.h"
#include "text/Text.h"

namespace zantu {

// The search for the first origin line of a message text by the stored message's text rules
// (MessageText.h), on the text's bytes given piece by piece: the text ends at its first Ctrl-Z;
// its lines end at carriage returns, each beginning at its first byte above 32; the first line
// that begins with "* Origin: " or "# Origin: " is the origin line, of which at most 255 bytes
// are kept. Most of the text is looked at only to find the next "*", "#" or Ctrl-Z.
struct OriginLineSearch {
  bool AtLineStart = true;  // nothing above byte 32 since the last carriage return or the start
  bool Collecting = false;  // within a line that begins with "*" or "#"
  bool Done = false;        // the text ended, or its origin line is complete
  bool Found = false;       // Line holds the origin line
  std::size_t Length = 0;
  std::size_t Capacity = ScanLineCapacity;  // bytes of a line kept: ReadLineCapacity with /C
  char Line[ReadLineCapacity];
};
void StartOriginLineSearch(OriginLineSearch& search);
// Searches the next piece of the text; returns Done: true when nothing after it matters.
bool SearchOriginLinePiece(OriginLineSearch& search, const unsigned char* bytes, std::size_t size);
// The text ends after the last piece given.
void EndOriginLineSearch(OriginLineSearch& search);

// The origins a stored message's origin line gives, as the table stores them: the line cut to
// 79 without /N; then, for "# Origin: " and after it for "* Origin: " at the front of what is
// left, the marker goes, the first line feed after it goes, the blanks in front go, and the rest
// is an origin. "# Origin: * Origin: text" gives "* Origin: text", then "text".
struct MessageOrigins {
  int Count = 0;
  // Each without the blank an entry puts in front, cut to the 79 characters that an entry then
  // keeps: in the line, or in the origin's Kept where a line feed had to go.
  std::string_view Texts[2];
  char Kept[2][ReadLineCapacity];
};
// Puts the origins of line into origins, replacing what it held; the texts are valid while the
// line is. With /C the line is UTF-8 and measure counts its characters: the cuts then keep whole
// characters.
void StoreMessageOrigins(std::string_view line, bool nodeNumbersOnly, MessageOrigins& origins,
                         TextMeasure measure = TextMeasure::Bytes);
}  // namespace zantu
