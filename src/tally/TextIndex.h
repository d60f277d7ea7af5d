// Scratch storage of the tally: arrays on platform blocks, and a hash index that numbers
// distinct origin entries, so that a large tally is sorted by its distinct texts only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "run/RunState.h"

namespace zantu {

// An array of trivially copyable items on one platform block. Every allocation failure ends
// the program through StopOutOfMemory.
template <typename Item>
struct BlockArray {
  static_assert(std::is_trivially_copyable_v<Item>);
  Item* Items = nullptr;
  std::size_t Capacity = 0;
};

void* AllocateOrStop(std::size_t size);
void* GrowOrStop(void* block, std::size_t usedBytes, std::size_t newSize);

// Makes room for at least count items; the items already there are kept.
template <typename Item>
void ReserveItems(BlockArray<Item>& array, std::size_t count) {
  if (count <= array.Capacity) return;
  std::size_t capacity = array.Capacity < 64 ? 64 : array.Capacity;
  while (capacity < count) capacity *= 2;
  array.Items = static_cast<Item*>(
      GrowOrStop(array.Items, sizeof(Item) * array.Capacity, sizeof(Item) * capacity));
  array.Capacity = capacity;
}

void ReleaseBlockArray(void* items);
template <typename Item>
void ReleaseItems(BlockArray<Item>& array) {
  ReleaseBlockArray(array.Items);
  array.Items = nullptr;
  array.Capacity = 0;
}

// Numbers distinct keys 0, 1, 2 ... in order of first sight. A key is an OriginEntry: two keys
// are the same when their texts have the same length and bytes and their counts are equal.
struct TextIndex {
  BlockArray<OriginEntry> Keys;
  BlockArray<std::uint64_t> Hashes;
  std::int32_t Size = 0;
  BlockArray<std::uint64_t> Slots;
  std::size_t SlotMask = 0;
};

// The number of key, adding it when it is new.
std::int32_t IndexOf(TextIndex& index, const OriginEntry& key);
// The same with the key's HashOf worked out beforehand.
std::int32_t IndexOfHashed(TextIndex& index, const OriginEntry& key, std::uint64_t hash);
std::uint64_t HashOf(const OriginEntry& key);
// The hash of a text alone.
std::uint64_t HashOfText(const Text<OriginTextCapacity>& text);
// Hints that a key of this hash will be looked up soon: they bring its slot, or the key that
// its slot names, towards the cache, and change nothing.
void PrefetchSlot(const TextIndex& index, std::uint64_t hash);
void PrefetchKey(const TextIndex& index, std::uint64_t hash);
void ReleaseTextIndex(TextIndex& index);
// Makes room for `keys` keys in an empty index, so that it need not grow on the way there.
void ReserveTextIndex(TextIndex& index, std::size_t keys);

// The entry's text with a-z in capitals, and Count 0.
OriginEntry UpperCasedKey(const OriginEntry& entry);

}  // namespace zantu
