/*
 * Owns the memory behind RunState: the origin table, the list of message files, and the blocks
 * that hold origin texts too long for their entry. AllocateTables starts a run's tables, the two
 * Size functions resize them, and ReleaseTables gives everything back. Both tables have a slot 0
 * besides slots 1 to size, so each block holds size + 1 elements.
 */
#include "run/RunState.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/system/System.h"
#include "run/Stops.h"

namespace zantu {

namespace {

std::size_t TableBytes(std::int32_t size) { return sizeof(OriginEntry) * (std::size_t(size) + 1); }

// The strings were constructed in a raw block, so each must be destroyed by hand before the block
// goes.
void ReleaseMessageFileList(std::string* list, std::int32_t size) {
  if (list == nullptr) return;
  for (std::int32_t slot = 0; slot <= size; ++slot) list[slot].~basic_string();
  ReleaseBlock(list);
}

}  // namespace

// Sets the pointers to null without freeing, so the state must not own tables when this is called.
void AllocateTables(RunState& state) {
  state.OriginTable = nullptr;
  state.OriginTableSize = 0;
  SizeOriginTable(state, InitialOriginTableSize);
  state.MsgFileList = nullptr;
  state.MsgFileListSize = 0;
  SizeMessageFileList(state, 1);
}

// Leaves null pointers and zero sizes behind, so a second call finds nothing to free.
void ReleaseTables(RunState& state) {
  ReleaseMessageFileList(state.MsgFileList, state.MsgFileListSize);
  state.MsgFileList = nullptr;
  state.MsgFileListSize = 0;
  ReleaseBlock(state.OriginTable);
  state.OriginTable = nullptr;
  state.OriginTableSize = 0;
  ReleaseBlock(state.LastCollected);
  state.LastCollected = nullptr;
  while (state.SpillBlock != nullptr) {
    char* before;
    // Each spill block starts with the address of the one before it, which must be read before the
    // block is released.
    std::memcpy(&before, state.SpillBlock, sizeof before);
    ReleaseBlock(state.SpillBlock);
    state.SpillBlock = before;
  }
  state.SpillUsed = 0;
  state.SpillSize = 0;
}

namespace {

constexpr std::size_t SpillBlockSize = 65536;

// Whole 8-byte words: the blocks' texts stay aligned.
std::size_t SpillRoom(std::size_t length) { return (length + 7) / 8 * 8; }

}  // namespace

// The entry keeps the text's beginning; a longer text is also stored whole in a spill block. value
// must be at most 65528 bytes, what a block holds after its 8-byte link.
void StoreEntryText(RunState& state, EntryText& text, std::string_view value) {
  text.Length = static_cast<std::uint16_t>(value.size());
  std::size_t inPlace = value.size() < OriginTextCapacity ? value.size() : OriginTextCapacity;
  std::memcpy(text.Bytes, value.data(), inPlace);
  text.Spilled = nullptr;
  if (value.size() <= OriginTextCapacity) return;
  std::size_t room = SpillRoom(value.size());
  // Also true when there is no block yet, as both figures are then 0. Older blocks stay where they
  // are, so earlier Spilled pointers remain valid.
  if (state.SpillUsed + room > state.SpillSize) {
    char* block = static_cast<char*>(AllocateOrStop(SpillBlockSize));
    std::memcpy(block, &state.SpillBlock, sizeof state.SpillBlock);
    state.SpillBlock = block;
    state.SpillUsed = SpillRoom(sizeof state.SpillBlock);
    state.SpillSize = SpillBlockSize;
  }
  char* spilled = state.SpillBlock + state.SpillUsed;
  // Zeroes the padding: a spilled text of 100 bytes takes 104, the last 4 of them 0.
  std::memset(spilled + value.size(), 0, room - value.size());
  std::memcpy(spilled, value.data(), value.size());
  state.SpillUsed += room;
  text.Spilled = spilled;
}

void SizeOriginTable(RunState& state, std::int32_t size) {
  // Entries new to the table (entry 0 too, for a new one) read as constructed ones would.
  std::int32_t kept = state.OriginTable == nullptr   ? -1
                      : size < state.OriginTableSize ? size
                                                     : state.OriginTableSize;
  auto* table = static_cast<OriginEntry*>(ResizeOrStop(state.OriginTable, TableBytes(size)));
  // Growing from 100 to 200 clears entries 101 to 200; shrinking clears nothing. For a new table
  // kept is -1, so clearing starts at entry 0.
  std::memset(static_cast<void*>(table + kept + 1), 0,
              sizeof(OriginEntry) * std::size_t(size - kept));
  state.OriginTable = table;
  if (state.LastCollected != nullptr) {
    state.LastCollected = static_cast<std::int32_t*>(
        ResizeOrStop(state.LastCollected, sizeof(std::int32_t) * (std::size_t(size) + 1)));
  }
  state.OriginTableSize = size;
}

void SizeMessageFileList(RunState& state, std::int32_t size) {
  // A string may point into itself, so the entries move into the new block rather than having
  // their bytes copied by a resize.
  std::int32_t kept = state.MsgFileList == nullptr ? -1 : std::min(size, state.MsgFileListSize);
  auto* list =
      static_cast<std::string*>(AllocateOrStop(sizeof(std::string) * (std::size_t(size) + 1)));
  for (std::int32_t slot = 0; slot <= kept; ++slot) {
    new (list + slot) std::string(std::move(state.MsgFileList[slot]));
  }
  for (std::int32_t slot = kept + 1; slot <= size; ++slot) new (list + slot) std::string();
  // Moved-from strings still need destroying, as do those that a shorter list leaves out.
  ReleaseMessageFileList(state.MsgFileList, state.MsgFileListSize);
  state.MsgFileList = list;
  state.MsgFileListSize = size;
}

}  // namespace zantu
