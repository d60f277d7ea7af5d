#include "scan/PartTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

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
  return *reinterpret_cast<KeyRecord*>(table.Records + offset);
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
  std::size_t count = table.SlotCount == 0 ? 4096 : table.SlotCount * 2;
  auto* slots = static_cast<std::uint64_t*>(AllocateBlock(sizeof(std::uint64_t) * count));
  if (slots == nullptr) return false;
  std::memset(slots, 0, sizeof(std::uint64_t) * count);
  for (std::size_t old = 0; old < table.SlotCount; ++old) {
    std::uint64_t stored = table.Slots[old];
    if (stored == 0) continue;
    std::size_t slot = FirstSlot(stored, count);
    while (slots[slot] != 0) slot = (slot + 1) & (count - 1);
    slots[slot] = stored;
  }
  ReleaseBlock(table.Slots);
  table.Slots = slots;
  table.SlotCount = count;
  return true;
}

bool GrowRecords(PartTable& table, std::size_t needed) {
  std::size_t size = table.RecordsSize == 0 ? 65536 : table.RecordsSize * 2;
  while (size < table.RecordsUsed + needed) size *= 2;
  // A slot names a record in 32 bits, in units of RecordAlignment bytes.
  if (size / RecordAlignment >= UINT32_MAX) return false;
  void* records = ResizeBlock(table.Records, size);
  if (records == nullptr) return false;
  table.Records = static_cast<unsigned char*>(records);
  table.RecordsSize = size;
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

bool CountKey(PartTable& table, const OriginKey& key, std::uint64_t place) {
  if (table.KeyCount * 2 >= table.SlotCount && !GrowSlots(table)) return false;
  std::uint64_t hash = HashOfKey(key);
  std::size_t mask = table.SlotCount - 1;
  std::size_t slot = FirstSlot(hash, table.SlotCount);
  while (std::uint64_t stored = table.Slots[slot]) {
    KeyRecord& record = RecordAt(table, stored);
    if ((stored & HashTag) == (hash & HashTag) && SameKey(record, key)) {
      ++record.Count;
      record.First = std::min(record.First, place);
      record.Last = std::max(record.Last, place);
      return true;
    }
    slot = (slot + 1) & mask;
  }
  std::size_t size = RecordSize(key.Bytes.size());
  if (table.RecordsUsed + size > table.RecordsSize && !GrowRecords(table, size)) return false;
  std::size_t offset = table.RecordsUsed;
  KeyRecord record{
      hash, place, place, 1, static_cast<std::uint16_t>(key.Bytes.size()), key.Set, key.Cut,
      key.Which};
  std::memcpy(table.Records + offset, &record, sizeof record);
  std::memcpy(table.Records + offset + sizeof record, key.Bytes.data(), key.Bytes.size());
  table.RecordsUsed += size;
  table.Slots[slot] = (hash & HashTag) | std::uint32_t(offset / RecordAlignment + 1);
  ++table.KeyCount;
  return true;
}

PartTable::~PartTable() {
  ReleaseBlock(Slots);
  ReleaseBlock(Records);
}

namespace {

// One entry-to-be: a distinct key (its first record) or text, with what every table counted
// for it, places turned into numbers of collection.
struct Merging {
  std::uint64_t Hash;
  std::uint64_t First;
  std::uint64_t Last;
  std::uint64_t Count;
  const KeyRecord* Record;
  std::size_t Text;  // with /C, once decoded: where it lies in Decoded, and its length
  std::size_t TextLength;
};

// An index of the items merged so far: the number of an item, plus one, at the first free slot
// from where its hash points. Sized once for every item there can be, at most half of it used.
struct MergeIndex {
  Growing<std::uint32_t> Slots;
  std::size_t Mask = 0;

  bool Size(std::size_t items) {
    std::size_t count = std::bit_ceil(std::max<std::size_t>(items * 2, 16));
    if (Slots.Append(count) == nullptr) return false;
    std::memset(Slots.Items, 0, sizeof(std::uint32_t) * count);
    Mask = count - 1;
    return true;
  }
  // The item that same says is the one sought, or a new one appended to items; nullptr when
  // the memory for it cannot be had.
  template <typename Same>
  Merging* Find(Growing<Merging>& items, std::uint64_t hash, Same same) {
    std::size_t slot = FirstSlot(hash, Mask + 1);
    while (std::uint32_t number = Slots[slot]) {
      Merging& item = items[number - 1];
      if (item.Hash == hash && same(item)) return &item;
      slot = (slot + 1) & Mask;
    }
    Merging* item = items.Append();
    if (item == nullptr) return nullptr;
    *item = Merging{hash, UINT64_MAX, 0, 0, nullptr, 0, 0};
    Slots[slot] = std::uint32_t(items.Count);
    return item;
  }
};

void Add(Merging& item, std::uint64_t count, std::uint64_t first, std::uint64_t last) {
  item.Count += count;
  item.First = std::min(item.First, first);
  item.Last = std::max(item.Last, last);
}

// With /C: the text an entry stores for a key as read.
void DecodeKey(const RunState& state, const KeyRecord& record, Charset set, std::string& decoded,
               OriginText& stored) {
  decoded.clear();
  std::string_view bytes = BytesOf(record);
  if (record.Which == OriginKey::TheOrigin) {
    DecodeText(bytes, set, decoded, record.Cut);
    StoreOriginText(stored, decoded, TextMeasure::Characters);
    return;
  }
  DecodeText(bytes, set, decoded, ScanLineCapacity);
  MessageOrigins origins;
  StoreMessageOrigins(decoded, state.NodeNumbersOnly, origins, TextMeasure::Characters);
  int which = record.Which - 1;
  stored = which < origins.Count ? StoredOriginText(origins.Texts[which], TextMeasure::Characters)
                                 : OriginText{};
}

}  // namespace

MergedOrigins MergePartTables(const RunState& state, std::span<const PartTable> tables,
                              std::span<const std::uint64_t> partOrigins) {
  MergedOrigins merged;
  Growing<std::uint64_t> before;  // origins in the parts before each part
  std::size_t keyCount = 0;
  for (const PartTable& table : tables) keyCount += table.KeyCount;
  Growing<Merging> keys, texts;
  MergeIndex keyIndex, textIndex;
  if (before.Append(partOrigins.size()) == nullptr || !keys.Reserve(keyCount) ||
      !keyIndex.Size(keyCount)) {
    merged.OutOfMemory = true;
    return merged;
  }
  std::uint64_t total = 0;
  for (std::size_t part = 0; part < partOrigins.size(); ++part) {
    before[part] = total;
    total += partOrigins[part];
  }
  // More origins than the tally could count could never be had.
  if (total > std::uint64_t(INT32_MAX)) {
    merged.OutOfMemory = true;
    return merged;
  }
  auto collected = [&](std::uint64_t place) {
    return before[place >> PlacePartShift] + (place & ((std::uint64_t(1) << PlacePartShift) - 1));
  };
  bool named[CharsetCount] = {};  // with /C: the sets that keys are read in
  for (const PartTable& table : tables) {
    for (std::size_t offset = 0; offset < table.RecordsUsed;) {
      const auto& record = *reinterpret_cast<const KeyRecord*>(table.Records + offset);
      offset += RecordSize(record.Length);
      OriginKey key{BytesOf(record), record.Set, record.Cut, record.Which};
      // Room for every key was had above.
      Merging* item = keyIndex.Find(
          keys, record.Hash, [&](const Merging& known) { return SameKey(*known.Record, key); });
      if (item->Record == nullptr) item->Record = &record;
      Add(*item, record.Count, collected(record.First), collected(record.Last));
      named[std::size_t(record.Set)] = true;
    }
  }

  // With /C each key is decoded once, and the keys that give the same text are one entry.
  const Growing<Merging>* entries = &keys;
  if (state.DecodeCharsets) {
    bool readable[CharsetCount] = {};
    for (std::size_t set = 0; set < CharsetCount; ++set) {
      readable[set] = named[set] && LoadCharsetTable(static_cast<Charset>(set));
    }
    if (!texts.Reserve(keys.Count) || !textIndex.Size(keys.Count)) {
      merged.OutOfMemory = true;
      return merged;
    }
    Growing<char>& decodedTexts = merged.Decoded;
    std::string decoded;
    OriginText stored;
    for (std::size_t at = 0; at < keys.Count; ++at) {
      const Merging& key = keys[at];
      Charset set = readable[std::size_t(key.Record->Set)] ? key.Record->Set : state.DefaultCharset;
      DecodeKey(state, *key.Record, set, decoded, stored);
      std::string_view text = stored.View();
      auto textOf = [&](const Merging& item) {
        return std::string_view(decodedTexts.Items + item.Text, item.TextLength);
      };
      Merging* item = textIndex.Find(texts, HashOfKey(OriginKey{text}),
                                     [&](const Merging& known) { return textOf(known) == text; });
      if (item == nullptr) {
        merged.OutOfMemory = true;
        return merged;
      }
      if (item->Count == 0) {
        item->Text = decodedTexts.Count;
        item->TextLength = text.size();
        char* copy = decodedTexts.Append(text.size());
        if (copy == nullptr) {
          merged.OutOfMemory = true;
          return merged;
        }
        std::memcpy(copy, text.data(), text.size());
      }
      Add(*item, key.Count, key.First, key.Last);
    }
    entries = &texts;
  }

  if (merged.Entries.Append(entries->Count) == nullptr) {
    merged.OutOfMemory = true;
    return merged;
  }
  for (std::size_t at = 0; at < entries->Count; ++at) {
    const Merging& item = (*entries)[at];
    std::string_view text = state.DecodeCharsets
                                ? std::string_view(merged.Decoded.Items + item.Text, item.TextLength)
                                : BytesOf(*item.Record);
    merged.Entries[at] = MergedOrigin{text, item.Count, item.First, item.Last};
  }
  std::sort(merged.Entries.Items, merged.Entries.Items + merged.Entries.Count,
            [](const MergedOrigin& one, const MergedOrigin& other) {
              return one.First < other.First;
            });
  merged.Collected = total;
  return merged;
}

}  // namespace zantu
