#include <string_view>

#include "tally/Tally.h"

namespace zantu {

Text<OriginTextCapacity> NetNodeAddress(std::string_view storedText) {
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

  char address[OriginTextCapacity + 4];
  std::size_t length = 0;
  if (!zone) {
    address[length++] = '0';
    address[length++] = ':';
  }
  std::size_t kept = text.size() < OriginTextCapacity ? text.size() : OriginTextCapacity;
  for (std::size_t at = 0; at < kept; ++at) address[length++] = text[at];
  if (!point) {
    address[length++] = '.';
    address[length++] = '0';
  }
  Text<OriginTextCapacity> stored;
  stored.Store(std::string_view(address, length));
  return stored;
}

void ExtractNetNodes(RunState& state) {
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    OriginEntry& entry = state.OriginTable[number];
    entry.Text = NetNodeAddress(entry.Text.View());
  }
}

}  // namespace zantu
