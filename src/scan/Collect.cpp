#include "scan/Collect.h"

#include <cstring>

#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/PartTable.h"

namespace zantu {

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

namespace {

void AppendStoredOrigin(RunState& state, const OriginText& text, std::uint64_t hash) {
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
      return;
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
}

}  // namespace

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
  AppendStoredOrigin(state, text, HashOfKey(text.View()));
}

void FinishCollecting(RunState& state) { ReleaseCollectingIndexes(state); }

}  // namespace zantu
