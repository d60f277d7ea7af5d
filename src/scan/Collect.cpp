#include "scan/Collect.h"

#include <bit>
#include <cstring>

#include "platform/system/System.h"
#include "run/Stops.h"

namespace zantu {

namespace {

constexpr std::uint64_t FirstMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t SecondMultiplier = 0xC2B2AE3D27D4EB4Full;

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
std::uint64_t HashOfBytes(const char* bytes, std::size_t length) {
  std::uint64_t first = (std::uint64_t(length) << 32) * FirstMultiplier;
  std::uint64_t second = SecondMultiplier;
  std::size_t at = 0;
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

std::uint64_t HashOfText(const OriginText& text) { return HashOfBytes(text.Bytes, text.Length); }

namespace {

void GrowOriginTable(RunState& state) {
  std::int64_t larger = std::int64_t(state.OriginTableSize) * 2;
  if (larger > INT32_MAX - 1) StopOutOfMemory();
  SizeOriginTable(state, std::int32_t(larger));
}

constexpr std::uint64_t HashTag = 0xFFFFFFFF00000000ull;

// Only a descending tally asks which origin of a text came last; its record is made with the
// first origin collected.
bool LacksLatestRecord(const RunState& state) {
  return state.Descending && state.LastCollected == nullptr;
}

// A text's first slot comes from the upper half of its hash, which the slot keeps: the index
// grows without looking at a single entry.
std::size_t FirstSlot(std::uint64_t hash, std::size_t slotCount) {
  return std::size_t(hash >> 32) & (slotCount - 1);
}

// Kept at most half full.
void GrowSlots(RunState& state) {
  std::size_t count = state.OriginSlotCount == 0 ? 4096 : state.OriginSlotCount * 2;
  void* block = AllocateOrStop(sizeof(std::uint64_t) * count);
  std::uint64_t* oldSlots = state.OriginSlots;
  std::size_t oldCount = state.OriginSlotCount;
  state.OriginSlots = static_cast<std::uint64_t*>(block);
  state.OriginSlotCount = count;
  std::memset(state.OriginSlots, 0, sizeof(std::uint64_t) * count);
  for (std::size_t old = 0; old < oldCount; ++old) {
    std::uint64_t stored = oldSlots[old];
    if (stored == 0) continue;
    std::size_t slot = FirstSlot(stored, count);
    while (state.OriginSlots[slot] != 0) slot = (slot + 1) & (count - 1);
    state.OriginSlots[slot] = stored;
  }
  ReleaseBlock(oldSlots);
}

// Makes room to count one more origin (StopOutOfMemory when there is none).
void PrepareToCount(RunState& state) {
  if (state.OriginsCollected == INT32_MAX) StopOutOfMemory();
  if (LacksLatestRecord(state)) {
    state.LastCollected = static_cast<std::int32_t*>(
        AllocateOrStop(sizeof(std::int32_t) * (std::size_t(state.OriginTableSize) + 1)));
  }
}

}  // namespace

std::int32_t AppendStoredOrigin(RunState& state, const OriginText& text, std::uint64_t hash) {
  PrepareToCount(state);
  if (std::size_t(state.OriginCount) * 2 >= state.OriginSlotCount) GrowSlots(state);
  std::int32_t collected = ++state.OriginsCollected;

  std::size_t length = text.Length;
  std::size_t mask = state.OriginSlotCount - 1;
  std::size_t slot = FirstSlot(hash, state.OriginSlotCount);
  while (std::uint64_t stored = state.OriginSlots[slot]) {
    std::int32_t number = std::int32_t(std::uint32_t(stored));
    OriginEntry& entry = state.OriginTable[number];
    if ((stored & HashTag) == (hash & HashTag) && entry.Text.Length == length &&
        std::memcmp(entry.Text.Data(), text.Bytes, length) == 0) {
      ++entry.Count;
      if (state.LastCollected != nullptr) state.LastCollected[number] = collected;
      return number;
    }
    slot = (slot + 1) & mask;
  }

  if (state.OriginCount >= state.OriginTableSize) GrowOriginTable(state);
  std::int32_t number = ++state.OriginCount;
  OriginEntry& entry = state.OriginTable[number];
  StoreEntryText(state, entry.Text, text.View());
  entry.Count = 1;
  if (state.LastCollected != nullptr) state.LastCollected[number] = collected;
  state.OriginSlots[slot] = (hash & HashTag) | std::uint32_t(number);
  return number;
}

void StoreOriginText(OriginText& text, std::string_view originText, TextMeasure measure) {
  std::size_t length = 1 + PrefixLength(originText, OriginTextCapacity - 1, measure);
  text.Length = static_cast<OriginText::LengthType>(length);
  text.Bytes[0] = ' ';
  std::memcpy(text.Bytes + 1, originText.data(), length - 1);
}

OriginText StoredOriginText(std::string_view originText, TextMeasure measure) {
  OriginText text;
  StoreOriginText(text, originText, measure);
  return text;
}

void AppendOrigin(RunState& state, std::string_view originText) {
  OriginText text = StoredOriginText(originText, MeasureOf(state));
  AppendStoredOrigin(state, text, HashOfText(text));
}

void PrefetchOriginSlot(const RunState& state, std::uint64_t hash) {
  if (state.OriginSlots != nullptr) {
    __builtin_prefetch(state.OriginSlots + FirstSlot(hash, state.OriginSlotCount));
  }
}

void PrefetchOriginEntry(const RunState& state, std::uint64_t hash) {
  if (state.OriginSlots == nullptr) return;
  std::uint64_t stored = state.OriginSlots[FirstSlot(hash, state.OriginSlotCount)];
  if (stored == 0) return;
  const char* entry = reinterpret_cast<const char*>(state.OriginTable + std::uint32_t(stored));
  __builtin_prefetch(entry);
  __builtin_prefetch(entry + sizeof(OriginEntry) - 1);
}

bool AppendMayAllocate(const RunState& state) {
  return LacksLatestRecord(state) || state.OriginCount >= state.OriginTableSize ||
         std::size_t(state.OriginCount) * 2 >= state.OriginSlotCount ||
         (state.DecodeCharsets && StoreEntryTextMayAllocate(state));
}

void FinishCollecting(RunState& state) { ReleaseCollectingIndexes(state); }

}  // namespace zantu
