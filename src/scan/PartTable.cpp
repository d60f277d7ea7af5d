#include "scan/PartTable.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/system/CharacterTables.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/Collect.h"

namespace zantu {

namespace {

constexpr std::uint64_t FirstMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t SecondMultiplier = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t HashTag = 0xFFFFFFFF00000000ull;

struct KeyRecord {
  std::uint64_t First;
  std::uint64_t Last;
  std::uint32_t Count;
  std::uint16_t Length;
  Charset Set;
  std::uint8_t Limit;
};
constexpr std::size_t RecordAlignment = 8;

std::size_t RecordSize(std::size_t length) {
  return (sizeof(KeyRecord) + length + RecordAlignment - 1) / RecordAlignment * RecordAlignment;
}

KeyRecord& RecordAt(const PartTable& table, std::uint64_t slot) {
  std::size_t offset = (std::size_t(std::uint32_t(slot)) - 1) * RecordAlignment;
  return *reinterpret_cast<KeyRecord*>(table.Records + offset);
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
std::uint64_t HashOfKey(std::string_view key, Charset set, std::uint8_t limit) {
  std::size_t length = key.size();
  const char* bytes = key.data();
  std::uint64_t hash =
      (std::uint64_t(length) << 16 | std::uint64_t(set) << 8 | limit) ^ WordOf(bytes, length);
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

void PrefetchSlot(const PartTable& table, std::uint64_t hash) {
  if (table.Slots != nullptr) __builtin_prefetch(table.Slots + FirstSlot(hash, table.SlotCount));
}

void PrefetchKey(const PartTable& table, std::uint64_t hash) {
  if (table.Slots == nullptr) return;
  std::uint64_t stored = table.Slots[FirstSlot(hash, table.SlotCount)];
  if (stored != 0) __builtin_prefetch(&RecordAt(table, stored));
}

bool CountKey(PartTable& table, std::string_view key, std::uint64_t hash, std::uint64_t place,
              Charset set, std::uint8_t limit) {
  if (table.KeyCount * 2 >= table.SlotCount && !GrowSlots(table)) {
    table.OutOfMemory = true;
    return false;
  }
  std::size_t mask = table.SlotCount - 1;
  std::size_t slot = FirstSlot(hash, table.SlotCount);
  while (std::uint64_t stored = table.Slots[slot]) {
    KeyRecord& record = RecordAt(table, stored);
    if ((stored & HashTag) == (hash & HashTag) && record.Length == key.size() &&
        record.Set == set && record.Limit == limit &&
        std::memcmp(&record + 1, key.data(), key.size()) == 0) {
      ++record.Count;
      record.Last = place;
      return true;
    }
    slot = (slot + 1) & mask;
  }
  std::size_t size = RecordSize(key.size());
  if (table.RecordsUsed + size > table.RecordsSize && !GrowRecords(table, size)) {
    table.OutOfMemory = true;
    return false;
  }
  std::size_t offset = table.RecordsUsed;
  KeyRecord record{place, place, 1, static_cast<std::uint16_t>(key.size()), set, limit};
  std::memcpy(table.Records + offset, &record, sizeof record);
  std::memcpy(table.Records + offset + sizeof record, key.data(), key.size());
  table.RecordsUsed += size;
  table.Slots[slot] = (hash & HashTag) | std::uint32_t(offset / RecordAlignment + 1);
  ++table.KeyCount;
  return true;
}

unsigned ScanThreads(unsigned seam) {
  return std::min(seam != 0 ? seam : ProcessorsAvailable(), MaxScanThreads);
}

void ClearPartTable(PartTable& table) {
  ReleaseBlock(table.Slots);
  ReleaseBlock(table.Records);
  table.Slots = nullptr;
  table.SlotCount = 0;
  table.KeyCount = 0;
  table.Records = nullptr;
  table.RecordsUsed = 0;
  table.RecordsSize = 0;
  table.OutOfMemory = false;
}

PartTable::~PartTable() { ClearPartTable(*this); }

namespace {

// One entry-to-be of the merge: a stored text (in the merge's text block) with what every
// table counted for it, places turned into numbers of collection.
struct MergedText {
  std::uint64_t Hash;
  std::uint64_t First;
  std::uint64_t Last;
  std::uint64_t Count;
  const char* Text;  // in a thread's table, or with /C in the merge's block of decoded texts
  std::size_t Length;
};

// A block that grows as the merge needs it; the run stops when it cannot.
template <typename Item>
struct Growing {
  Item* Items = nullptr;
  std::size_t Count = 0;
  std::size_t Size = 0;

  Growing() = default;
  Growing(const Growing&) = delete;
  Growing& operator=(const Growing&) = delete;
  ~Growing() { ReleaseBlock(Items); }
  void Reserve(std::size_t wanted) {
    if (wanted <= Size) return;
    std::size_t size = Size == 0 ? 1024 : Size;
    while (size < wanted) size *= 2;
    Items = static_cast<Item*>(ResizeOrStop(Items, sizeof(Item) * size));
    Size = size;
  }
  Item* Append(std::size_t count) {
    Reserve(Count + count);
    Item* at = Items + Count;
    Count += count;
    return at;
  }
};

}  // namespace

void MergePartTables(RunState& state, const PartTable* const* tables, std::size_t tableCount,
                     const std::uint64_t* partOrigins, std::size_t partCount,
                     StoredKeyText storedText) {
  Growing<std::uint64_t> before;  // origins in the parts before each part
  before.Append(partCount);
  std::uint64_t total = 0;
  for (std::size_t part = 0; part < partCount; ++part) {
    before.Items[part] = total;
    total += partOrigins[part];
  }
  if (total > std::uint64_t(INT32_MAX)) StopOutOfMemory();
  auto collected = [&](std::uint64_t place) {
    return before.Items[place >> PlacePartShift] +
           (place & ((std::uint64_t(1) << PlacePartShift) - 1));
  };

  std::size_t keyCount = 0;
  for (std::size_t at = 0; at < tableCount; ++at) keyCount += tables[at]->KeyCount;
  std::size_t slotCount = 16;
  while (slotCount < keyCount * 2) slotCount *= 2;
  Growing<std::uint32_t> slots;  // the number of a merged text, plus one
  std::memset(slots.Append(slotCount), 0, sizeof(std::uint32_t) * slotCount);
  Growing<MergedText> merged;
  merged.Reserve(keyCount);
  // Decoded texts (/C) are kept where they will not move: room for the longest of each key.
  Growing<char> texts;
  if (state.DecodeCharsets) texts.Reserve(keyCount * sizeof(OriginText::Bytes));
  std::string decoded;
  OriginText stored;  // a key decoded (/C)
  // The entry-to-be of a stored text, made when the text is new.
  auto mergedFor = [&](std::string_view text, std::uint64_t first) -> std::uint32_t {
    std::uint64_t hash = HashOfKey(text);
    std::size_t slot = FirstSlot(hash, slotCount);
    while (std::uint32_t number = slots.Items[slot]) {
      const MergedText& item = merged.Items[number - 1];
      if (item.Hash == hash && item.Length == text.size() &&
          std::memcmp(item.Text, text.data(), text.size()) == 0) {
        return number;
      }
      slot = (slot + 1) & (slotCount - 1);
    }
    if (state.DecodeCharsets) {
      char* copy = texts.Append(text.size());
      std::memcpy(copy, text.data(), text.size());
      text = std::string_view(copy, text.size());
    }
    *merged.Append(1) = MergedText{hash, first, 0, 0, text.data(), text.size()};
    slots.Items[slot] = std::uint32_t(merged.Count);
    return slots.Items[slot];
  };
  // With /C the same key as read stands in several tables: it is decoded once, at its first
  // record; the records after it find the entry-to-be that its decoded text found.
  struct ReadKey {
    std::uint64_t Hash;
    const KeyRecord* Record;
    std::uint32_t Merged;
  };
  Growing<ReadKey> readKeys;
  Growing<std::uint32_t> readSlots;  // the number of a read key, plus one
  if (state.DecodeCharsets) {
    readKeys.Reserve(keyCount);
    std::memset(readSlots.Append(slotCount), 0, sizeof(std::uint32_t) * slotCount);
  }
  auto mergedForRead = [&](const KeyRecord& record, std::string_view key,
                           std::uint64_t first) -> std::uint32_t {
    std::uint64_t hash = HashOfKey(key, record.Set, record.Limit);
    std::size_t slot = FirstSlot(hash, slotCount);
    while (std::uint32_t number = readSlots.Items[slot]) {
      const ReadKey& read = readKeys.Items[number - 1];
      if (read.Hash == hash && read.Record->Length == record.Length &&
          read.Record->Set == record.Set && read.Record->Limit == record.Limit &&
          std::memcmp(read.Record + 1, key.data(), key.size()) == 0) {
        return read.Merged;
      }
      slot = (slot + 1) & (slotCount - 1);
    }
    // A set that iconv does not know is read as the default set.
    Charset set = LoadCharsetTable(record.Set) ? record.Set : state.DefaultCharset;
    if (storedText != nullptr) {
      storedText(state, key, set, record.Limit, decoded, stored);
    } else {
      decoded.clear();
      DecodeText(key, set, decoded, record.Limit);
      StoreOriginText(stored, decoded, TextMeasure::Characters);
    }
    std::uint32_t number = mergedFor(stored.View(), first);
    *readKeys.Append(1) = ReadKey{hash, &record, number};
    readSlots.Items[slot] = std::uint32_t(readKeys.Count);
    return number;
  };
  for (std::size_t at = 0; at < tableCount; ++at) {
    const PartTable& table = *tables[at];
    for (std::size_t offset = 0; offset < table.RecordsUsed;) {
      const auto& record = *reinterpret_cast<const KeyRecord*>(table.Records + offset);
      offset += RecordSize(record.Length);
      std::string_view key(reinterpret_cast<const char*>(&record + 1), record.Length);
      std::uint64_t first = collected(record.First);
      std::uint32_t number =
          state.DecodeCharsets ? mergedForRead(record, key, first) : mergedFor(key, first);
      MergedText& item = merged.Items[number - 1];
      item.Count += record.Count;
      item.First = std::min(item.First, first);
      item.Last = std::max<std::uint64_t>(item.Last, collected(record.Last));
    }
  }

  std::sort(merged.Items, merged.Items + merged.Count,
            [](const MergedText& a, const MergedText& b) { return a.First < b.First; });
  auto count = static_cast<std::int32_t>(merged.Count);
  if (count > state.OriginTableSize) SizeOriginTable(state, count);
  if (state.Descending && count > 0 && state.LastCollected == nullptr) {
    state.LastCollected = static_cast<std::int32_t*>(
        AllocateOrStop(sizeof(std::int32_t) * (std::size_t(state.OriginTableSize) + 1)));
  }
  for (std::int32_t number = 1; number <= count; ++number) {
    const MergedText& item = merged.Items[number - 1];
    OriginEntry& entry = state.OriginTable[number];
    StoreEntryText(state, entry.Text, std::string_view(item.Text, item.Length));
    entry.Count = static_cast<std::int32_t>(item.Count);
    if (state.LastCollected != nullptr) {
      state.LastCollected[number] = static_cast<std::int32_t>(item.Last);
    }
  }
  state.OriginCount = count;
  state.OriginsCollected = static_cast<std::int32_t>(total);
}

}  // namespace zantu
