#include "run/RunState.h"

#include <cstring>
#include <new>

#include "platform/System.h"
#include "run/Driver.h"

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

void ReleaseTables(RunState& state) {
  if (state.MsgFileList != nullptr) {
    for (int slot = 0; slot <= MsgFileListSlots; ++slot) state.MsgFileList[slot].~basic_string();
    ReleaseBlock(state.MsgFileList);
    state.MsgFileList = nullptr;
  }
  ReleaseBlock(state.OriginTable);  // entries are trivially destructible
  state.OriginTable = nullptr;
  state.OriginTableSize = 0;
}

namespace {

void GrowOriginTable(RunState& state) {
  std::int64_t larger = std::int64_t(state.OriginTableSize) * 2;
  if (larger > INT32_MAX - 1) StopOutOfMemory();
  void* grown = AllocateBlock(sizeof(OriginEntry) * std::size_t(larger + 1));
  if (grown == nullptr) StopOutOfMemory();
  OriginEntry* entries = new (grown) OriginEntry[std::size_t(larger + 1)];
  std::memcpy(entries, state.OriginTable, sizeof(OriginEntry) * std::size_t(state.OriginCount + 1));
  ReleaseBlock(state.OriginTable);
  state.OriginTable = entries;
  state.OriginTableSize = static_cast<std::int32_t>(larger);
}

}  // namespace

void AppendOrigin(RunState& state, std::string_view originText) {
  if (state.OriginCount >= state.OriginTableSize) GrowOriginTable(state);
  OriginEntry& entry = state.OriginTable[++state.OriginCount];
  std::size_t length =
      originText.size() + 1 < OriginTextCapacity ? originText.size() + 1 : OriginTextCapacity;
  entry.Text.Length = static_cast<std::uint8_t>(length);
  entry.Text.Bytes[0] = ' ';
  std::memcpy(entry.Text.Bytes + 1, originText.data(), length - 1);
  entry.Count = 1;
}

}  // namespace zantu
