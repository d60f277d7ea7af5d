/*
 * Builds the text under which an origin is stored, either as a table text or as plain bytes in the
 * caller's buffer.
 */
#include "scan/Collect.h"

#include <cstring>

namespace zantu {

void StoreOriginText(OriginText& text, std::string_view originText, TextMeasure measure) {
  // The blank takes one of the 80 places: 100 ASCII bytes give a length of 80, of which 79 are
  // copied.
  std::size_t length = 1 + PrefixLength(originText, OriginTextCapacity - 1, measure);
  text.Length = static_cast<OriginText::LengthType>(length);
  text.Bytes[0] = ' ';
  std::memcpy(text.Bytes + 1, originText.data(), length - 1);
}

std::string_view StoredOriginBytes(std::string_view originText, char (&room)[OriginTextCapacity]) {
  std::size_t kept =
      originText.size() < OriginTextCapacity - 1 ? originText.size() : OriginTextCapacity - 1;
  room[0] = ' ';
  std::memcpy(room + 1, originText.data(), kept);
  // The view points into room and is valid no longer than it.
  return std::string_view(room, kept + 1);
}

OriginText StoredOriginText(std::string_view originText, TextMeasure measure) {
  OriginText text;
  StoreOriginText(text, originText, measure);
  return text;
}

}  // namespace zantu
