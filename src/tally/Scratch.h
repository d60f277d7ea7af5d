// Scratch storage of the tally: arrays of trivially copyable items on platform blocks.
#pragma once

#include <cstddef>
#include <type_traits>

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

}  // namespace zantu
