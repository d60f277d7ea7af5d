#include <string>

#include "tally/Tally.h"
#include "tally/TextIndex.h"

namespace zantu {

Text<OriginTextCapacity> NetNodeAddress(std::string_view storedText) {
  std::string text(storedText.substr(0, OriginTextCapacity));
  if (FindText("/", text) == 0) text = "[UnKnown]";
  while (std::size_t at = FindText("(", text)) DeleteText(text, 1, long(at));
  while (std::size_t at = FindText(" ", text)) DeleteText(text, 1, long(at));
  while (std::size_t at = FindText(")", text)) DeleteText(text, long(at), long(text.size()));
  for (std::size_t at = FindText("@", text); at >= 2; at = FindText("@", text)) {
    DeleteText(text, long(at), long(text.size()));
  }
  if (FindText(":", text) == 0) InsertText("0:", text, 1, OriginTextCapacity);
  if (FindText(".", text) == 0) {
    InsertText(".0", text, long(text.size()) + 1, OriginTextCapacity);
  }
  Text<OriginTextCapacity> address;
  address.Store(text);
  return address;
}

void ExtractNetNodes(RunState& state) {
  // Real bases repeat a few thousand origins many times over: each distinct text is worked
  // out once.
  TextIndex seen;
  BlockArray<Text<OriginTextCapacity>> addresses;
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    OriginEntry& entry = state.OriginTable[number];
    OriginEntry key;
    key.Text = entry.Text;
    std::int32_t known = seen.Size;
    std::int32_t distinct = IndexOf(seen, key);
    if (distinct == known) {
      ReserveItems(addresses, std::size_t(seen.Size));
      addresses.Items[distinct] = NetNodeAddress(entry.Text.View());
    }
    entry.Text = addresses.Items[distinct];
  }
  ReleaseItems(addresses);
  ReleaseTextIndex(seen);
}

}  // namespace zantu
