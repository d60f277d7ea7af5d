#include <cstring>
#include <string_view>

#include "tally/Tally.h"

namespace zantu {

namespace {

// The address's bytes written to address (room for OriginTextCapacity + 4); their number.
std::size_t NetNodeBytes(std::string_view storedText, char* address) {
  std::string_view text = storedText.substr(0, OriginTextCapacity);
  if (text.find('/') == std::string_view::npos) text = "[UnKnown]";
  // Deleting up to the first "(" until none is left keeps what follows the last one; the same
  // for blanks. Then the text is cut at its first ")", and at its first "@" unless that leads.
  if (std::size_t at = text.rfind('('); at != std::string_view::npos) text.remove_prefix(at + 1);
  if (std::size_t at = text.rfind(' '); at != std::string_view::npos) text.remove_prefix(at + 1);
  if (std::size_t at = text.find(')'); at != std::string_view::npos) text = text.substr(0, at);
  if (std::size_t at = text.find('@'); at != std::string_view::npos && at >= 1) {
    text = text.substr(0, at);
  }
  bool zone = text.find(':') != std::string_view::npos;
  bool point = text.find('.') != std::string_view::npos;

  std::size_t length = 0;
  if (!zone) {
    address[length++] = '0';
    address[length++] = ':';
  }
  std::size_t kept = text.size() < OriginTextCapacity ? text.size() : OriginTextCapacity;
  std::memcpy(address + length, text.data(), kept);
  length += kept;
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
