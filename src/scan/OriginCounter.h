// How a scan's thread counts the origins it finds: a few at a time, into its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/PartTable.h"
#include "scan/Scan.h"
#include "text/Charset.h"
#include "text/Text.h"

namespace zantu {

// Origins the scan has found and not yet counted. Counting a few together lets the table's
// slots and records be fetched for all of them at once. Each keeps a copy of its key (the text
// an entry stores, or with /C the bytes as read), since the line it came from is reused.
struct FoundOrigins {
  static constexpr std::size_t Capacity = 32;
  struct Item {
    std::uint64_t Hash;
    std::uint16_t Length;
    Charset Set;
    std::uint8_t Limit;
    bool Known;              // with /C: whether Set is known (SquishFrames)
    std::uint64_t Position;  // with /C: the stream offset of the origin's marker
    char Bytes[ReadLineCapacity];
  };
  std::size_t Count = 0;
  Item Items[Capacity];
};

// With /C: origins of a part found where the set is not yet known (SquishFrames), kept one by
// one as read, with their places and positions, until the frames before the part have been
// followed. Full when no more room could be had.
struct UnknownSetOrigins {
  unsigned char* Bytes = nullptr;
  std::size_t Used = 0;
  std::size_t Size = 0;
  bool Full = false;

  UnknownSetOrigins() = default;
  UnknownSetOrigins(const UnknownSetOrigins&) = delete;
  UnknownSetOrigins& operator=(const UnknownSetOrigins&) = delete;
  ~UnknownSetOrigins();
};
// One origin kept there, its bytes as read beside it.
struct UnknownSetOrigin {
  std::uint64_t Place;
  std::uint64_t Position;
  std::uint16_t Length;
  std::uint8_t Limit;
};
// The origin kept at offset in Bytes, with its bytes as read (valid while origins is); offset
// moves on to the next one.
UnknownSetOrigin TakeUnknownSetOrigin(const UnknownSetOrigins& origins, std::size_t& offset,
                                      std::string_view& readText);

// Where a thread counts its origins: its table, the part being read and the origins of the
// part so far, with the batch not yet counted. With /C (Squish) origins of a set not known
// go to Unknown.
struct OriginCounter {
  PartTable* Table = nullptr;
  std::uint64_t Part = 0;
  std::uint64_t Counted = 0;
  UnknownSetOrigins* Unknown = nullptr;
  FoundOrigins Found;
};
// Starts counting the origins of part.
void StartPartOrigins(OriginCounter& counter, std::uint64_t part);
// Counts the batch's origins in order, as the origins Counted + 1 ... of Part. Before the part
// changes, and before its count of origins is read.
void CountFoundOrigins(OriginCounter& counter);

// Room for one more origin at the end of the batch, which is counted first when full.
inline FoundOrigins::Item& NextFoundOrigin(OriginCounter& counter) {
  FoundOrigins& found = counter.Found;
  if (found.Count == FoundOrigins::Capacity) CountFoundOrigins(counter);
  return found.Items[found.Count++];
}
// Adds an origin to the batch, its slot hinted: as the text an entry stores (a blank and text,
// cut to OriginTextCapacity - 1 bytes) ...
inline void AddOriginText(OriginCounter& counter, std::string_view text) {
  FoundOrigins::Item& item = NextFoundOrigin(counter);
  std::size_t kept = text.size() < OriginTextCapacity - 1 ? text.size() : OriginTextCapacity - 1;
  item.Bytes[0] = ' ';
  std::memcpy(item.Bytes + 1, text.data(), kept);
  item.Length = static_cast<std::uint16_t>(kept + 1);
  item.Set = Charset::Cp437;
  item.Limit = 0;
  item.Known = true;
  item.Hash = HashOfKey(std::string_view(item.Bytes, item.Length));
  PrefetchSlot(*counter.Table, item.Hash);
}
// ... or with /C as read (at most ReadLineCapacity bytes), in set, limit characters of it to be
// kept; known: whether set is known yet (Squish frames), position: the stream offset of its
// marker.
inline void AddOriginAsRead(OriginCounter& counter, std::string_view bytes, Charset set,
                            std::uint8_t limit, bool known = true, std::uint64_t position = 0) {
  FoundOrigins::Item& item = NextFoundOrigin(counter);
  std::memcpy(item.Bytes, bytes.data(), bytes.size());
  item.Length = static_cast<std::uint16_t>(bytes.size());
  item.Set = set;
  item.Limit = limit;
  item.Known = known;
  item.Position = position;
  item.Hash = HashOfKey(bytes, set, limit);
  PrefetchSlot(*counter.Table, item.Hash);
}

// Keeps one origin of a set not known (Full, and nothing kept, when there is no room).
void KeepUnknownSetOrigin(UnknownSetOrigins& origins, std::string_view readText, std::uint8_t limit,
                          std::uint64_t place, std::uint64_t position);

}  // namespace zantu
