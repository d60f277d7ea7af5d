#include "scan/PartTable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/system/CharacterTables.h"
#include "platform/system/System.h"
#include "scan/Collect.h"
#include "scan/OriginLine.h"

namespace zantu {

namespace {

constexpr std::uint64_t FirstMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t SecondMultiplier = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t HashTag = 0xFFFFFFFF00000000ull;

struct KeyRecord {
  std::uint64_t Hash;
  std::uint64_t First;
  std::uint64_t Last;
  std::uint32_t Count;
  std::uint16_t Length;
  Charset Set;
  std::uint8_t Cut;
  std::uint8_t Which;
};
constexpr std::size_t RecordAlignment = 8;

std::size_t RecordSize(std::size_t length) {
  return (sizeof(KeyRecord) + length + RecordAlignment - 1) / RecordAlignment * RecordAlignment;
}

KeyRecord& RecordAt(const PartTable& table, std::uint64_t slot) {
  std::size_t offset = (std::size_t(std::uint32_t(slot)) - 1) * RecordAlignment;
  return *reinterpret_cast<KeyRecord*>(table.Records.Items + offset);
}

std::string_view BytesOf(const KeyRecord& record) {
  return std::string_view(reinterpret_cast<const char*>(&record + 1), record.Length);
}

bool SameKey(const KeyRecord& record, const OriginKey& key) {
  return record.Length == key.Bytes.size() && record.Set == key.Set && record.Cut == key.Cut &&
         record.Which == key.Which &&
         std::memcmp(&record + 1, key.Bytes.data(), key.Bytes.size()) == 0;
}

std::uint64_t WordOf(const char* bytes, std::size_t length) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, length < 8 ? length : 8);
  return word;
}

std::uint64_t Mixed(std::uint64_t value) {
  value ^= value >> 32;
  value *= 0xD6E8FEB86659FD93ull;
  value ^= value >> 32;
  return value;
}

// A key's slot comes from the upper half of its hash, which the slot keeps: the slots grow
// without a look at a single record.
std::size_t FirstSlot(std::uint64_t hash, std::size_t slotCount) {
  return std::size_t(hash >> 32) & (slotCount - 1);
}

bool GrowSlots(PartTable& table) {
  std::size_t count = table.Slots.Count == 0 ? 4096 : table.Slots.Count * 2;
  Growing<std::uint64_t> slots;
  if (slots.Append(count) == nullptr) return false;
  std::memset(slots.Items, 0, sizeof(std::uint64_t) * count);
  for (std::size_t old = 0; old < table.Slots.Count; ++old) {
    std::uint64_t stored = table.Slots[old];
    if (stored == 0) continue;
    std::size_t slot = FirstSlot(stored, count);
    while (slots[slot] != 0) slot = (slot + 1) & (count - 1);
    slots[slot] = stored;
  }
  table.Slots = std::move(slots);
  return true;
}

}  // namespace

// The length and three words (the first, the middle and the last eight bytes): origins differ
// in their names at the front or their addresses at the end, and reading every word of them
// costs more than the rare key that has to be compared in vain.
std::uint64_t HashOfKey(const OriginKey& key) {
  std::size_t length = key.Bytes.size();
  const char* bytes = key.Bytes.data();
  std::uint64_t fields = std::uint64_t(key.Set) << 16 | std::uint64_t(key.Cut) << 8 | key.Which;
  std::uint64_t hash = (std::uint64_t(length) << 24 | fields) ^ WordOf(bytes, length);
  hash *= FirstMultiplier;
  if (length > 8) {
    hash ^= WordOf(bytes + length - 8, 8);
    hash *= SecondMultiplier;
    hash ^= hash >> 29;
  }
  if (length > 16) {
    hash ^= WordOf(bytes + length / 2 - 4, 8);
    hash *= FirstMultiplier;
  }
  return Mixed(hash);
}

namespace {

bool AddHashedKey(PartTable& table, const OriginKey& key, std::uint64_t hash, std::uint64_t count,
                  std::uint64_t first, std::uint64_t last) {
  if (table.KeyCount * 2 >= table.Slots.Count && !GrowSlots(table)) return false;
  std::size_t mask = table.Slots.Count - 1;
  std::size_t slot = FirstSlot(hash, table.Slots.Count);
  while (std::uint64_t stored = table.Slots[slot]) {
    KeyRecord& record = RecordAt(table, stored);
    if ((stored & HashTag) == (hash & HashTag) && SameKey(record, key)) {
      record.Count += static_cast<std::uint32_t>(count);
      record.First = std::min(record.First, first);
      record.Last = std::max(record.Last, last);
      return true;
    }
    slot = (slot + 1) & mask;
  }
  std::size_t offset = table.Records.Count;
  // A slot names a record in 32 bits, in units of RecordAlignment bytes.
  if (offset / RecordAlignment >= UINT32_MAX - 1) return false;
  unsigned char* at = table.Records.Append(RecordSize(key.Bytes.size()));
  if (at == nullptr) return false;
  KeyRecord record{hash,
                   first,
                   last,
                   static_cast<std::uint32_t>(count),
                   static_cast<std::uint16_t>(key.Bytes.size()),
                   key.Set,
                   key.Cut,
                   key.Which};
  std::memcpy(at, &record, sizeof record);
  std::memcpy(at + sizeof record, key.Bytes.data(), key.Bytes.size());
  table.Slots[slot] = (hash & HashTag) | std::uint32_t(offset / RecordAlignment + 1);
  ++table.KeyCount;
  return true;
}

}  // namespace

