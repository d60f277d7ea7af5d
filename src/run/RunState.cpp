#include "run/RunState.h"

#include <cstring>
#include <new>

#include "platform/System.h"
#include "run/Driver.h"
#include "tally/Tally.h"
#include "tally/TextIndex.h"

namespace zantu {

void AllocateTables(RunState& state) {
  void* origins = AllocateBlock(sizeof(OriginEntry) * (InitialOriginTableSize + 1));
  if (origins == nullptr) StopOutOfMemory();
  state.OriginTable = new (origins) OriginEntry[InitialOriginTableSize + 1];
  state.OriginTableSize = InitialOriginTableSize;

  void* slots = AllocateBlock(sizeof(std::string) * (MsgFileListSlots + 1));
  if (slots == nullptr) StopOutOfMemory();
  state.MsgFileList = new (slots) std::string[MsgFileListSlots + 1];
}

namespace {

void ReleaseIndex(RunState& state) {
  ReleaseBlock(state.OriginSlots);
  state.OriginSlots = nullptr;
  state.OriginSlotCount = 0;
  ReleaseBlock(state.LastCollected);
  state.LastCollected = nullptr;
}

}  // namespace

void ReleaseTables(RunState& state) {
  if (state.MsgFileList != nullptr) {
    for (int slot = 0; slot <= MsgFileListSlots; ++slot) state.MsgFileList[slot].~basic_string();
    ReleaseBlock(state.MsgFileList);
    state.MsgFileList = nullptr;
  }
  ReleaseBlock(state.OriginTable);  // entries are trivially destructible
  state.OriginTable = nullptr;
  state.OriginTableSize = 0;
  ReleaseIndex(state);
}

namespace {

// Entries past OriginCount are never read before they are written, so the grown block is not
// filled: on a large base, touching memory that is not yet needed costs more than the scan.
void GrowOriginTable(RunState& state) {
  std::int64_t larger = std::int64_t(state.OriginTableSize) * 2;
  if (larger > INT32_MAX - 1) StopOutOfMemory();
  void* grown = AllocateBlock(sizeof(OriginEntry) * std::size_t(larger + 1));
  if (grown == nullptr) StopOutOfMemory();
  std::memcpy(grown, static_cast<const void*>(state.OriginTable),
              sizeof(OriginEntry) * std::size_t(state.OriginCount + 1));
  ReleaseBlock(state.OriginTable);
  state.OriginTable = static_cast<OriginEntry*>(grown);

  void* latest = AllocateBlock(sizeof(std::int32_t) * std::size_t(larger + 1));
  if (latest == nullptr) StopOutOfMemory();
  if (state.LastCollected != nullptr) {
    std::memcpy(latest, state.LastCollected,
                sizeof(std::int32_t) * std::size_t(state.OriginCount + 1));
    ReleaseBlock(state.LastCollected);
  }
  state.LastCollected = static_cast<std::int32_t*>(latest);
  state.OriginTableSize = static_cast<std::int32_t>(larger);
}

constexpr std::uint64_t HashTag = 0xFFFFFFFF00000000ull;

std::size_t FreeSlotFor(const RunState& state, std::uint64_t hash) {
  std::size_t mask = state.OriginSlotCount - 1;
  std::size_t slot = hash & mask;
  while (state.OriginSlots[slot] != 0) slot = (slot + 1) & mask;
  return slot;
}

// Kept at most half full.
void GrowSlots(RunState& state) {
  std::size_t count = state.OriginSlotCount == 0 ? 4096 : state.OriginSlotCount * 2;
  void* block = AllocateBlock(sizeof(std::uint64_t) * count);
  if (block == nullptr) StopOutOfMemory();
  ReleaseBlock(state.OriginSlots);
  state.OriginSlots = static_cast<std::uint64_t*>(block);
  state.OriginSlotCount = count;
  std::memset(state.OriginSlots, 0, sizeof(std::uint64_t) * count);
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    std::uint64_t hash = HashOfText(state.OriginTable[number].Text);
    state.OriginSlots[FreeSlotFor(state, hash)] = (hash & HashTag) | std::uint32_t(number);
  }
}

}  // namespace

