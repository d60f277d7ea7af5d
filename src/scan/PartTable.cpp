#include "scan/PartTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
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
  std::uint64_t Hash;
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
  KeyRecord record{hash, place, place, 1, static_cast<std::uint16_t>(key.size()), set, limit};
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

// What every table counted for one text or key, places turned into numbers of collection.
struct Counted {
  std::uint64_t First;
  std::uint64_t Last;
  std::uint64_t Count;

  void Add(std::uint64_t count, std::uint64_t first, std::uint64_t last) {
    Count += count;
    First = std::min(First, first);
    Last = std::max(Last, last);
  }
};

// One entry-to-be of the merge: a stored text with what every table counted for it.
struct MergedText : Counted {
  std::uint64_t Hash;
  const char* Text;  // in a thread's table, or with /C among a share's decoded texts
  std::size_t Length;
};

// A block that grows as the merge needs it; false or nullptr when the memory could not be had
// (the merge runs on several threads: the calling thread stops the run).
template <typename Item>
struct Growing {
  Item* Items = nullptr;
  std::size_t Count = 0;
  std::size_t Size = 0;

  Growing() = default;
  Growing(const Growing&) = delete;
  Growing& operator=(const Growing&) = delete;
  ~Growing() { ReleaseBlock(Items); }
  bool Reserve(std::size_t wanted) {
    if (wanted <= Size) return true;
    std::size_t size = Size == 0 ? 1024 : Size;
    while (size < wanted) size *= 2;
    void* items = ResizeBlock(Items, sizeof(Item) * size);
    if (items == nullptr) return false;
    Items = static_cast<Item*>(items);
    Size = size;
    return true;
  }
  // Never nullptr for room that could be had, none included.
  Item* Append(std::size_t count) {
    if (!Reserve(Count + count == 0 ? 1 : Count + count)) return nullptr;
    Item* at = Items + Count;
    Count += count;
    return at;
  }
};

// The keys whose hash falls to one share of the merge, merged by one thread: the share of a
// hash is its lowest bits, independent of the bits that choose a slot.
std::size_t ShareOf(std::uint64_t hash, std::size_t shares) {
  return std::size_t(hash & 0xFF) % shares;
}

// The slots of a share's table: the number of an item, plus one, at the first free slot from
// where its hash points; at most half of them in use.
struct ShareSlots {
  Growing<std::uint32_t> Numbers;
  std::size_t Count = 0;

  // Before any item: room for items.
  bool Presize(std::size_t items) {
    return Room(
        0, [](std::size_t) { return std::uint64_t(0); }, items);
  }
  // Room for one item more than items, items 1 to items placed again by their hashes when the
  // slots grow; false when the memory could not be had.
  template <typename HashOf>
  bool Room(std::size_t items, HashOf hashOf, std::size_t wanted = 0) {
    if (wanted < items + 1) wanted = items + 1;
    if (wanted * 2 <= Count) return true;
    std::size_t count = Count == 0 ? 16 : Count;
    while (count < wanted * 2) count *= 2;
    Growing<std::uint32_t> numbers;
    if (numbers.Append(count) == nullptr) return false;
    std::memset(numbers.Items, 0, sizeof(std::uint32_t) * count);
    for (std::size_t number = 1; number <= items; ++number) {
      std::size_t slot = FirstSlot(hashOf(number), count);
      while (numbers.Items[slot] != 0) slot = (slot + 1) & (count - 1);
      numbers.Items[slot] = std::uint32_t(number);
    }
    std::swap(Numbers.Items, numbers.Items);
    std::swap(Numbers.Count, numbers.Count);
    std::swap(Numbers.Size, numbers.Size);
    Count = count;
    return true;
  }
};

// A table of the texts of one share, each with its entry-to-be.
struct TextsOfShare {
  ShareSlots Slots;
  Growing<MergedText> Merged;

  std::uint64_t HashOf(std::size_t number) const { return Merged.Items[number - 1].Hash; }
  // Counts what a table counted for text (of hash) into its entry-to-be; false when the
  // memory for a new one could not be had.
  bool Count(std::string_view text, std::uint64_t hash, std::uint64_t count, std::uint64_t first,
             std::uint64_t last) {
    if (!Slots.Room(Merged.Count, [this](std::size_t number) { return HashOf(number); })) {
      return false;
    }
    std::uint32_t* slots = Slots.Numbers.Items;
    std::size_t slotCount = Slots.Count;
    std::size_t slot = FirstSlot(hash, slotCount);
    while (std::uint32_t number = slots[slot]) {
      MergedText& item = Merged.Items[number - 1];
      if (item.Hash == hash && item.Length == text.size() &&
          std::memcmp(item.Text, text.data(), text.size()) == 0) {
        item.Add(count, first, last);
        return true;
      }
      slot = (slot + 1) & (slotCount - 1);
    }
    MergedText* item = Merged.Append(1);
    if (item == nullptr) return false;
    *item = MergedText{{first, last, count}, hash, text.data(), text.size()};
    slots[slot] = std::uint32_t(Merged.Count);
    return true;
  }
};

