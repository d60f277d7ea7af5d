#include "tally/TextIndex.h"

#include <cstring>

#include "platform/System.h"
#include "run/Driver.h"

namespace zantu {

void* AllocateOrStop(std::size_t size) {
  void* block = AllocateBlock(size);
  if (block == nullptr) StopOutOfMemory();
  return block;
}

void* GrowOrStop(void* block, std::size_t usedBytes, std::size_t newSize) {
  void* grown = AllocateOrStop(newSize);
  if (block != nullptr) {
    std::memcpy(grown, block, usedBytes);
    ReleaseBlock(block);
  }
  return grown;
}

void ReleaseBlockArray(void* items) {
  if (items != nullptr) ReleaseBlock(items);
}

namespace {

constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t Mixed(std::uint64_t value) {
  value ^= value >> 32;
  value *= 0xD6E8FEB86659FD93ull;
  value ^= value >> 32;
  return value;
}

// Reads whole words of the text; the bytes past its length are masked off, so whatever stale
// bytes an entry holds there never count.
std::uint64_t HashOf(const OriginEntry& key) {
  std::size_t length = key.Text.Length;
  std::uint64_t hash = (std::uint64_t(length) << 32 | std::uint32_t(key.Count)) * Multiplier;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.Text.Bytes + at, 8);
    hash = (hash ^ word) * Multiplier;
    hash ^= hash >> 29;
  }
  if (at < length) {
    // at is a multiple of 8 below 80, so the word lies inside the text's bytes.
    std::uint64_t word;
    std::memcpy(&word, key.Text.Bytes + at, 8);
    unsigned char bytes[8];
    std::memcpy(bytes, &word, 8);
    for (std::size_t i = length - at; i < 8; ++i) bytes[i] = 0;
    std::memcpy(&word, bytes, 8);
    hash = (hash ^ word) * Multiplier;
  }
  return Mixed(hash);
}

bool SameKey(const OriginEntry& left, const OriginEntry& right) {
  return left.Text.Length == right.Text.Length && left.Count == right.Count &&
         std::memcmp(left.Text.Bytes, right.Text.Bytes, left.Text.Length) == 0;
}

void PlaceKey(TextIndex& index, std::int32_t number) {
  std::size_t slot = index.Hashes.Items[number] & index.SlotMask;
  while (index.Slots.Items[slot] != 0) slot = (slot + 1) & index.SlotMask;
  index.Slots.Items[slot] = std::uint32_t(number) + 1;
}

void GrowSlots(TextIndex& index) {
  std::size_t count = index.Slots.Capacity == 0 ? 1024 : index.Slots.Capacity * 2;
  ReleaseItems(index.Slots);
  index.Slots.Items = static_cast<std::uint32_t*>(AllocateOrStop(sizeof(std::uint32_t) * count));
  index.Slots.Capacity = count;
  std::memset(index.Slots.Items, 0, sizeof(std::uint32_t) * count);
  index.SlotMask = count - 1;
  for (std::int32_t number = 0; number < index.Size; ++number) PlaceKey(index, number);
}

}  // namespace

std::int32_t IndexOf(TextIndex& index, const OriginEntry& key) {
  if (std::size_t(index.Size) * 2 >= index.Slots.Capacity) GrowSlots(index);
  std::uint64_t hash = HashOf(key);
  std::size_t slot = hash & index.SlotMask;
  while (std::uint32_t stored = index.Slots.Items[slot]) {
    std::int32_t number = std::int32_t(stored - 1);
    if (index.Hashes.Items[number] == hash && SameKey(index.Keys.Items[number], key)) return number;
    slot = (slot + 1) & index.SlotMask;
  }
  std::int32_t number = index.Size++;
  ReserveItems(index.Keys, std::size_t(index.Size));
  ReserveItems(index.Hashes, std::size_t(index.Size));
  index.Keys.Items[number] = key;
  index.Hashes.Items[number] = hash;
  index.Slots.Items[slot] = std::uint32_t(number) + 1;
  return number;
}

void ReleaseTextIndex(TextIndex& index) {
  ReleaseItems(index.Keys);
  ReleaseItems(index.Hashes);
  ReleaseItems(index.Slots);
  index.Size = 0;
  index.SlotMask = 0;
}

OriginEntry UpperCasedKey(const OriginEntry& entry) {
  OriginEntry key;
  key.Text.Length = entry.Text.Length;
  for (std::size_t at = 0; at < entry.Text.Length; ++at) {
    key.Text.Bytes[at] =
        static_cast<char>(UpperCasedByte(static_cast<unsigned char>(entry.Text.Bytes[at])));
  }
  key.Count = 0;
  return key;
}

}  // namespace zantu