void AppendStoredOrigin(RunState& state, const Text<OriginTextCapacity>& text, std::uint64_t hash) {
  if (state.OriginsCollected == INT32_MAX) StopOutOfMemory();
  if (state.LastCollected == nullptr) {
    void* latest = AllocateBlock(sizeof(std::int32_t) * std::size_t(state.OriginTableSize + 1));
    if (latest == nullptr) StopOutOfMemory();
    state.LastCollected = static_cast<std::int32_t*>(latest);
  }
  if (std::size_t(state.OriginCount) * 2 >= state.OriginSlotCount) GrowSlots(state);
  std::int32_t collected = ++state.OriginsCollected;

  std::size_t length = text.Length;
  std::size_t mask = state.OriginSlotCount - 1;
  std::size_t slot = hash & mask;
  while (std::uint64_t stored = state.OriginSlots[slot]) {
    std::int32_t number = std::int32_t(std::uint32_t(stored));
    OriginEntry& entry = state.OriginTable[number];
    if ((stored & HashTag) == (hash & HashTag) && entry.Text.Length == length &&
        std::memcmp(entry.Text.Bytes, text.Bytes, length) == 0) {
      ++entry.Count;
      state.LastCollected[number] = collected;
      return;
    }
    slot = (slot + 1) & mask;
  }

  if (state.OriginCount >= state.OriginTableSize) GrowOriginTable(state);
  std::int32_t number = ++state.OriginCount;
  OriginEntry& entry = state.OriginTable[number];
  std::memcpy(entry.Text.Bytes, text.Bytes, length);
  entry.Text.Length = text.Length;
  entry.Count = 1;
  state.LastCollected[number] = collected;
  state.OriginSlots[slot] = (hash & HashTag) | std::uint32_t(number);
}

Text<OriginTextCapacity> StoredOriginText(std::string_view originText) {
  Text<OriginTextCapacity> text;
  std::size_t length =
      originText.size() + 1 < OriginTextCapacity ? originText.size() + 1 : OriginTextCapacity;
  text.Length = static_cast<std::uint8_t>(length);
  text.Bytes[0] = ' ';
  std::memcpy(text.Bytes + 1, originText.data(), length - 1);
  return text;
}

void AppendOrigin(RunState& state, std::string_view originText) {
  Text<OriginTextCapacity> text = StoredOriginText(originText);
  AppendStoredOrigin(state, text, HashOfText(text));
}

void PrefetchOriginSlot(const RunState& state, std::uint64_t hash) {
  if (state.OriginSlots != nullptr) {
    __builtin_prefetch(state.OriginSlots + (hash & (state.OriginSlotCount - 1)));
  }
}

void PrefetchOriginEntry(const RunState& state, std::uint64_t hash) {
  if (state.OriginSlots == nullptr) return;
  std::uint64_t stored = state.OriginSlots[hash & (state.OriginSlotCount - 1)];
  if (stored == 0) return;
  const char* entry = reinterpret_cast<const char*>(state.OriginTable + std::uint32_t(stored));
  __builtin_prefetch(entry);
  __builtin_prefetch(entry + sizeof(OriginEntry) - 1);
}

bool AppendMayAllocate(const RunState& state) {
  return state.LastCollected == nullptr || state.OriginCount >= state.OriginTableSize ||
         std::size_t(state.OriginCount) * 2 >= state.OriginSlotCount;
}

void FinishCollecting(RunState& state) {
  if (state.Descending && state.LastCollected != nullptr && state.OriginCount >= 2) {
    OrderByLatestOrigin(state);
  }
  ReleaseIndex(state);
}

}  // namespace zantu
