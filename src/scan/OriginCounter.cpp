#include <cstddef>
#include <string_view>

#include "scan/PartTable.h"
#include "scan/Scan.h"

namespace zantu {

void StartPartOrigins(OriginCounter& counter, std::uint64_t part) {
  counter.Part = part;
  counter.Counted = 0;
  counter.Found.Count = 0;
}

void CountFoundOrigins(OriginCounter& counter) {
  FoundOrigins& found = counter.Found;
  PartTable& table = *counter.Table;
  constexpr std::size_t Ahead = 4;
  for (std::size_t at = 0; at < found.Count && at < Ahead; ++at) {
    PrefetchKey(table, found.Items[at].Hash);
  }
  for (std::size_t at = 0; at < found.Count; ++at) {
    if (at + Ahead < found.Count) PrefetchKey(table, found.Items[at + Ahead].Hash);
    const FoundOrigins::Item& item = found.Items[at];
    std::uint64_t place = PlaceOf(counter.Part, ++counter.Counted);
    std::string_view key(item.Bytes, item.Length);
    if (item.Known) {
      CountKey(table, key, item.Hash, place, item.Set, item.Limit);
    } else {
      KeepUnknownSetOrigin(*counter.Unknown, key, item.Limit, place, item.Position);
    }
  }
  found.Count = 0;
}

}  // namespace zantu