// With /C, first: the keys as read whose hash falls to the share, each decoded once (the same
// key stands in several tables), into texts counted by what every table counted for the key.
struct KeysOfShare {
  // A key as read (its first record, and its hash beside it: most look-ups then need only
  // this item), with what every table counted for it, and its text (Length bytes at Offset in
  // Texts) with the text's hash.
  struct DecodedKey : Counted {
    const KeyRecord* Record;
    std::uint64_t KeyHash;
    std::uint64_t Hash;
    std::size_t Offset;
    std::size_t Length;
  };
  ShareSlots Slots;  // the number of a key in Keys, plus one
  Growing<DecodedKey> Keys;
  Growing<char> Texts;
  std::string Decoding;
  OriginText Stored;
};

// What one share of the merge needs, and the share that each thread takes next.
struct MergeShare {
  KeysOfShare Keys;
  TextsOfShare Texts;
  bool Failed = false;
};

}  // namespace

void MergePartTables(RunState& state, const PartTable* const* tables, std::size_t tableCount,
                     const std::uint64_t* partOrigins, std::size_t partCount,
                     StoredKeyText storedText, unsigned threads) {
  Growing<std::uint64_t> before;  // origins in the parts before each part
  if (before.Append(partCount) == nullptr) StopOutOfMemory();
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

  // The keys are merged in shares, each by one thread, each share holding every key of its
  // hashes: the shares' entries-to-be are all different.
  std::size_t shareCount = std::clamp(threads, 1u, 8u);
  auto* shares = static_cast<MergeShare*>(AllocateOrStop(sizeof(MergeShare) * shareCount));
  for (std::size_t at = 0; at < shareCount; ++at) new (shares + at) MergeShare;
  bool named[CharsetCount] = {};     // with /C: the sets that keys are read in
  bool readable[CharsetCount] = {};  // and of them those that iconv knows
  // The records of a share (of every share: shareCount) to take, until take says false.
  auto eachRecord = [&](std::size_t share, auto take) {
    for (std::size_t at = 0; at < tableCount; ++at) {
      const PartTable& table = *tables[at];
      for (std::size_t offset = 0; offset < table.RecordsUsed;) {
        const auto& record = *reinterpret_cast<const KeyRecord*>(table.Records + offset);
        offset += RecordSize(record.Length);
        if (share != shareCount && ShareOf(record.Hash, shareCount) != share) continue;
        if (!take(record)) return false;
      }
    }
    return true;
  };
  // Each share is sized for its part of the keys, and grows when it gets more.
  std::size_t keysOfShare = keyCount / shareCount + 16;
  auto keyOf = [](const KeyRecord& record) {
    return std::string_view(reinterpret_cast<const char*>(&record + 1), record.Length);
  };

  // Without /C a key is the text an entry stores.
  auto mergeTexts = [&](MergeShare& share, std::size_t index) {
    return share.Texts.Slots.Presize(keysOfShare) &&
           eachRecord(index, [&](const KeyRecord& record) {
             return share.Texts.Count(keyOf(record), record.Hash, record.Count,
                                      collected(record.First), collected(record.Last));
           });
  };
  // With /C: each key as read is decoded once, at its first record.
  auto decodeKeys = [&](MergeShare& share, std::size_t index) {
    KeysOfShare& keys = share.Keys;
    auto hashOf = [&keys](std::size_t number) { return keys.Keys.Items[number - 1].KeyHash; };
    if (!keys.Slots.Presize(keysOfShare)) return false;
    return eachRecord(index, [&](const KeyRecord& record) {
      if (!keys.Slots.Room(keys.Keys.Count, hashOf)) return false;
      std::string_view key = keyOf(record);
      std::uint64_t first = collected(record.First);
      std::uint64_t last = collected(record.Last);
      std::size_t slotCount = keys.Slots.Count;
      std::size_t slot = FirstSlot(record.Hash, slotCount);
      while (std::uint32_t number = keys.Slots.Numbers.Items[slot]) {
        KeysOfShare::DecodedKey& read = keys.Keys.Items[number - 1];
        if (read.KeyHash == record.Hash && read.Record->Length == record.Length &&
            read.Record->Set == record.Set && read.Record->Limit == record.Limit &&
            std::memcmp(read.Record + 1, key.data(), key.size()) == 0) {
          read.Add(record.Count, first, last);
          return true;
        }
        slot = (slot + 1) & (slotCount - 1);
      }
      // A set that iconv does not know is read as the default set.
      Charset set = readable[std::size_t(record.Set)] ? record.Set : state.DefaultCharset;
      if (storedText != nullptr) {
        storedText(state, key, set, record.Limit, keys.Decoding, keys.Stored);
      } else {
        keys.Decoding.clear();
        DecodeText(key, set, keys.Decoding, record.Limit);
        StoreOriginText(keys.Stored, keys.Decoding, TextMeasure::Characters);
      }
      std::string_view text = keys.Stored.View();
      std::size_t offset = keys.Texts.Count;
      char* copy = keys.Texts.Append(text.size());
      KeysOfShare::DecodedKey* read = keys.Keys.Append(1);
      if (copy == nullptr || read == nullptr) return false;
      std::memcpy(copy, text.data(), text.size());
      *read = KeysOfShare::DecodedKey{
          {first, last, record.Count}, &record, record.Hash, HashOfKey(text), offset, text.size()};
      keys.Slots.Numbers.Items[slot] = std::uint32_t(keys.Keys.Count);
      return true;
    });
  };
  // With /C, then: the decoded texts of every share whose hash falls to this one.
  auto mergeDecoded = [&](MergeShare& share, std::size_t index) {
    if (!share.Texts.Slots.Presize(keysOfShare)) return false;
    for (std::size_t from = 0; from < shareCount; ++from) {
      const KeysOfShare& keys = shares[from].Keys;
      for (std::size_t at = 0; at < keys.Keys.Count; ++at) {
        const KeysOfShare::DecodedKey& item = keys.Keys.Items[at];
        if (ShareOf(item.Hash, shareCount) != index) continue;
        std::string_view text(keys.Texts.Items + item.Offset, item.Length);
        if (!share.Texts.Count(text, item.Hash, item.Count, item.First, item.Last)) return false;
      }
    }
    return true;
  };
  auto inShares = [&](auto work) {
    std::atomic<std::size_t> next{0};
    RunOnThreads(static_cast<unsigned>(shareCount), [&](unsigned) {
      for (std::size_t index; (index = next++) < shareCount;) {
        if (!work(shares[index], index)) shares[index].Failed = true;
      }
    });
    for (std::size_t at = 0; at < shareCount; ++at) {
      if (shares[at].Failed) StopOutOfMemory();
    }
  };
  if (!state.DecodeCharsets) {
    inShares(mergeTexts);
  } else {
    // The sets are loaded here, on one thread, as far as the keys name them.
    eachRecord(shareCount,
               [&](const KeyRecord& record) { return named[std::size_t(record.Set)] = true; });
    for (std::size_t set = 0; set < CharsetCount; ++set) {
      readable[set] = named[set] && LoadCharsetTable(static_cast<Charset>(set));
    }
    inShares(decodeKeys);
    inShares(mergeDecoded);
  }

  // The entries in order of first collection: each text's first origin as a number (below
  // 2^31) above its share (3 bits) and its place there (30 bits), sorted as numbers.
  Growing<std::uint64_t> order;
  std::size_t mergedCount = 0;
  for (std::size_t at = 0; at < shareCount; ++at) {
    // More entries than the tally could count could never be had.
    if (shares[at].Texts.Merged.Count >= std::size_t(1) << 30) StopOutOfMemory();
    mergedCount += shares[at].Texts.Merged.Count;
  }
  if (order.Append(mergedCount) == nullptr) StopOutOfMemory();
  std::size_t placed = 0;
  for (std::size_t at = 0; at < shareCount; ++at) {
    const Growing<MergedText>& items = shares[at].Texts.Merged;
    for (std::size_t item = 0; item < items.Count; ++item) {
      order.Items[placed++] = items.Items[item].First << 33 | at << 30 | item;
    }
  }
  std::sort(order.Items, order.Items + order.Count);
  auto count = static_cast<std::int32_t>(order.Count);
  if (count > state.OriginTableSize) SizeOriginTable(state, count);
  if (state.Descending && count > 0 && state.LastCollected == nullptr) {
    state.LastCollected = static_cast<std::int32_t*>(
        AllocateOrStop(sizeof(std::int32_t) * (std::size_t(state.OriginTableSize) + 1)));
  }
  for (std::int32_t number = 1; number <= count; ++number) {
    std::uint64_t at = order.Items[number - 1];
    const MergedText& item = shares[at >> 30 & 7].Texts.Merged.Items[at & ((1u << 30) - 1)];
    OriginEntry& entry = state.OriginTable[number];
    StoreEntryText(state, entry.Text, std::string_view(item.Text, item.Length));
    entry.Count = static_cast<std::int32_t>(item.Count);
    if (state.LastCollected != nullptr) {
      state.LastCollected[number] = static_cast<std::int32_t>(item.Last);
    }
  }
  for (std::size_t at = 0; at < shareCount; ++at) shares[at].~MergeShare();
  ReleaseBlock(shares);
  state.OriginCount = count;
  state.OriginsCollected = static_cast<std::int32_t>(total);
}

}  // namespace zantu