bool AddKey(PartTable& table, const OriginKey& key, std::uint64_t count, std::uint64_t first,
            std::uint64_t last) {
  return AddHashedKey(table, key, HashOfKey(key), count, first, last);
}

namespace {

// Calls take(key, record) for every key of the table, in the order they were first counted,
// until take says false.
template <typename Table, typename Take>
bool EachKey(Table& table, Take take) {
  for (std::size_t offset = 0; offset < table.Records.Count;) {
    auto& record = *reinterpret_cast<KeyRecord*>(table.Records.Items + offset);
    offset += RecordSize(record.Length);
    if (!take(OriginKey{BytesOf(record), record.Set, record.Cut, record.Which}, record)) {
      return false;
    }
  }
  return true;
}

// Adds the keys of table to into, their places turned into numbers of collection by collected.
template <typename Collected>
bool AddTable(PartTable& into, const PartTable& table, Collected collected) {
  return EachKey(table, [&](const OriginKey& key, const KeyRecord& record) {
    return AddHashedKey(into, key, record.Hash, record.Count, collected(record.First),
                        collected(record.Last));
  });
}

// With /C: the text an entry stores for a key as read, in set.
void DecodeKey(const RunState& state, const OriginKey& key, Charset set, std::string& decoded,
               OriginText& stored) {
  decoded.clear();
  if (key.Which == OriginKey::TheOrigin) {
    DecodeText(key.Bytes, set, decoded, key.Cut);
    StoreOriginText(stored, decoded, TextMeasure::Characters);
    return;
  }
  // Most origin lines are ASCII, which every set reads as it stands.
  if (IsAscii(key.Bytes)) {
    decoded.assign(key.Bytes.substr(0, ScanLineCapacity));
  } else {
    DecodeText(key.Bytes, set, decoded, ScanLineCapacity);
  }
  MessageOrigins origins;
  StoreMessageOrigins(decoded, state.NodeNumbersOnly, origins, TextMeasure::Characters);
  int which = key.Which - 1;
  if (which < origins.Count) {
    StoreOriginText(stored, origins.Texts[which], TextMeasure::Characters);
  } else {
    stored.Length = 0;
  }
}

}  // namespace

MergedOrigins MergePartTables(const RunState& state, std::span<PartTable> tables,
                              std::span<const std::uint64_t> partOrigins) {
  MergedOrigins merged;
  merged.OutOfMemory = true;      // until the end is reached
  Growing<std::uint64_t> before;  // origins in the parts before each part
  if (before.Append(partOrigins.size()) == nullptr) return merged;
  std::uint64_t total = 0;
  for (std::size_t part = 0; part < partOrigins.size(); ++part) {
    before[part] = total;
    total += partOrigins[part];
  }
  // More origins than the tally could count could never be had.
  if (total > std::uint64_t(INT32_MAX)) return merged;
  auto collected = [&](std::uint64_t place) {
    return before[place >> PlacePartShift] + (place & ((std::uint64_t(1) << PlacePartShift) - 1));
  };
  // The first table becomes the merged one, the others' keys are added to it.
  if (!tables.empty()) merged.Keys = std::move(tables[0]);
  EachKey(merged.Keys, [&](const OriginKey&, KeyRecord& record) {
    record.First = collected(record.First);
    record.Last = collected(record.Last);
    return true;
  });
  for (const PartTable& table : tables.subspan(std::min<std::size_t>(tables.size(), 1))) {
    if (!AddTable(merged.Keys, table, collected)) return merged;
  }

  // With /C each key is decoded once, and the keys that give the same text are one entry.
  const PartTable* entries = &merged.Keys;
  if (state.DecodeCharsets) {
    bool named[CharsetCount] = {};  // the sets that keys are read in
    EachKey(merged.Keys, [&](const OriginKey& key, const KeyRecord&) {
      return named[std::size_t(key.Set)] = true;
    });
    bool readable[CharsetCount] = {};
    for (std::size_t set = 0; set < CharsetCount; ++set) {
      readable[set] = named[set] && LoadCharsetTable(static_cast<Charset>(set));
    }
    std::string decoded;
    OriginText stored;
    bool added = EachKey(merged.Keys, [&](const OriginKey& key, const KeyRecord& record) {
      // A set that iconv does not know is read as the default set.
      DecodeKey(state, key, readable[std::size_t(key.Set)] ? key.Set : state.DefaultCharset,
                decoded, stored);
      return AddKey(merged.Texts, OriginKey{stored.View()}, record.Count, record.First,
                    record.Last);
    });
    if (!added) return merged;
    entries = &merged.Texts;
  }

  // In order of first collection: each record's first origin (below 2^31) above the number of
  // the record, sorted as numbers, which is quicker than sorting the entries.
  Growing<std::uint64_t> order;
  if (order.Append(entries->KeyCount) == nullptr ||
      merged.Entries.Append(entries->KeyCount) == nullptr) {
    return merged;
  }
  std::uint64_t* at = order.Items;
  EachKey(*entries, [&](const OriginKey&, const KeyRecord& record) {
    auto offset =
        std::size_t(reinterpret_cast<const unsigned char*>(&record) - entries->Records.Items);
    *at++ = record.First << 32 | offset / RecordAlignment;
    return true;
  });
  std::sort(order.Items, order.Items + order.Count);
  for (std::size_t number = 0; number < order.Count; ++number) {
    const KeyRecord& record = RecordAt(*entries, (order[number] & UINT32_MAX) + 1);
    merged.Entries[number] = MergedOrigin{BytesOf(record), record.Count, record.Last};
  }
  merged.Collected = total;
  merged.OutOfMemory = false;
  return merged;
}

}  // namespace zantu
