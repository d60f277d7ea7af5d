// An array of plain items in a block of the platform's memory, which grows as asked; nothing
// in it ends the run, so that it can be used on any thread.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/system/System.h"

namespace zantu {

template <typename Item>
struct Growing {
  static_assert(std::is_trivially_copyable_v<Item>);
  Item* Items = nullptr;
  std::size_t Count = 0;
  std::size_t Size = 0;

  Growing() = default;
  Growing(const Growing&) = delete;
  Growing& operator=(const Growing&) = delete;
  Growing(Growing&& other) noexcept
      : Items(std::exchange(other.Items, nullptr)),
        Count(std::exchange(other.Count, 0)),
        Size(std::exchange(other.Size, 0)) {}
  Growing& operator=(Growing&& other) noexcept {
    std::swap(Items, other.Items);
    std::swap(Count, other.Count);
    std::swap(Size, other.Size);
    return *this;
  }
  ~Growing() { ReleaseBlock(Items); }

  // Room for wanted items in all; false when the memory cannot be had.
  bool Reserve(std::size_t wanted) {
    if (wanted <= Size) return true;
    std::size_t size = Size == 0 ? 64 : Size;
    while (size < wanted) size *= 2;
    void* items = ResizeBlock(Items, sizeof(Item) * size);
    if (items == nullptr) return false;
    Items = static_cast<Item*>(items);
    Size = size;
    return true;
  }
  // count more items at the end, their bytes as they happen to be; nullptr only when the
  // memory cannot be had (none included).
  Item* Append(std::size_t count = 1) {
    if (!Reserve(Count + count == 0 ? 1 : Count + count)) return nullptr;
    Item* at = Items + Count;
    Count += count;
    return at;
  }
  Item& operator[](std::size_t at) { return Items[at]; }
  const Item& operator[](std::size_t at) const { return Items[at]; }
};

}  // namespace zantu
