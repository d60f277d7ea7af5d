/*
 * Gives each distinct pair of text and count a number through a hash table with linear probing.
 * Keys and Hashes are parallel arrays indexed by that number, while a slot holds just half a hash
 * and the number, so the slots can be rebuilt from Hashes without reading a key. Lookups end in
 * IndexOfHashed, which puts a missing key into the free slot where its probe stopped. Slot counts
 * are powers of two, which lets SlotMask replace a division.
 */
#include "tally/TextIndex.h"

#include <bit>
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

constexpr std::uint64_t FirstMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t SecondMultiplier = 0xC2B2AE3D27D4EB4Full;

// A multiplication carries changes upwards only, so the shifts bring the upper half down: the low
// bits choose the slot and the high bits form the tag, and both should depend on the whole value.
std::uint64_t Mixed(std::uint64_t value) {
  value ^= value >> 32;
  value *= 0xD6E8FEB86659FD93ull;
  value ^= value >> 32;
  return value;
}

std::uint64_t WordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The bytes of the text past its length are stale; they must not count.
std::uint64_t TailWord(const char* bytes, std::size_t kept) {
  std::uint64_t word = WordAt(bytes);
  if constexpr (std::endian::native == std::endian::little) {
    // kept is 1 to 7, so the shift stays below 64: for 3 it is 40, and the mask 0xFFFFFF leaves
    // the first three bytes.
    return word & (~std::uint64_t(0) >> (64 - 8 * kept));
  } else {
    unsigned char tail[8] = {};
    std::memcpy(tail, bytes, kept);
    std::memcpy(&word, tail, 8);
    return word;
  }
}

// Two lanes of 8-byte words, so that the multiplications overlap. Every word read lies inside
// the text's 80 bytes: the offsets are multiples of 8 below its length.
std::uint64_t HashOfCounted(const Text<OriginTextCapacity>& text, std::int32_t count) {
  std::size_t length = text.Length;
  const char* bytes = text.Bytes;
  // The length enters the seed because a text and the same text with zero bytes added can give the
  // same words.
  std::uint64_t first = (std::uint64_t(length) << 32 | std::uint32_t(count)) * FirstMultiplier;
  std::uint64_t second = SecondMultiplier;
  std::size_t at = 0;
  // A length of 29 takes one round of 16 bytes, one word at offset 16 and a tail of 5 bytes at
  // offset 24.
  for (; at + 16 <= length; at += 16) {
    first = (first ^ WordAt(bytes + at)) * FirstMultiplier;
    second = (second ^ WordAt(bytes + at + 8)) * SecondMultiplier;
    first ^= first >> 29;
    second ^= second >> 31;
  }
  if (at + 8 <= length) {
    first = (first ^ WordAt(bytes + at)) * FirstMultiplier;
    first ^= first >> 29;
    at += 8;
  }
  if (at < length) second = (second ^ TailWord(bytes + at, length - at)) * SecondMultiplier;
  return Mixed(first ^ (second << 23 | second >> 41));
}

}  // namespace

std::uint64_t HashOf(const OriginEntry& key) { return HashOfCounted(key.Text, key.Count); }

// Equals HashOf for an entry with this text and Count 0, such as UpperCasedKey returns.
std::uint64_t HashOfText(const Text<OriginTextCapacity>& text) { return HashOfCounted(text, 0); }

