#include <cstring>
#include <string_view>

#include "tally/Tally.h"

namespace zantu {

namespace {

// The address's bytes written to address (room for OriginTextCapacity + 4); their number.
std::size_t NetNodeBytes(std::string_view storedText, char* address) {
  std::string_view text = storedText.substr(0, OriginTextCapacity);
  if (text.find('/') == std::string_view::npos) text = "[UnKnown]";
  // Deleting up to the first "(" until none is left keeps what follows the last one, and the
  // same for blanks then: together, what follows the last "(" or blank.
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] != '(' && text[start - 1] != ' ') --start;
  text.remove_prefix(start);
  // Then the text is cut at its first ")", and at its first "@" unless that leads.
  bool leadingAt = !text.empty() && text[0] == '@';
  bool zone = false;
  bool point = false;
  std::size_t end = 0;
  for (; end < text.size() && text[end] != ')'; ++end) {
    if (text[end] == '@' && end >= 1 && !leadingAt) break;
    zone = zone || text[end] == ':';
    point = point || text[end] == '.';
  }
  text = text.substr(0, end);

  std::size_t length = 0;
  if (!zone) {
    address[length++] = '0';
    address[length++] = ':';
  }
  std::memcpy(address + length, text.data(), text.size());
  length += text.size();
  if (!point) {
    address[length++] = '.';
    address[length++] = '0';
  }
  return length;
}

}  // namespace

Text<OriginTextCapacity> NetNodeAddress(std::string_view storedText) {
  char address[OriginTextCapacity + 4];
  Text<OriginTextCapacity> stored;
  stored.Store(std::string_view(address, NetNodeBytes(storedText, address)));
  return stored;
}

// Each entry's text is replaced in place, as NetNodeAddress would store it.
void ExtractNetNodes(RunState& state) {
  char address[OriginTextCapacity + 4];
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    Text<OriginTextCapacity>& text = state.OriginTable[number].Text;
    std::size_t length = NetNodeBytes(text.View(), address);
    if (length > OriginTextCapacity) length = OriginTextCapacity;
    std::memcpy(text.Bytes, address, length);
    std::memset(text.Bytes + length, 0, OriginTextCapacity - length);
    text.Length = static_cast<std::uint8_t>(length);
  }
}

}  // namespace zantu
