#include "run/RunState.h"

#include <cstring>
#include <new>

#include "platform/system/System.h"
#include "run/Stops.h"

namespace zantu {

namespace {

std::size_t TableBytes(std::int32_t size) { return sizeof(OriginEntry) * (std::size_t(size) + 1); }

}  // namespace

void AllocateTables(RunState& state) {
  state.OriginTable = nullptr;
  state.OriginTableSize = 0;
  SizeOriginTable(state, InitialOriginTableSize);
  void* slots = AllocateOrStop(sizeof(std::string) * (MsgFileListSlots + 1));
  state.MsgFileList = new (slots) std::string[MsgFileListSlots + 1];
}

void ReleaseTables(RunState& state) {
  if (state.MsgFileList != nullptr) {
    for (int slot = 0; slot <= MsgFileListSlots; ++slot) state.MsgFileList[slot].~basic_string();
    ReleaseBlock(state.MsgFileList);
    state.MsgFileList = nullptr;
  }
  ReleaseBlock(state.OriginTable);
  state.OriginTable = nullptr;
  state.OriginTableSize = 0;
  ReleaseBlock(state.OriginSlots);
  state.OriginSlots = nullptr;
  state.OriginSlotCount = 0;
  ReleaseBlock(state.LastCollected);
  state.LastCollected = nullptr;
}

void SizeOriginTable(RunState& state, std::int32_t size) {
  // Entries new to the table (entry 0 too, for a new one) read as constructed ones would.
  std::int32_t kept = state.OriginTable == nullptr   ? -1
                      : size < state.OriginTableSize ? size
                                                     : state.OriginTableSize;
  auto* table = static_cast<OriginEntry*>(ResizeOrStop(state.OriginTable, TableBytes(size)));
  std::memset(static_cast<void*>(table + kept + 1), 0,
              sizeof(OriginEntry) * std::size_t(size - kept));
  state.OriginTable = table;
  if (state.LastCollected != nullptr) {
    state.LastCollected = static_cast<std::int32_t*>(
        ResizeOrStop(state.LastCollected, sizeof(std::int32_t) * (std::size_t(size) + 1)));
  }
  state.OriginTableSize = size;
}

}  // namespace zantu
