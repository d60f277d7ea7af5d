/*
 * Empties a thread's batch of origins into its table or, where the set is not yet known, into a
 * growing byte block. Each origin gets its place from the part and a running number before the two
 * ways divide. The block holds records back to back, each a header with its text behind it, read
 * again from offset 0 in the order written.
 */
#include "scan/OriginCounter.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/system/System.h"
#include "scan/PartTable.h"

namespace zantu {

namespace {

constexpr std::size_t UnknownAlignment = 8;
// Past this the frames before a part are not worth following: the stream is scanned whole.
constexpr std::size_t UnknownCapacity = std::size_t(16) << 20;

// A record and its bytes, rounded up so that the next record is aligned.
std::size_t UnknownSize(std::size_t length) {
  // With a 24-byte header, 10 bytes of text make 34, rounded up to 40.
  return (sizeof(UnknownSetOrigin) + length + UnknownAlignment - 1) / UnknownAlignment *
         UnknownAlignment;
}

}  // namespace

UnknownSetOrigin TakeUnknownSetOrigin(const UnknownSetOrigins& origins, std::size_t& offset,
                                      std::string_view& readText) {
  UnknownSetOrigin origin;
  std::memcpy(&origin, origins.Bytes + offset, sizeof origin);
  // The view points into Bytes, so keeping another origin may move the text away from under it.
  readText = std::string_view(reinterpret_cast<const char*>(origins.Bytes + offset + sizeof origin),
                              origin.Length);
  offset += UnknownSize(origin.Length);
  return origin;
}

void KeepUnknownSetOrigin(UnknownSetOrigins& origins, std::string_view readText, std::uint8_t limit,
                          std::uint64_t place, std::uint64_t position) {
  std::size_t size = UnknownSize(readText.size());
  // Full stays set: a later, shorter origin is refused too, so what is kept has no gap before its
  // end.
  if (origins.Full) return;
  if (origins.Used + size > origins.Size) {
    std::size_t larger = origins.Size == 0 ? 65536 : origins.Size * 2;
    void* bytes = larger <= UnknownCapacity ? ResizeBlock(origins.Bytes, larger) : nullptr;
    if (bytes == nullptr) {
      origins.Full = true;
      return;
    }
    origins.Bytes = static_cast<unsigned char*>(bytes);
    origins.Size = larger;
  }
  UnknownSetOrigin origin{place, position, static_cast<std::uint16_t>(readText.size()), limit};
  std::memcpy(origins.Bytes + origins.Used, &origin, sizeof origin);
  std::memcpy(origins.Bytes + origins.Used + sizeof origin, readText.data(), readText.size());
  origins.Used += size;
}

UnknownSetOrigins::~UnknownSetOrigins() { ReleaseBlock(Bytes); }

void StartPartOrigins(OriginCounter& counter, std::uint64_t part) {
  counter.Part = part;
  counter.Counted = 0;
  // Origins still in the batch are dropped here, not counted.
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
    // The loop above fetched the first four records; from here each step fetches the one four
    // ahead.
    if (at + Ahead < found.Count) PrefetchKey(table, found.Items[at + Ahead].Hash);
    const FoundOrigins::Item& item = found.Items[at];
    // Origins of an unknown set use up a number too, so places follow the order of finding.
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
