#include "scan/StoredMessage.h"

#include <cstdint>

#include "scan/Collect.h"
#include "scan/Lines.h"

namespace zantu {

void CountMessageOrigins(const RunState& state, std::string_view line, Charset set, PartScan& scan,
                         MessageOrigins& origins) {
  // How many origins the line gives, and without /C the texts: the markers and what the cuts
  // keep in front of them are ASCII, which every set reads alike. A "* Origin: " line gives one.
  int count = 1;
  if (!state.DecodeCharsets || !line.starts_with(StarOriginMarker)) {
    StoreMessageOrigins(line, state.NodeNumbersOnly, origins);
    count = origins.Count;
  }
  for (int at = 0; at < count; ++at) {
    bool counted = false;
    if (state.DecodeCharsets) {
      counted = CountOrigin(scan, OriginKey{line, set, 0, static_cast<std::uint8_t>(at + 1)});
    } else {
      char text[OriginTextCapacity];
      counted = CountOrigin(scan, OriginKey{StoredOriginBytes(origins.Texts[at], text)});
    }
    if (!counted) return;
  }
}

}  // namespace zantu