namespace {

bool SameKey(const OriginEntry& left, const OriginEntry& right) {
  return left.Text.Length == right.Text.Length &&
         std::memcmp(left.Text.Bytes, right.Text.Bytes, left.Text.Length) == 0 &&
         left.Count == right.Count;
}

// A slot holds the upper half of the key's hash beside its number + 1; 0 marks a free slot.
std::uint64_t SlotOf(std::uint64_t hash, std::int32_t number) {
  return (hash & 0xFFFFFFFF00000000ull) | (std::uint32_t(number) + 1);
}

// Compares no keys, since the numbered ones are already distinct; the loop needs at least one free
// slot to end.
void PlaceKey(TextIndex& index, std::int32_t number) {
  std::uint64_t hash = index.Hashes.Items[number];
  std::size_t slot = hash & index.SlotMask;
  while (index.Slots.Items[slot] != 0) slot = (slot + 1) & index.SlotMask;
  index.Slots.Items[slot] = SlotOf(hash, number);
}

// count must be a power of two, or the mask would miss slots. The old slots can go first because
// Hashes holds all that is needed to refill them.
void MakeSlots(TextIndex& index, std::size_t count) {
  ReleaseItems(index.Slots);
  index.Slots.Items = static_cast<std::uint64_t*>(AllocateOrStop(sizeof(std::uint64_t) * count));
  index.Slots.Capacity = count;
  std::memset(index.Slots.Items, 0, sizeof(std::uint64_t) * count);
  index.SlotMask = count - 1;
  for (std::int32_t number = 0; number < index.Size; ++number) PlaceKey(index, number);
}

void GrowSlots(TextIndex& index) {
  MakeSlots(index, index.Slots.Capacity == 0 ? 1024 : index.Slots.Capacity * 2);
}

}  // namespace

std::int32_t IndexOf(TextIndex& index, const OriginEntry& key) {
  return IndexOfHashed(index, key, HashOf(key));
}

void PrefetchSlot(const TextIndex& index, std::uint64_t hash) {
  if (index.Slots.Items != nullptr) __builtin_prefetch(index.Slots.Items + (hash & index.SlotMask));
}

void PrefetchKey(const TextIndex& index, std::uint64_t hash) {
  if (index.Slots.Items == nullptr) return;
  // Reads the first slot of the probe only; after a collision it may name another key, which
  // merely wastes the hint.
  std::uint64_t stored = index.Slots.Items[hash & index.SlotMask];
  if (stored == 0) return;
  // A key spans two cache lines.
  const char* key = reinterpret_cast<const char*>(index.Keys.Items + (std::uint32_t(stored) - 1));
  __builtin_prefetch(key);
  __builtin_prefetch(key + sizeof(OriginEntry) - 1);
}

std::int32_t IndexOfHashed(TextIndex& index, const OriginEntry& key, std::uint64_t hash) {
  // Staying at most half full guarantees the free slot that ends a probe. This must precede the
  // slot computation, as growing changes SlotMask. With 1024 slots and 512 keys the next call
  // doubles them, even for a known key.
  if (std::size_t(index.Size) * 2 >= index.Slots.Capacity) GrowSlots(index);
  std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  std::size_t slot = hash & index.SlotMask;
  while (std::uint64_t stored = index.Slots.Items[slot]) {
    std::int32_t number = std::int32_t(std::uint32_t(stored) - 1);
    // The tag test spares reading the key for most slots that belong to other hashes.
    if ((stored & 0xFFFFFFFF00000000ull) == tag && SameKey(index.Keys.Items[number], key)) {
      return number;
    }
    slot = (slot + 1) & index.SlotMask;
  }
  std::int32_t number = index.Size++;
  ReserveItems(index.Keys, std::size_t(index.Size));
  ReserveItems(index.Hashes, std::size_t(index.Size));
  index.Keys.Items[number] = key;
  index.Hashes.Items[number] = hash;
  index.Slots.Items[slot] = SlotOf(hash, number);
  return number;
}

void ReserveTextIndex(TextIndex& index, std::size_t keys) {
  ReserveItems(index.Keys, keys);
  ReserveItems(index.Hashes, keys);
  // Strictly more than twice the keys, so that lookups with all of them present do not trigger
  // growth: 512 keys get 2048 slots.
  std::size_t slots = 1024;
  while (slots <= keys * 2) slots *= 2;
  if (slots > index.Slots.Capacity) MakeSlots(index, slots);
}

void ReleaseTextIndex(TextIndex& index) {
  ReleaseItems(index.Keys);
  ReleaseItems(index.Hashes);
  ReleaseItems(index.Slots);
  index.Size = 0;
  index.SlotMask = 0;
}

// Bytes past the length are not set here; hashing and comparison leave them out.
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
