#include <cstring>
#include <string_view>

#include "tally/Tally.h"

namespace zantu {

OriginText NetNodeAddress(std::string_view storedText, TextMeasure measure) {
  std::string_view text = Prefix(storedText, OriginTextCapacity, measure);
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

  char address[sizeof(OriginText::Bytes) + 4];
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
  OriginText stored;
  stored.Store(Prefix(std::string_view(address, length), OriginTextCapacity, measure));
  return stored;
}

void ExtractNetNodes(RunState& state) {
  TextMeasure measure = MeasureOf(state);
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    OriginEntry& entry = state.OriginTable[number];
    StoreEntryText(state, entry.Text, NetNodeAddress(entry.Text.View(), measure).View());
  }
}

}  // namespace zantu
